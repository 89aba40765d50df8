// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "platform/host/Types.h"

namespace palette {

struct Rgb {
  std::int16_t red, green, blue;
  bool operator==(const Rgb&) const = default;
};

// The components of a plain colour 0x00BBGGRR. Anything outside 0..0xFFFFFF (a system-colour
// reference, a set top byte) is not a plain colour and splits to black.
Rgb SplitColor(host::OLE_COLOR colour);

inline constexpr int kMaxRampLength = 256;

// The five-stop colour ramp: positions 1..n (written to out[0..n-1]) run from stop1 through
// the larger of stop1 and stop2 (per component), stop2, the larger of stop2 and stop3, to
// stop3, breaking at positions a <= b <= c <= n. Each segment starts one step past its start
// stop (the first exactly on it) and stops one step short of its end stop; every component is
// rounded to the nearest integer, ties to even. Requires 0 <= a <= b <= c <= n <= 256.
void BuildRamp(host::OLE_COLOR stop1, host::OLE_COLOR stop2, host::OLE_COLOR stop3, int a, int b,
               int c, int n, host::OLE_COLOR* out);

}  // namespace palette
