// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string_view>

// The control's 19 properties in the order of their dispatch identifiers, which run from
// kFirstPropertyDispid up by one. The key is the name under which the property is stored in a
// property bag and notified to the host; several keys are not the property's own name.
enum class VisuProperty : int {
  PeaksFallOf,
  PeaksON,
  Enabled,
  BackgroundGradientType,
  BackgroundType,
  ColorDrawType,
  GraficStyle,
  VisualizationType,
  BackgroundPicture,
  RefreshSpeed,
  RefreshType,
  CustomColor4,
  CustomColor3,
  CustomColor2,
  CustomColor1,
  LineColor,
  GradientColor,
  PeakColor,
  BackColor,
};

inline constexpr std::int32_t kFirstPropertyDispid = 0x68030000;
inline constexpr int kPropertyCount = 19;

struct VisuPropertyInfo {
  VisuProperty id;
  std::string_view name;
  std::string_view key;
};

inline constexpr VisuPropertyInfo kVisuProperties[kPropertyCount] = {
    {VisuProperty::PeaksFallOf, "PeaksFallOf", "Thick_Fall"},
    {VisuProperty::PeaksON, "PeaksON", "PeaksON"},
    {VisuProperty::Enabled, "Enabled", "Enabled"},
    {VisuProperty::BackgroundGradientType, "BackgroundGradientType", "BackVH"},
    {VisuProperty::BackgroundType, "BackgroundType", "Background"},
    {VisuProperty::ColorDrawType, "ColorDrawType", "Draw_Typ"},
    {VisuProperty::GraficStyle, "GraficStyle", "Style"},
    {VisuProperty::VisualizationType, "VisualizationType", "Visu_Typ"},
    {VisuProperty::BackgroundPicture, "BackgroundPicture", "Picture"},
    {VisuProperty::RefreshSpeed, "RefreshSpeed", "RefreshSpeed"},
    {VisuProperty::RefreshType, "RefreshType", "Type_Refresh"},
    {VisuProperty::CustomColor4, "CustomColor4", "Fire4"},
    {VisuProperty::CustomColor3, "CustomColor3", "Fire3"},
    {VisuProperty::CustomColor2, "CustomColor2", "Fire2"},
    {VisuProperty::CustomColor1, "CustomColor1", "Fire1"},
    {VisuProperty::LineColor, "LineColor", "LineColor"},
    {VisuProperty::GradientColor, "GradientColor", "GradientColor"},
    {VisuProperty::PeakColor, "PeakColor", "PeakColor"},
    {VisuProperty::BackColor, "BackColor", "BackColor"},
};

constexpr const VisuPropertyInfo& propertyInfo(VisuProperty p) {
  return kVisuProperties[static_cast<int>(p)];
}
constexpr std::string_view bagKey(VisuProperty p) {
  return propertyInfo(p).key;
}
constexpr std::int32_t dispidOf(VisuProperty p) {
  return kFirstPropertyDispid + static_cast<std::int32_t>(p);
}
