// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <string_view>

namespace host {

// ASCII comparison without regard to letter case, as keys and names are matched.
inline bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace host
