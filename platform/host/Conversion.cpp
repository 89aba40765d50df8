// SPDX-License-Identifier: MIT
#include "platform/host/Conversion.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "platform/host/Text.h"
#include "platform/host/TextTrim.h"
#include "platform/host/Utf8.h"

namespace host {
namespace {

// Converts variants to the integer, Boolean or picture a property needs, and words the error when
// one does not fit. Text goes through one parser, which takes hex patterns or decimal digits and
// works on the digits themselves, never through a double; the Boolean conversion uses the same
// parser and then looks at the text again for what rounding hid. Refusals are thrown from one
// helper, so the messages share their form.
constexpr std::size_t kShownTextBytes = 80;

[[noreturn]] void fail(std::string_view what, const Variant& value, std::string_view kind) {
  throw ConversionError("The value " + describeValue(value) + " for " + std::string(what) +
                        " cannot be used: it is not " + std::string(kind) + ".");
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Expects an already rounded value. Both limits are exact in a double, and the negated test also
// refuses NaN, which fails every comparison; casting such values would be undefined.
std::optional<std::int32_t> fitLong(double r) {
  if (!(r >= double(std::numeric_limits<std::int32_t>::min()) &&
        r <= double(std::numeric_limits<std::int32_t>::max())))
    return std::nullopt;
  return static_cast<std::int32_t>(r);
}

// Eight digits are 32 bits, so the pattern cannot overflow. It is reinterpreted as signed:
// 80000005 gives -2147483643. The end check refuses trailing characters, as in 12G.
std::optional<std::int32_t> parseHex(std::string_view digits) {
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  std::uint32_t pattern = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pattern, 16);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return static_cast<std::int32_t>(pattern);
}

}  // namespace

std::string describeValue(const Variant& value) {
  if (value.isEmpty()) return "(empty)";
  // A long text is cut short, so a message stays one readable line.
  if (value.isText()) return "\"" + abbreviated(value.asText(), kShownTextBytes) + "\"";
  if (value.isBoolean()) return value.asBoolean() != False ? "True" : "False";
  if (value.isLong()) return std::to_string(value.asLong());
  if (value.isDouble()) {
    char buffer[32];
    // Writes the shortest text that reads back as the same double, at most 24 characters, with no
    // terminator; hence the string is built from the end pointer.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value.asDouble());
    return std::string(buffer, end);
  }
  return "(a picture)";
}

std::optional<std::int32_t> parseLongText(std::string_view s) {
  s = trimmed(s);
  // A bare "0x" or "&H" fails the length test, falls through to the decimal rule and is refused
  // there for its letter.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) return parseHex(s.substr(2));
  if (s.size() > 2 && s[0] == '&' && (s[1] == 'H' || s[1] == 'h')) return parseHex(s.substr(2));

  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  std::size_t point = s.find('.');
  std::string_view whole = s.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? "" : s.substr(point + 1);
  // One side of the point may be missing, so "5." is 5 and ".5" is 0, but a lone point, a lone
  // sign or blank text is refused.
  if (whole.empty() && fraction.empty()) return std::nullopt;
  for (char c : whole)
    if (!isDigit(c)) return std::nullopt;
  for (char c : fraction)
    if (!isDigit(c)) return std::nullopt;

  while (whole.size() > 1 && whole.front() == '0') whole.remove_prefix(1);
  // With leading zeros gone, more than ten digits cannot fit in 32 bits, and ten or fewer cannot
  // overflow the 64-bit magnitude.
  if (whole.size() > 10) return std::nullopt;
  std::int64_t magnitude = 0;
  for (char c : whole) magnitude = magnitude * 10 + (c - '0');
  // Rounded from the decimal digits themselves, to the nearest integer, a half to even.
  if (!fraction.empty()) {
    // "2.5" stays 2 because 2 is even, "3.5" becomes 4, and "2.501" becomes 3 because a later
    // non-zero digit puts it beyond the half.
    const char first = fraction.front();
    const bool beyondHalf = fraction.find_first_not_of('0', 1) != std::string_view::npos;
    if (first > '5' || (first == '5' && (beyondHalf || magnitude % 2 == 1))) ++magnitude;
  }
  const std::int64_t v = negative ? -magnitude : magnitude;
  // Checked after rounding and sign: "2147483647.5" rounds up out of range and is refused, while
  // "-2147483648.5" rounds to the even -2147483648 and is accepted.
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return static_cast<std::int32_t>(v);
}

std::int32_t toLong(const Variant& value, std::string_view what) {
  if (value.isLong()) return value.asLong();
  // Any Boolean other than False is brought to True, so callers see just the two values.
  if (value.isBoolean()) return value.asBoolean() != False ? True : False;
  if (value.isDouble()) {
    // nearbyint follows the current rounding mode, by default to nearest with ties to even, which
    // matches the text rule.
    if (std::optional<std::int32_t> v = fitLong(std::nearbyint(value.asDouble()))) return *v;
    fail(what, value, "a 32-bit integer");
  }
  if (value.isText()) {
    if (std::optional<std::int32_t> v = parseLongText(value.asText())) return *v;
    fail(what, value, "a 32-bit integer");
  }
  fail(what, value, "a 32-bit integer");
}

Boolean toBool(const Variant& value, std::string_view what) {
  if (value.isBoolean()) return value.asBoolean() != False ? True : False;
  if (value.isText()) {
    const std::string_view t = trimmed(value.asText());
    if (equalsIgnoringCase(t, "True")) return True;
    if (equalsIgnoringCase(t, "False")) return False;
    // A number text rounds to 0 only if it is 0 or has a fraction; a non-zero digit makes the
    // fraction non-zero, so "0.4" is True.
    if (std::optional<std::int32_t> v = parseLongText(t))
      return *v != 0 || t.find_first_of("123456789") != std::string_view::npos ? True : False;
    fail(what, value, "True, False or a number");
  }
  if (value.isLong()) return value.asLong() != 0 ? True : False;
  // Any real other than zero is True, without rounding first.
  if (value.isDouble() && !std::isnan(value.asDouble()))
    return value.asDouble() != 0 ? True : False;
  fail(what, value, "True, False or a number");
}

PictureRef toPicture(const Variant& value, std::string_view what) {
  // Null means no picture; a picture that is empty passes on as a picture.
  if (value.isEmpty()) return nullptr;
  if (value.isPicture()) return value.asPicture();
  fail(what, value, "a picture");
}

}  // namespace host
