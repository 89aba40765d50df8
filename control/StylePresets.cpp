// SPDX-License-Identifier: MIT
// The two style presets behind GraficStyle.
#include "control/Visu.h"
#include "control/interface/VisuProperties.h"

namespace {

struct Preset {
  host::OLE_COLOR backColor;
  host::OLE_COLOR peakColor;
  host::OLE_COLOR gradientColor;
};

constexpr Preset kYellow{0x000000, 0x00C0C0, 0x00FFFF};
constexpr Preset kXray{0xFFFFFF, 0x800000, 0xFF0000};

}  // namespace

void Visu::put_GraficStyle(d_Style v) {
  s_.GraficStyle = v;
  if (v != d_Style::YellowStyle && v != d_Style::XrayStyle) return;

  // The preset writes the state directly: none of the eight setters' own effects run.
  const Preset& p = v == d_Style::YellowStyle ? kYellow : kXray;
  s_.VisualizationType = d_visu_type::Spectrum;
  s_.RefreshType = d_type_refresh::FrequencyRefresh;
  s_.BackColor = p.backColor;
  s_.ColorDrawType = d_type_drawcolor::Gradient;
  s_.PeaksFallOf = 4;
  s_.PeakColor = p.peakColor;
  s_.GradientColor = p.gradientColor;
  s_.PeaksON = host::True;

  using P = VisuProperty;
  static constexpr P kYellowNotifications[] = {
      P::RefreshType, P::PeakColor, P::BackColor,   P::ColorDrawType, P::VisualizationType,
      P::PeaksFallOf, P::PeaksON,   P::GraficStyle, P::GradientColor};
  // The X-ray preset also announces the four custom colours, which it leaves as they are.
  static constexpr P kXrayNotifications[] = {
      P::GradientColor, P::RefreshType, P::CustomColor1, P::CustomColor2,  P::CustomColor3,
      P::CustomColor4,  P::PeakColor,   P::BackColor,    P::ColorDrawType, P::VisualizationType,
      P::PeaksFallOf,   P::PeaksON,     P::GraficStyle};
  if (v == d_Style::YellowStyle)
    for (P key : kYellowNotifications) site_.propertyChanged(bagKey(key));
  else
    for (P key : kXrayNotifications) site_.propertyChanged(bagKey(key));

  BuildGradientTable(s_.GradientColor);
  ApplyBackground();
}
