// SPDX-License-Identifier: MIT
#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <cmath>

#include "control/pages/General.h"

namespace {

// A twip is 1/1440 inch: at 96 dpi, 120 twips become 8 pixels. The horizontal resolution serves
// both directions, so shapes keep their proportions.
int px(const QWidget* w, int twips) {
  return int(std::lround(twips * w->logicalDpiX() / 1440.0));
}

// The library's icon: a small spectrum in 16 colours, 32 by 32 pixels.
QPixmap icon() {
  QImage image(32, 32, QImage::Format_Indexed8);
  const QRgb colours[16] = {0xFF000000, 0xFF800000, 0xFF008000, 0xFF808000, 0xFF000080, 0xFF800080,
                            0xFF008080, 0xFFC0C0C0, 0xFF808080, 0xFFFF0000, 0xFF00FF00, 0xFFFFFF00,
                            0xFF0000FF, 0xFFFF00FF, 0xFF00FFFF, 0xFFFFFFFF};
  image.setColorCount(16);
  for (int i = 0; i < 16; ++i) image.setColor(i, colours[i]);
  image.fill(0);
  // Bars grow up from row 31, three pixels wide with one dark column between. The fourth, 28 high,
  // fills rows 31 to 4: green (index 10) down to row 21, yellow (11) for 20 to 11, red (9) for 10
  // to 4.
  const int heights[] = {10, 22, 16, 28, 19, 12, 25, 8};
  for (int band = 0; band < 8; ++band)
    for (int y = 31; y > 31 - heights[band]; --y)
      for (int x = band * 4; x < band * 4 + 3; ++x)
        image.setPixel(x, y, y > 20 ? 10 : y > 10 ? 11 : 9);
  return QPixmap::fromImage(image);
}

}  // namespace

About::About(QWidget* parent) : QWidget(parent) {
  auto* Image1 = new QLabel(this);
  Image1->setPixmap(icon());
  // The 480-twip label is 32 pixels wide at 96 dpi, the icon's own size; at other resolutions the
  // picture is stretched to fit.
  Image1->setScaledContents(true);
  Image1->setGeometry(px(this, 120), px(this, 120), px(this, 480), px(this, 480));
  auto* Label1 = new QLabel("Visualization", this);
  QFont font = QFontDatabase::families().contains("Tahoma")
                   ? QFont("Tahoma")
                   : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setPointSize(12);
  font.setBold(true);
  // The font must be set before adjustSize(), which measures the text with it.
  Label1->setFont(font);
  Label1->move(px(this, 720), px(this, 240));
  Label1->adjustSize();  // sized to its text
  setFixedSize(px(this, sizeTwips().width()), px(this, sizeTwips().height()));
}
