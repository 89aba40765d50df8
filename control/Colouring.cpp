// SPDX-License-Identifier: MIT
// The colour of each figure: one rule shared by every renderer.
#include <algorithm>

#include "control/StoredRounded.h"
#include "control/Visu.h"

void Visu::ColorForValue(double v) {
  // Only values above 100 are guarded by the rule; the system never hands a value below -0.5,
  // which would fall before entry 0 and takes entry 0 here.
  auto fromTable = [v](const host::OLE_COLOR(&table)[VisuState::kTableTop + 1]) {
    if (v > VisuState::kTableTop) return table[VisuState::kTableTop];
    return table[std::max(StoredRounded(v), 0)];
  };
  switch (s_.ColorDrawType) {
    case d_type_drawcolor::Normal:
      s_.CurrentColor = s_.LineColor;
      return;
    case d_type_drawcolor::Spec4Colors:
      if (v > 75)
        s_.CurrentColor = s_.CustomColor4;
      else if (v > 50)
        s_.CurrentColor = s_.CustomColor3;
      else if (v > 25)
        s_.CurrentColor = s_.CustomColor2;
      else
        s_.CurrentColor = s_.CustomColor1;
      return;
    case d_type_drawcolor::RandomColor:
      s_.CurrentColor = MakeRandomColor();
      return;
    case d_type_drawcolor::Gradient:
      s_.CurrentColor = fromTable(s_.GradientTable);
      return;
    case d_type_drawcolor::RealFire:
      s_.CurrentColor = fromTable(s_.FireTable);
      return;
  }
  // Any other mode keeps the colour last chosen.
}

host::OLE_COLOR Visu::MakeRandomColor() {
  Random.reseed(site_.clockReading());
  // Drawn in this order: red, green, blue.
  const double r1 = Random.next(), r2 = Random.next(), r3 = Random.next();
  const auto red = static_cast<std::int16_t>(StoredRounded(r1 * 255));
  const auto green = static_cast<std::int16_t>(StoredRounded(r2 * 255));
  const auto blue = static_cast<std::int16_t>(StoredRounded(r3 * 255));
  return host::OLE_COLOR(red + 256 * green + 65536 * blue);
}
