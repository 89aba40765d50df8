// SPDX-License-Identifier: MIT
#include "platform/host/Conversion.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "platform/host/Text.h"

namespace host {
namespace {

[[noreturn]] void fail(std::string_view what, std::string_view text, std::string_view kind) {
  throw ConversionError("The value \"" + std::string(text) + "\" for " + std::string(what) +
                        " is not " + std::string(kind) + ".");
}

std::string describe(const Variant& value) {
  if (value.isEmpty()) return "";
  if (value.isText()) return value.asText();
  if (value.isDouble()) return std::to_string(value.asDouble());
  if (value.isPicture()) return "(picture)";
  return "(value)";
}

std::int32_t roundDoubleToLong(double d, std::string_view what, std::string_view text) {
  double r = std::nearbyint(d);  // ties to even in the default rounding mode
  if (!(r >= std::numeric_limits<std::int32_t>::min() &&
        r <= std::numeric_limits<std::int32_t>::max()))
    fail(what, text, "a 32-bit integer");
  return static_cast<std::int32_t>(r);
}

std::int32_t textToLong(const std::string& text, std::string_view what) {
  std::string_view s = text;
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  std::int32_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size())
    fail(what, text, "a 32-bit integer");
  return v;
}

}  // namespace

std::int32_t toLong(const Variant& value, std::string_view what) {
  if (value.isLong()) return value.asLong();
  if (value.isBoolean()) return value.asBoolean();
  if (value.isDouble()) return roundDoubleToLong(value.asDouble(), what, describe(value));
  if (value.isText()) return textToLong(value.asText(), what);
  fail(what, describe(value), "a 32-bit integer");
}

Boolean toBool(const Variant& value, std::string_view what) {
  if (value.isBoolean()) return value.asBoolean() != 0 ? True : False;
  if (value.isText()) {
    const std::string& t = value.asText();
    if (equalsIgnoringCase(t, "True")) return True;
    if (equalsIgnoringCase(t, "False")) return False;
  }
  return toLong(value, what) != 0 ? True : False;
}

PictureRef toPicture(const Variant& value, std::string_view what) {
  if (value.isEmpty()) return nullptr;
  if (value.isPicture()) return value.asPicture();
  fail(what, describe(value), "a picture");
}

}  // namespace host
