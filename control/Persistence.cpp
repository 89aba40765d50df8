// SPDX-License-Identifier: MIT
// Initialising, reading and writing the properties. Reading and initialising store the members
// directly: no setter's checks, coupling, drawing or notification run.
#include "control/PropertyValues.h"
#include "control/Visu.h"
#include "control/VisuProperties.h"
#include "platform/host/Conversion.h"
#include "platform/host/PropertyBag.h"

namespace {

using namespace property_values;

using host::Variant;

// Defaults as handed to the bag with every read and write. "Enabled" defaults to the whole
// number 1, which equals neither True nor False, so it is always written.
const Variant kDefaultEnabled = Variant(std::int32_t{1});
const Variant kDefaultPeaksON = Variant::boolean(host::True);

}  // namespace

void Visu::InitProperties() {
  s_.Enabled = host::True;
  s_.RefreshSpeed = 25;
  s_.VisualizationType = d_visu_type::Spectrum;
  s_.GraficStyle = d_Style::Custom;
  s_.ColorDrawType = d_type_drawcolor::Normal;
  s_.PeaksFallOf = 5;
  s_.RefreshType = d_type_refresh::FrequencyRefresh;
  s_.PeaksON = host::True;
  s_.BackgroundGradientType = d_gra_type::VerticalGradient;
  s_.PeakColor = 0xFFFFFF;
  s_.LineColor = 0x0000FF;
  s_.BackColor = 0x800000;
  s_.BackgroundType = d_back_type::ColorBackground;
  s_.CustomColor1 = 0x00FF00;
  s_.CustomColor2 = 0x00FFFF;
  s_.CustomColor3 = 0x0080FF;
  s_.CustomColor4 = 0x0000FF;
  s_.GradientColor = 0x0000FF;
  s_.BackgroundPicture = host::makeEmptyPicture();

  BuildGradientTable(s_.GradientColor);
  // The frame timer keeps its interval from creation, which is the default speed.
  Timer1->setEnabled(true);
  Timer3->setEnabled(true);
}

void Visu::ReadProperties(host::PropertyBag& bag) {
  auto readLong = [&bag](VisuProperty p, std::int32_t def) {
    return host::toLong(bag.read(bagKey(p), Variant(def)), bagKey(p));
  };
  auto readEnum = [&](auto& field, VisuProperty p, auto def) {
    field = static_cast<std::remove_reference_t<decltype(field)>>(
        readLong(p, static_cast<std::int32_t>(def)));
  };
  auto readColour = [&](host::OLE_COLOR& field, VisuProperty p, host::OLE_COLOR def) {
    field = static_cast<host::OLE_COLOR>(readLong(p, static_cast<std::int32_t>(def)));
  };
  using P = VisuProperty;

  s_.Enabled = host::toBool(bag.read(bagKey(P::Enabled), kDefaultEnabled), bagKey(P::Enabled));
  s_.RefreshSpeed = readLong(P::RefreshSpeed, 25);
  Timer3->setInterval(s_.RefreshSpeed);
  readEnum(s_.VisualizationType, P::VisualizationType, d_visu_type::Spectrum);
  readEnum(s_.GraficStyle, P::GraficStyle, d_Style::Custom);
  readEnum(s_.ColorDrawType, P::ColorDrawType, d_type_drawcolor::Normal);
  s_.PeaksFallOf = readLong(P::PeaksFallOf, 5);
  s_.PeaksON = host::toBool(bag.read(bagKey(P::PeaksON), kDefaultPeaksON), bagKey(P::PeaksON));
  readEnum(s_.RefreshType, P::RefreshType, d_type_refresh::FrequencyRefresh);
  readColour(s_.PeakColor, P::PeakColor, 0xFFFFFF);
  readColour(s_.LineColor, P::LineColor, 0x0000FF);
  readColour(s_.BackColor, P::BackColor, 0x800000);
  readColour(s_.CustomColor1, P::CustomColor1, 0x00FF00);
  readColour(s_.CustomColor2, P::CustomColor2, 0x00FFFF);
  readColour(s_.CustomColor3, P::CustomColor3, 0x0080FF);
  readColour(s_.CustomColor4, P::CustomColor4, 0x0000FF);
  readEnum(s_.BackgroundGradientType, P::BackgroundGradientType, d_gra_type::VerticalGradient);
  readColour(s_.GradientColor, P::GradientColor, 0x0000FF);
  readEnum(s_.BackgroundType, P::BackgroundType, d_back_type::ColorBackground);
  s_.BackgroundPicture = host::toPicture(bag.read(bagKey(P::BackgroundPicture), Variant()),
                                         bagKey(P::BackgroundPicture));

  BuildGradientTable(s_.GradientColor);
  ApplyBackground();
}

void Visu::WriteProperties(host::PropertyBag& bag) {
  using P = VisuProperty;
  auto write = [&bag](P p, const Variant& value, const Variant& def) {
    bag.write(bagKey(p), value, def);
  };
  write(P::Enabled, Variant::boolean(s_.Enabled), kDefaultEnabled);
  write(P::RefreshSpeed, longValue(s_.RefreshSpeed), longValue(25));
  write(P::VisualizationType, enumValue(s_.VisualizationType), longValue(1));
  write(P::GraficStyle, enumValue(s_.GraficStyle), longValue(1));
  write(P::ColorDrawType, enumValue(s_.ColorDrawType), longValue(1));
  write(P::PeaksFallOf, longValue(s_.PeaksFallOf), longValue(5));
  write(P::RefreshType, enumValue(s_.RefreshType), longValue(1));
  write(P::PeaksON, Variant::boolean(s_.PeaksON), kDefaultPeaksON);
  write(P::BackgroundGradientType, enumValue(s_.BackgroundGradientType), longValue(1));
  write(P::PeakColor, colourValue(s_.PeakColor), colourValue(0xFFFFFF));
  write(P::LineColor, colourValue(s_.LineColor), colourValue(0x0000FF));
  write(P::BackColor, colourValue(s_.BackColor), colourValue(0x800000));
  write(P::BackgroundType, enumValue(s_.BackgroundType), longValue(1));
  write(P::CustomColor1, colourValue(s_.CustomColor1), colourValue(0x00FF00));
  write(P::CustomColor2, colourValue(s_.CustomColor2), colourValue(0x00FFFF));
  write(P::CustomColor3, colourValue(s_.CustomColor3), colourValue(0x0080FF));
  write(P::CustomColor4, colourValue(s_.CustomColor4), colourValue(0x0000FF));
  write(P::GradientColor, colourValue(s_.GradientColor), colourValue(0x0000FF));
  write(P::BackgroundPicture, s_.BackgroundPicture ? Variant(s_.BackgroundPicture) : Variant(),
        Variant());
}
