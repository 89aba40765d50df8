// SPDX-License-Identifier: MIT
#pragma once

#include <memory>

#include "control/VisuInterface.h"
#include "control/VisuState.h"
#include "platform/host/Host.h"
#include "platform/host/Random.h"

// Identifiers of the events the control raises.
inline constexpr int kDispidClick = 1;
inline constexpr int kDispidDoubleClick = 2;
inline constexpr int kDispidFramesPerSecond = 3;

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

  // Properties.
  std::int32_t get_PeaksFallOf() const override { return s_.PeaksFallOf; }
  void put_PeaksFallOf(std::int32_t v) override;
  host::Boolean get_PeaksON() const override { return s_.PeaksON; }
  void put_PeaksON(host::Boolean v) override;
  host::Boolean get_Enabled() const override { return s_.Enabled; }
  void put_Enabled(host::Boolean v) override;
  d_gra_type get_BackgroundGradientType() const override { return s_.BackgroundGradientType; }
  void put_BackgroundGradientType(d_gra_type v) override;
  d_back_type get_BackgroundType() const override { return s_.BackgroundType; }
  void put_BackgroundType(d_back_type v) override;
  d_type_drawcolor get_ColorDrawType() const override { return s_.ColorDrawType; }
  void put_ColorDrawType(d_type_drawcolor v) override;
  d_Style get_GraficStyle() const override { return s_.GraficStyle; }
  void put_GraficStyle(d_Style v) override;
  d_visu_type get_VisualizationType() const override { return s_.VisualizationType; }
  void put_VisualizationType(d_visu_type v) override;
  host::PictureRef get_BackgroundPicture() const override { return s_.BackgroundPicture; }
  void putref_BackgroundPicture(host::PictureRef v) override;
  std::int32_t get_RefreshSpeed() const override { return s_.RefreshSpeed; }
  void put_RefreshSpeed(std::int32_t v) override;
  d_type_refresh get_RefreshType() const override { return s_.RefreshType; }
  void put_RefreshType(d_type_refresh v) override;
  host::OLE_COLOR get_CustomColor4() const override { return s_.CustomColor4; }
  void put_CustomColor4(host::OLE_COLOR v) override;
  host::OLE_COLOR get_CustomColor3() const override { return s_.CustomColor3; }
  void put_CustomColor3(host::OLE_COLOR v) override;
  host::OLE_COLOR get_CustomColor2() const override { return s_.CustomColor2; }
  void put_CustomColor2(host::OLE_COLOR v) override;
  host::OLE_COLOR get_CustomColor1() const override { return s_.CustomColor1; }
  void put_CustomColor1(host::OLE_COLOR v) override;
  host::OLE_COLOR get_LineColor() const override { return s_.LineColor; }
  void put_LineColor(host::OLE_COLOR v) override;
  host::OLE_COLOR get_GradientColor() const override { return s_.GradientColor; }
  void put_GradientColor(host::OLE_COLOR v) override;
  host::OLE_COLOR get_PeakColor() const override { return s_.PeakColor; }
  void put_PeakColor(host::OLE_COLOR v) override;
  host::OLE_COLOR get_BackColor() const override { return s_.BackColor; }
  void put_BackColor(host::OLE_COLOR v) override;

  // The whole state record, for inspection by tests and tools.
  const VisuState& state() const { return s_; }
  host::Surface& picMainSurface() const { return *picMain; }
  host::Surface& picBackSurface() const { return *picBack; }

 private:
  friend struct VisuTestAccess;  // the unit tests call the procedures below one by one

  // Frame cycle.
  void RunFrame();
  void ReportFrameRate();
  void LayoutSurfaces();

  // Level source.
  bool OpenLevelSource();
  static bool FindPeakMeter(HMIXER mixer, DWORD componentType, DWORD controlType,
                            PeakMeterRecord& record);
  void PollLevel();
  void ReleaseLevelSource();

  // Bands.
  void FillFrequencyBands();
  void FillVolumeBands();

  // Renderers and colouring.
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
};
