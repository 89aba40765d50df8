// SPDX-License-Identifier: MIT
#pragma once

#include "control/Visu.h"

// Lets the unit tests set the state record and run the control's procedures one at a time.
struct VisuTestAccess {
  // Returns a reference to the control's own record, not a copy. Writing through it bypasses the
  // put_ methods, so a test can seed values without announcing anything.
  static VisuState& state(Visu& v) { return v.s_; }

  // The wrappers below forward straight to the control and prepare nothing: a test that calls one
  // drawing step alone must first set up the state that step reads.
  static void RunFrame(Visu& v) { v.RunFrame(); }
  static void PollLevel(Visu& v) { v.PollLevel(); }
  static void DrawSpectrum(Visu& v) { v.DrawSpectrum(); }
  static void DrawBar(Visu& v) { v.DrawBar(); }
  static void DrawBarFilled(Visu& v) { v.DrawBarFilled(); }
  static void DrawOsciliscope(Visu& v) { v.DrawOsciliscope(); }
  static void DrawDoubleOsciliscope(Visu& v) { v.DrawDoubleOsciliscope(); }
  static void DrawSpecOsciliscope(Visu& v) { v.DrawSpecOsciliscope(); }
  static void DrawSonar(Visu& v) { v.DrawSonar(); }
  static void DrawRoomFC(Visu& v) { v.DrawRoomFC(); }
  static void DrawCurve(Visu& v) { v.DrawCurve(); }
  // The index goes through unchecked, so the caller has to keep it in range.
  static void CapturePeak(Visu& v, int i) { v.CapturePeak(i); }
  static void DecayPeaks(Visu& v) { v.DecayPeaks(); }
  static void DrawPeaks(Visu& v) { v.DrawPeaks(); }
  // Nothing is returned here, unlike MakeRandomColor, so a test has to look for the effect in the
  // control.
  static void ColorForValue(Visu& v, double x) { v.ColorForValue(x); }
  static host::OLE_COLOR MakeRandomColor(Visu& v) { return v.MakeRandomColor(); }
  static void BuildFireTable(Visu& v) { v.BuildFireTable(); }
  static void BuildGradientTable(Visu& v, host::OLE_COLOR c) { v.BuildGradientTable(c); }
  static void ApplyBackground(Visu& v) { v.ApplyBackground(); }
  static void PaintGradientBackground(Visu& v, host::OLE_COLOR c, int flag) {
    v.PaintGradientBackground(c, flag);
  }
};
