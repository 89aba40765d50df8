// SPDX-License-Identifier: MIT
#pragma once

#include <memory>

#include "control/BandSource.h"
#include "control/BandSynthesis.h"
#include "control/VisuState.h"
#include "control/interface/VisuInterface.h"
#include "control/level/LevelSource.h"
#include "platform/host/Host.h"
#include "platform/host/Random.h"

// The sound-level visualizer control. It lives on one host site and is driven by the host's
// lifecycle events, its three timers and property calls, all on the host's user-interface
// thread. Getters return the stored value; setters store, apply their immediate effects and
// notify the host by the property's bag key.
class Visu : public host::ControlEvents, public VisuDualInterface {
 public:
  // Creates the child objects from the control's form: the surfaces picMain and picBack and
  // the timers Timer1 (20 ms), Timer2 (1000 ms) and Timer3 (25 ms), all three enabled.
  explicit Visu(host::ControlSite& site);
  ~Visu() override;
  Visu(const Visu&) = delete;
  Visu& operator=(const Visu&) = delete;

  // Host lifecycle events.
  void Initialize() override;
  void InitProperties() override;
  void ReadProperties(host::PropertyBag& bag) override;
  void WriteProperties(host::PropertyBag& bag) override;
  void Resize() override;
  void Show() override;
  void Hide() override;
  void Terminate() override;
  void Click() override;
  void DoubleClick() override;

  // Properties: getters return the stored member; the setters are in Properties.cpp.
#define VISU_PROPERTY(Name, Type, ...) \
  Type get_##Name() const override {   \
    return s_.Name;                    \
  }                                    \
  void put_##Name(Type v) override;
#define VISU_REF_PROPERTY(Name, Type, ...) \
  Type get_##Name() const override {       \
    return s_.Name;                        \
  }                                        \
  void putref_##Name(Type v) override;
#include "control/interface/VisuInterface.def"

  // The whole state record, for inspection by tests and tools.
  const VisuState& state() const {
    return s_;
  }
  host::Surface& picMainSurface() const {
    return *picMain;
  }
  host::Surface& picBackSurface() const {
    return *picBack;
  }

  // A host's option, not one of the properties: while a band source is set, the frames that
  // would fill the bands by the band rule (RefreshType FrequencyRefresh) take them from the
  // source instead, and every level poll lets it take in new sound. The other refresh types
  // still copy the level. The host keeps the source alive while it is set; nullptr, the
  // default, is the band rule.
  void setBandSource(BandSource* source) {
    bandSource_ = source;
  }
  BandSource* bandSource() const {
    return bandSource_;
  }
  // The same setting as a plain pointer, for queryInterface (kBandSourceSlotId).
  BandSource** bandSourceSlot() {
    return &bandSource_;
  }

 private:
  friend struct VisuTestAccess;  // the unit tests call the procedures below one by one

  template <typename T>
  void StoreAndRedraw(T& member, T v, VisuProperty p);

  // Frame cycle.
  void RunFrame();
  void ReportFrameRate();
  void LayoutSurfaces();

  // Level source (control/level/), which sees the state record only.
  void PollLevel() {
    // The host's band source hears the sound on the same clock, mixer or no mixer.
    if (bandSource_ && s_.Enabled != host::False) bandSource_->poll();
    level::PollLevel(s_);
  }

  // Bands.
  void FillFrequencyBands();
  void FillVolumeBands();

  // Renderers and colouring.
  template <typename Figure>
  void DrawColumns(std::int32_t firstX, Figure figure);
  template <typename PointOf>
  void DrawTrace(double base, PointOf y);
  void TraceTo(double y);
  void DrawSpectrum();
  void DrawBar();
  void DrawBarFilled();
  void DrawOsciliscope();
  void DrawDoubleOsciliscope();
  void DrawSpecOsciliscope();
  void DrawSonar();
  void DrawRoomFC();
  void DrawCurve();
  void CapturePeak(int i);
  void DecayPeaks();
  void DrawPeaks();
  void ColorForValue(double v);
  host::OLE_COLOR MakeRandomColor();

  // Palettes and backgrounds.
  void BuildFireTable();
  void BuildGradientTable(host::OLE_COLOR colour);
  void ApplyBackground();
  void PaintGradientBackground(host::OLE_COLOR colour, int flag);

  host::ControlSite& site_;
  VisuState s_{};
  std::unique_ptr<host::Surface> picMain;
  std::unique_ptr<host::Surface> picBack;
  std::unique_ptr<host::Timer> Timer1;
  std::unique_ptr<host::Timer> Timer2;
  std::unique_ptr<host::Timer> Timer3;
  host::RandomGenerator Random;
  bool terminated_ = false;
  BandSource* bandSource_ = nullptr;
  bands::BandMemo bandMemo_;
};
