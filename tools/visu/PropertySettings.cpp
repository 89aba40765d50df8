// SPDX-License-Identifier: MIT
#include "tools/visu/PropertySettings.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "control/interface/VisuProperties.h"
#include "control/library/TypeLibrary.h"
#include "platform/host/Conversion.h"
#include "platform/host/Text.h"
#include "platform/host/TextTrim.h"

namespace {

constexpr std::string_view kColourType = "OLE_COLOR";
constexpr std::string_view kBooleanType = "VARIANT_BOOL";

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Digits, an optional fraction and an exponent: the one decimal form the text rule leaves
// out. Nothing else (no inf, no nan, no hex floats) passes.
std::optional<double> exponentNumber(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  const std::size_t mantissa = i;
  while (i < s.size() && isDigit(s[i])) ++i;
  bool digits = i > mantissa;
  if (i < s.size() && s[i] == '.') {
    const std::size_t fraction = ++i;
    while (i < s.size() && isDigit(s[i])) ++i;
    digits = digits || i > fraction;
  }
  if (!digits || i >= s.size() || (s[i] != 'e' && s[i] != 'E')) return std::nullopt;
  ++i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  const std::size_t exponent = i;
  while (i < s.size() && isDigit(s[i])) ++i;
  if (i == exponent || i != s.size()) return std::nullopt;
  if (s.front() == '+') s.remove_prefix(1);  // from_chars takes no plus sign
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// #RRGGBB as the control stores a colour: red in the low byte.
std::optional<std::int32_t> hashColour(std::string_view s) {
  if (s.size() != 7 || s[0] != '#') return std::nullopt;
  std::uint32_t rgb = 0;
  auto [end, ec] = std::from_chars(s.data() + 1, s.data() + s.size(), rgb, 16);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  const std::uint32_t r = rgb >> 16, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  return std::int32_t(b << 16 | g << 8 | r);
}

const typelib::Entry* enumerationOf(std::string_view type) {
  const typelib::Entry* e = typelib::findEntry(typelib::visualization(), type);
  return e && e->kind == typelib::EntryKind::Enumeration ? e : nullptr;
}

// What else the property takes, for the end of a refusal.
std::string hint(std::string_view name, std::string_view type) {
  if (const typelib::Entry* e = enumerationOf(type)) {
    std::string names;
    for (const typelib::EnumValue& v : e->values) names += std::string(v.name) + ", ";
    return " " + std::string(name) + " takes " + names + "or a number.";
  }
  if (type == kColourType) return " " + std::string(name) + " takes #RRGGBB or a number.";
  return "";
}

}  // namespace

std::optional<PropertySetting> parseSetting(std::string_view text) {
  const std::size_t eq = text.find('=');
  if (eq == std::string_view::npos || eq == 0) return std::nullopt;
  return PropertySetting{std::string(text.substr(0, eq)), std::string(text.substr(eq + 1))};
}

host::Variant settingValue(std::string_view type, std::string_view text) {
  const std::string_view t = host::trimmed(text);
  if (const typelib::Entry* e = enumerationOf(type))
    for (const typelib::EnumValue& v : e->values)
      if (host::equalsIgnoringCase(v.name, t)) return host::Variant(v.value);
  if (type == kColourType)
    if (std::optional<std::int32_t> c = hashColour(t)) return host::Variant(*c);
  // Passed on as a real number only when it rounds into the 32-bit range, so that a refusal
  // quotes the text as the user wrote it.
  if (std::optional<double> v = exponentNumber(t)) {
    const double r = std::nearbyint(*v);
    if (r >= double(std::numeric_limits<std::int32_t>::min()) &&
        r <= double(std::numeric_limits<std::int32_t>::max()))
      return host::Variant(*v);
  }
  return host::Variant(std::string(text));
}

void applySetting(host::DispatchObject& dispatch, const PropertySetting& setting) {
  const std::int32_t id = dispatch.idOfName(setting.name);
  const VisuPropertyInfo* property = findProperty(setting.name);
  const std::string_view type = property ? property->typeName : std::string_view();
  const host::Variant value = settingValue(type, setting.value);
  try {
    dispatch.put(id, value);
  } catch (const host::ConversionError& e) {
    throw host::ConversionError(e.what() + (property ? hint(property->name, type) : ""));
  }
  // The control's setters ignore a value out of their range without a word; reading the
  // property back shows it, so the user learns it here rather than from a wrong picture.
  if (!property) return;
  const host::Variant now = dispatch.get(id);
  const bool kept = type == kBooleanType
                        ? host::toBool(now, property->name) == host::toBool(value, property->name)
                        : host::toLong(now, property->name) == host::toLong(value, property->name);
  if (!kept)
    throw host::ConversionError("The Visu control refused " + std::string(property->name) + " = " +
                                std::string(host::trimmed(setting.value)) + " and keeps " +
                                host::describeValue(now) + ".");
}
