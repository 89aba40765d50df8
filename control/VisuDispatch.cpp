// SPDX-License-Identifier: MIT
#include "control/VisuDispatch.h"
#include "control/PropertyValues.h"

#include <cstdio>
#include <string>

#include "platform/host/Conversion.h"
#include "platform/host/Text.h"

namespace {

using namespace property_values;

using host::Variant;

std::string hexId(std::int32_t dispid) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(dispid));
  return text;
}

}  // namespace

VisuProperty VisuDispatch::propertyOf(std::int32_t dispid) {
  const std::int64_t index = std::int64_t(dispid) - kFirstPropertyDispid;
  if (index < 0 || index >= kPropertyCount)
    throw host::DispatchError("Visu has no property with the dispatch identifier " + hexId(dispid) +
                              ".");
  return static_cast<VisuProperty>(index);
}

std::int32_t VisuDispatch::idOfName(std::string_view name) const {
  for (const VisuPropertyInfo& info : kVisuProperties)
    if (host::equalsIgnoringCase(info.name, name)) return dispidOf(info.id);
  throw host::DispatchError("Visu has no property named \"" + std::string(name) + "\".");
}

Variant VisuDispatch::get(std::int32_t dispid) const {
  switch (propertyOf(dispid)) {
    case VisuProperty::PeaksFallOf:
      return longValue(visu_.get_PeaksFallOf());
    case VisuProperty::PeaksON:
      return Variant::boolean(visu_.get_PeaksON());
    case VisuProperty::Enabled:
      return Variant::boolean(visu_.get_Enabled());
    case VisuProperty::BackgroundGradientType:
      return enumValue(visu_.get_BackgroundGradientType());
    case VisuProperty::BackgroundType:
      return enumValue(visu_.get_BackgroundType());
    case VisuProperty::ColorDrawType:
      return enumValue(visu_.get_ColorDrawType());
    case VisuProperty::GraficStyle:
      return enumValue(visu_.get_GraficStyle());
    case VisuProperty::VisualizationType:
      return enumValue(visu_.get_VisualizationType());
    case VisuProperty::BackgroundPicture: {
      host::PictureRef p = visu_.get_BackgroundPicture();
      return p ? Variant(std::move(p)) : Variant();
    }
    case VisuProperty::RefreshSpeed:
      return longValue(visu_.get_RefreshSpeed());
    case VisuProperty::RefreshType:
      return enumValue(visu_.get_RefreshType());
    case VisuProperty::CustomColor4:
      return colourValue(visu_.get_CustomColor4());
    case VisuProperty::CustomColor3:
      return colourValue(visu_.get_CustomColor3());
    case VisuProperty::CustomColor2:
      return colourValue(visu_.get_CustomColor2());
    case VisuProperty::CustomColor1:
      return colourValue(visu_.get_CustomColor1());
    case VisuProperty::LineColor:
      return colourValue(visu_.get_LineColor());
    case VisuProperty::GradientColor:
      return colourValue(visu_.get_GradientColor());
    case VisuProperty::PeakColor:
      return colourValue(visu_.get_PeakColor());
    case VisuProperty::BackColor:
      return colourValue(visu_.get_BackColor());
  }
  return Variant();  // not reached: every property is listed above
}

void VisuDispatch::put(std::int32_t dispid, const Variant& value) {
  const VisuProperty p = propertyOf(dispid);
  const std::string_view name = propertyInfo(p).name;
  auto number = [&] { return host::toLong(value, name); };
  auto boolean = [&] { return host::toBool(value, name); };
  auto colour = [&] { return static_cast<host::OLE_COLOR>(number()); };
  switch (p) {
    case VisuProperty::PeaksFallOf:
      return visu_.put_PeaksFallOf(number());
    case VisuProperty::PeaksON:
      return visu_.put_PeaksON(boolean());
    case VisuProperty::Enabled:
      return visu_.put_Enabled(boolean());
    case VisuProperty::BackgroundGradientType:
      return visu_.put_BackgroundGradientType(d_gra_type{number()});
    case VisuProperty::BackgroundType:
      return visu_.put_BackgroundType(d_back_type{number()});
    case VisuProperty::ColorDrawType:
      return visu_.put_ColorDrawType(d_type_drawcolor{number()});
    case VisuProperty::GraficStyle:
      return visu_.put_GraficStyle(d_Style{number()});
    case VisuProperty::VisualizationType:
      return visu_.put_VisualizationType(d_visu_type{number()});
    case VisuProperty::BackgroundPicture:
      throw host::DispatchError(
          "BackgroundPicture takes a picture by reference; it cannot be assigned a value.");
    case VisuProperty::RefreshSpeed:
      return visu_.put_RefreshSpeed(number());
    case VisuProperty::RefreshType:
      return visu_.put_RefreshType(d_type_refresh{number()});
    case VisuProperty::CustomColor4:
      return visu_.put_CustomColor4(colour());
    case VisuProperty::CustomColor3:
      return visu_.put_CustomColor3(colour());
    case VisuProperty::CustomColor2:
      return visu_.put_CustomColor2(colour());
    case VisuProperty::CustomColor1:
      return visu_.put_CustomColor1(colour());
    case VisuProperty::LineColor:
      return visu_.put_LineColor(colour());
    case VisuProperty::GradientColor:
      return visu_.put_GradientColor(colour());
    case VisuProperty::PeakColor:
      return visu_.put_PeakColor(colour());
    case VisuProperty::BackColor:
      return visu_.put_BackColor(colour());
  }
}

void VisuDispatch::putRef(std::int32_t dispid, const Variant& value) {
  const VisuProperty p = propertyOf(dispid);
  if (p != VisuProperty::BackgroundPicture)
    throw host::DispatchError(std::string(propertyInfo(p).name) +
                              " takes a value; it cannot be assigned by reference.");
  visu_.putref_BackgroundPicture(host::toPicture(value, propertyInfo(p).name));
}
