// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace host {

// The host's Boolean is 16 bits wide; True is all bits set.
using Boolean = std::int16_t;
inline constexpr Boolean True = -1;
inline constexpr Boolean False = 0;

inline constexpr Boolean toBoolean(bool b) {
  return b ? True : False;
}

// Colours are 0x00BBGGRR. A value with the top bit set names a system colour, whose low byte
// selects the entry; the surface resolves it when drawing.
using OLE_COLOR = std::uint32_t;
inline constexpr OLE_COLOR kSystemColourFlag = 0x80000000u;
inline constexpr bool isSystemColour(OLE_COLOR c) {
  return (c & kSystemColourFlag) != 0;
}

// The host measures controls in twips, 1/1440 inch.
inline constexpr int kTwipsPerInch = 1440;

}  // namespace host
