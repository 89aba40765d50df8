// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

namespace host {

// The blanks of our text formats and arguments: spaces and tabs.
inline constexpr std::string_view kBlanks = " \t";

// The text without the given characters at either end; blanks unless told otherwise.
constexpr std::string_view trimmed(std::string_view s, std::string_view chars = kBlanks) {
  const std::size_t first = s.find_first_not_of(chars);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(chars) - first + 1);
}

}  // namespace host
