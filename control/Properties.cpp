// SPDX-License-Identifier: MIT
// The property setters: store, apply the immediate effects, notify the host by bag key, each in
// its own fixed order. Only RefreshSpeed and PeaksFallOf are range-checked; enumerations are
// stored as given.
#include "control/Visu.h"
#include "control/interface/VisuProperties.h"

namespace {

host::Boolean normalised(host::Boolean b) {
  return b != host::False ? host::True : host::False;
}

bool isRoomType(d_visu_type t) {
  return t == d_visu_type::Sonar || t == d_visu_type::RoomFC || t == d_visu_type::Curve;
}

}  // namespace

void Visu::put_PeaksFallOf(std::int32_t v) {
  if (v < 0) return;
  s_.PeaksFallOf = v;
  site_.propertyChanged(bagKey(VisuProperty::PeaksFallOf));
}

void Visu::put_PeaksON(host::Boolean v) {
  s_.PeaksON = normalised(v);
  site_.propertyChanged(bagKey(VisuProperty::PeaksON));
}

void Visu::put_Enabled(host::Boolean v) {
  s_.Enabled = normalised(v);
  Timer1->setEnabled(s_.Enabled != host::False);
  Timer3->setEnabled(s_.Enabled != host::False);
  site_.propertyChanged(bagKey(VisuProperty::Enabled));
}

void Visu::put_BackgroundGradientType(d_gra_type v) {
  s_.BackgroundGradientType = v;
  ApplyBackground();
  site_.propertyChanged(bagKey(VisuProperty::BackgroundGradientType));
}

void Visu::put_BackgroundType(d_back_type v) {
  s_.BackgroundType = v;
  ApplyBackground();
  site_.propertyChanged(bagKey(VisuProperty::BackgroundType));
}

void Visu::put_ColorDrawType(d_type_drawcolor v) {
  s_.ColorDrawType = v;
  site_.propertyChanged(bagKey(VisuProperty::ColorDrawType));
}

void Visu::put_VisualizationType(d_visu_type v) {
  // Leaving the three room types restores the band rule, unless the host changed it meanwhile.
  if (isRoomType(s_.VisualizationType) && s_.RefreshType == d_type_refresh::WaveVolumeRefresh &&
      !isRoomType(v))
    s_.RefreshType = d_type_refresh::FrequencyRefresh;
  s_.VisualizationType = v;
  if (isRoomType(v)) {
    s_.RefreshType = d_type_refresh::WaveVolumeRefresh;
    site_.propertyChanged(bagKey(VisuProperty::RefreshType));
  }
  site_.propertyChanged(bagKey(VisuProperty::VisualizationType));
}

void Visu::putref_BackgroundPicture(host::PictureRef v) {
  s_.BackgroundPicture = std::move(v);
  site_.propertyChanged(bagKey(VisuProperty::BackgroundPicture));
  ApplyBackground();
}

void Visu::put_RefreshSpeed(std::int32_t v) {
  if (v < 1) return;
  s_.RefreshSpeed = v;
  Timer3->setInterval(v);
  site_.propertyChanged(bagKey(VisuProperty::RefreshSpeed));
}

// RefreshType and the colours that the bands or markers are drawn in: store, notify, then one
// Spectrum picture at once.
template <typename T>
void Visu::StoreAndRedraw(T& member, T v, VisuProperty p) {
  member = v;
  site_.propertyChanged(bagKey(p));
  DrawSpectrum();
}

#define VISU_REDRAWING_SETTER(Name)                            \
  void Visu::put_##Name(VisuPropertyT<VisuProperty::Name> v) { \
    StoreAndRedraw(s_.Name, v, VisuProperty::Name);            \
  }
VISU_REDRAWING_SETTER(RefreshType)
VISU_REDRAWING_SETTER(CustomColor4)
VISU_REDRAWING_SETTER(CustomColor3)
VISU_REDRAWING_SETTER(CustomColor2)
VISU_REDRAWING_SETTER(CustomColor1)
VISU_REDRAWING_SETTER(LineColor)
VISU_REDRAWING_SETTER(PeakColor)
#undef VISU_REDRAWING_SETTER

void Visu::put_GradientColor(host::OLE_COLOR v) {
  s_.GradientColor = v;
  site_.propertyChanged(bagKey(VisuProperty::GradientColor));
  BuildGradientTable(s_.GradientColor);
}

void Visu::put_BackColor(host::OLE_COLOR v) {
  s_.BackColor = v;
  site_.propertyChanged(bagKey(VisuProperty::BackColor));
  ApplyBackground();
  DrawSpectrum();
}
