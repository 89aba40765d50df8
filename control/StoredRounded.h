// SPDX-License-Identifier: MIT
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

// A real value stored as a 32-bit integer: to the nearest integer, an exact half to the even
// neighbour (2.5 gives 2, 3.5 gives 4, -0.5 gives 0). Values beyond the 32-bit range saturate
// and NaN gives 0, where the host would raise an overflow.
inline std::int32_t StoredRounded(double v) {
  double r = std::nearbyint(v);  // the default rounding mode rounds ties to even
  if (!(r == r)) return 0;
  if (r <= double(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  if (r >= double(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(r);
}
