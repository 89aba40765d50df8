// SPDX-License-Identifier: MIT
// The background behind every frame: a plain colour, a white-colour-black gradient, or a picture.
#include "control/Palettes.h"
#include "control/Visu.h"

void Visu::ApplyBackground() {
  switch (s_.BackgroundType) {
    case d_back_type::ColorBackground:
      picMain->setPicture(host::makeEmptyPicture());
      picMain->setBackColor(s_.BackColor);
      return;
    case d_back_type::GradientBackground:
      PaintGradientBackground(s_.BackColor,
                              s_.BackgroundGradientType == d_gra_type::VerticalGradient ? 0 : 1);
      return;
    case d_back_type::Picture:
      picMain->setPicture(s_.BackgroundPicture);
      return;
  }
  // Any other type leaves the surface as it is.
}

void Visu::PaintGradientBackground(host::OLE_COLOR colour, int flag) {
  // The colour is reached at 62.5 % of the width or 61 % of the height.
  const bool horizontal = flag != 0;
  const int n = horizontal ? 200 : 100;
  const int b = horizontal ? 124 : 60;
  const int c = horizontal ? 125 : 61;
  host::OLE_COLOR strips[200];
  palette::BuildRamp(0xFFFFFF, colour, 0x000000, 0, b, c, n, strips);

  for (int p = 1; p <= n; ++p) {
    if (horizontal)
      picBack->box(float(p - 1), 0, float(p), picBack->scaleHeight(), strips[p - 1]);
    else
      picBack->box(0, float(p - 1), picBack->scaleWidth(), float(p), strips[p - 1]);
  }
  picMain->setPicture(picBack->image());
  site_.processEvents();
}
