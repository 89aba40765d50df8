// SPDX-License-Identifier: MIT
// The frame cycle: one frame per tick of Timer3, the rate report per tick of Timer2, and the
// layout of the surfaces on every resize.
#include "control/Visu.h"

void Visu::RunFrame() {
  if (s_.Enabled == host::False) return;

  if (s_.RefreshType != d_type_refresh::FrequencyRefresh)
    FillVolumeBands();
  else if (bandSource_)
    bandSource_->fillBands(s_.BandLevels);
  else
    FillFrequencyBands();

  bool barType = false;
  switch (s_.VisualizationType) {
    case d_visu_type::Spectrum:
      DrawSpectrum();
      barType = true;
      break;
    case d_visu_type::Bar:
      DrawBar();
      barType = true;
      break;
    case d_visu_type::BarFilled:
      DrawBarFilled();
      barType = true;
      break;
    case d_visu_type::Osciliscope:
      DrawOsciliscope();
      break;
    case d_visu_type::DoubleOsciliscope:
      DrawDoubleOsciliscope();
      break;
    case d_visu_type::SpecOsciliscope:
      DrawSpecOsciliscope();
      break;
    case d_visu_type::Sonar:
      DrawSonar();
      break;
    case d_visu_type::RoomFC:
      DrawRoomFC();
      break;
    case d_visu_type::Curve:
      DrawCurve();
      break;
  }
  // Any other type draws nothing: the surface keeps its last picture.

  if (barType && s_.PeaksON != host::False) {
    DecayPeaks();
    DrawPeaks();
  }

  ++s_.FrameCount;
  site_.processEvents();
}

void Visu::ReportFrameRate() {
  // The count restarts before the event, which comes last: a handler may do anything.
  const host::Variant args[] = {host::Variant(s_.FrameCount)};
  s_.FrameCount = 0;
  if (s_.Enabled != host::False) site_.raiseEvent(kDispidFramesPerSecond, args);
}

void Visu::Resize() {
  LayoutSurfaces();
}

void Visu::LayoutSurfaces() {
  // Setting the extent raises a nested resize, which lays everything out before we go on.
  if (site_.extentWidth() < 1000) site_.setExtent(1000, site_.extentHeight());
  if (site_.extentHeight() < 250) site_.setExtent(site_.extentWidth(), 250);

  picMain->move(0, 0, site_.extentWidth(), site_.extentHeight());
  picMain->setScaleHeight(100);
  picMain->setScaleWidth(200);

  picBack->setSize(picMain->width(), picMain->height());
  picBack->setScaleHeight(picMain->scaleHeight());
  picBack->setScaleWidth(picMain->scaleWidth());

  s_.BandWidth = static_cast<float>(double(picMain->scaleWidth()) / VisuState::kBands);
  s_.BandWidth = static_cast<float>(double(s_.BandWidth) / 2);

  DrawSpectrum();
  ApplyBackground();
}

void Visu::FillFrequencyBands() {
  bandMemo_.FillFrequencyBands(s_.WaveLevel, s_.BandLevels);
}

void Visu::FillVolumeBands() {
  bands::FillVolumeBands(s_.WaveLevel, s_.BandLevels);
}
