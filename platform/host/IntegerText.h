// SPDX-License-Identifier: MIT
#pragma once

#include <charconv>
#include <concepts>
#include <optional>
#include <string_view>

namespace host {

// An optional '+' or '-' followed by one or more decimal digits, and nothing else.
constexpr bool isDecimalInteger(std::string_view s) {
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The integer a decimal text writes (see isDecimalInteger: no blanks, no base prefix, no
// fraction), or nothing when the text is not one or its value does not fit in T. Independent
// of the locale.
template <std::integral T>
std::optional<T> parseDecimal(std::string_view s) {
  if (!isDecimalInteger(s)) return std::nullopt;
  // from_chars takes no leading '+'.
  if (s.front() == '+') s.remove_prefix(1);
  T value{};
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// parseDecimal, and nothing also when the value lies outside min..max.
template <std::integral T>
std::optional<T> parseDecimalIn(std::string_view s, T min, T max) {
  const std::optional<T> value = parseDecimal<T>(s);
  if (!value || *value < min || *value > max) return std::nullopt;
  return value;
}

}  // namespace host
