// SPDX-License-Identifier: MIT
#include "platform/qt/RasterSurface.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPalette>
#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/unit/AllocationCounter.h"

namespace {

using host::OLE_COLOR;
using qthost::RasterSurface;

constexpr OLE_COLOR kInk = 0x00FFFFFF;
constexpr QRgb kInkRgb = 0xFFFFFFFF;
constexpr QRgb kBlack = 0xFF000000;
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kMax = std::numeric_limits<float>::max();

void place(RasterSurface& s, int w, int h) {
  s.move(0, 0, w * 15, h * 15);
}

// The surface as rows of text: '#' where the ink is, '.' elsewhere.
std::vector<std::string> art(const RasterSurface& s) {
  std::vector<std::string> rows;
  for (int y = 0; y < s.pixelHeight(); ++y) {
    std::string row;
    for (int x = 0; x < s.pixelWidth(); ++x) row += s.qimage().pixel(x, y) == kInkRgb ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

using Pixels = std::set<std::pair<int, int>>;

// The inked pixels of the w by h window at (left, top), relative to the window.
Pixels inked(const RasterSurface& s, int left = 0, int top = 0, int w = -1, int h = -1) {
  if (w < 0) w = s.pixelWidth(), h = s.pixelHeight();
  Pixels p;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (s.qimage().pixel(left + x, top + y) == kInkRgb) p.insert({x, y});
  return p;
}

std::vector<QRgb> pixelsOf(const QImage& image) {
  std::vector<QRgb> v;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) v.push_back(image.pixel(x, y));
  return v;
}

host::PictureRef pictureOf(int w, int h, std::uint32_t argb) {
  return std::make_shared<const host::Picture>(w, h, std::vector<std::uint32_t>(w * h, argb));
}

TEST(RasterSurfaceGeometry, PixelSizeIsTwipsOverTwipsPerPixelRounded) {
  struct Case {
    double twipsPerPixel;
    int widthTwips, heightTwips;
    int width, height;
  };
  const Case cases[] = {
      {15, 600, 450, 40, 30},
      {15, 607, 442, 40, 29},  // 40.47, 29.47
      {15, 608, 443, 41, 30},  // 40.53, 29.53
      {12, 600, 450, 50, 38},  // 37.5 rounds up
      {7.5, 150, 15, 20, 2},
      {15, -150, 0, 0, 0},
      {15, INT_MAX, 15, RasterSurface::kMaxPixels, 1},
      {0, 600, 450, 40, 30},  // not a usable ratio: 15
      {std::nan(""), 600, 450, 40, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.twipsPerPixel << " " << c.widthTwips << "x" << c.heightTwips);
    RasterSurface s(c.twipsPerPixel);
    s.move(30, 45, c.widthTwips, c.heightTwips);
    EXPECT_EQ(s.left(), 30);
    EXPECT_EQ(s.top(), 45);
    EXPECT_EQ(s.width(), c.widthTwips);
    EXPECT_EQ(s.height(), c.heightTwips);
    EXPECT_EQ(s.pixelWidth(), c.width);
    EXPECT_EQ(s.pixelHeight(), c.height);
    EXPECT_EQ(s.qimage().width(), c.width > 0 && c.height > 0 ? c.width : 0);
    // Without a scale of its own the surface counts in pixels.
    EXPECT_EQ(s.scaleWidth(), float(c.width));
    EXPECT_EQ(s.scaleHeight(), float(c.height));
  }
}

TEST(RasterSurfaceGeometry, ASetScaleStaysWhenTheSurfaceIsResized) {
  RasterSurface s;
  place(s, 40, 30);
  s.setSize(80 * 15, 60 * 15);
  EXPECT_EQ(s.scaleWidth(), 80.0f);  // still pixels: follows the size
  s.setScaleWidth(200);
  s.setScaleHeight(100);
  s.setSize(100 * 15, 50 * 15);
  EXPECT_EQ(s.scaleWidth(), 200.0f);
  EXPECT_EQ(s.scaleHeight(), 100.0f);
  s.pset(100, 50, kInk);  // the middle of the new size
  EXPECT_EQ(inked(s), (Pixels{{50, 25}}));
}

// On 40 by 30 pixels with the scale 200 by 100, a pixel is 5 units wide and 10/3 units high.
TEST(RasterSurfaceMapping, ALogicalPointFallsInThePixelFloorOfItsImage) {
  struct Case {
    float x, y;
    Pixels expected;
  };
  const Case cases[] = {
      {0, 0, {{0, 0}}},
      {4.99f, 3.33f, {{0, 0}}},
      {5, 3.34f, {{1, 1}}},
      {195, 0, {{39, 0}}},
      {199.99f, 99.99f, {{39, 29}}},
      {0, 96.67f, {{0, 29}}},
      {0, 96.66f, {{0, 28}}},
      {-0.0f, -0.0f, {{0, 0}}},
      {200, 0, {}},  // the right edge
      {0, 100, {}},  // the bottom edge
      {-0.01f, 0, {}},
      {0, -0.01f, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
    RasterSurface s;
    place(s, 40, 30);
    s.setScaleWidth(200);
    s.setScaleHeight(100);
    s.pset(c.x, c.y, kInk);
    EXPECT_EQ(inked(s), c.expected);
  }
}

TEST(RasterSurfaceMapping, TheBottomAndRightEdgeLinesFallJustOutside) {
  RasterSurface s;
  place(s, 40, 30);
  s.setScaleWidth(200);
  s.setScaleHeight(100);
  s.line(0, 100, 200, 100, kInk);
  s.line(200, 0, 200, 100, kInk);
  EXPECT_TRUE(inked(s).empty());
  s.line(0, 99.9f, 199.9f, 99.9f, kInk);
  s.line(199.9f, 0, 199.9f, 99.9f, kInk);
  Pixels expected;
  for (int x = 0; x < 40; ++x) expected.insert({x, 29});
  for (int y = 0; y < 30; ++y) expected.insert({39, y});
  EXPECT_EQ(inked(s), expected);
}

// At a device pixel ratio the image has that many pixels a pixel, and the same calls land on
// the finer grid: one device pixel a point and a line, the default scale still the pixel size.
TEST(RasterSurfaceMapping, ADevicePixelRatioDrawsInDevicePixels) {
  struct Case {
    double ratio;
    int width, height;   // of the image
    Pixels point, line;  // pset(3, 2) and line(0, 5, 9.99, 5)
  };
  auto row = [](int y, int w) {
    Pixels p;
    for (int x = 0; x < w; ++x) p.insert({x, y});
    return p;
  };
  const Case cases[] = {
      {1, 10, 8, {{3, 2}}, row(5, 10)},
      {1.5, 15, 12, {{4, 3}}, row(7, 15)},
      {2, 20, 16, {{6, 4}}, row(10, 20)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ratio);
    RasterSurface s(15, c.ratio);
    place(s, 10, 8);
    EXPECT_EQ(s.pixelWidth(), c.width);
    EXPECT_EQ(s.pixelHeight(), c.height);
    EXPECT_EQ(s.qimage().devicePixelRatio(), c.ratio);
    EXPECT_EQ(s.scaleWidth(), 10);
    EXPECT_EQ(s.scaleHeight(), 8);
    s.pset(3, 2, kInk);
    EXPECT_EQ(inked(s), c.point);
    s.cls();
    s.line(0, 5, 9.99f, 5, kInk);
    EXPECT_EQ(inked(s), c.line);
  }
}

// A picture is shown at its own size: one made at ratio 1 covers a ratio-2 surface's device
// pixels two by two, one the surface made itself (ratio 2) pixel for pixel.
TEST(RasterSurfaceMapping, APictureKeepsItsOwnSizeAtAnyRatio) {
  RasterSurface s(15, 2);
  place(s, 4, 4);
  const std::vector<std::uint32_t> checker = {0xFFFFFFFF, 0xFF000000, 0xFF000000, 0xFFFFFFFF};
  s.setPicture(std::make_shared<const host::Picture>(2, 2, checker));
  Pixels twoByTwo;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      if ((x < 2) == (y < 2)) twoByTwo.insert({x, y});
  EXPECT_EQ(inked(s), twoByTwo);
  s.setPicture(std::make_shared<const host::Picture>(2, 2, checker, 2.0));
  EXPECT_EQ(inked(s), (Pixels{{0, 0}, {1, 1}}));
  const host::PictureRef copy = s.image();
  EXPECT_EQ(copy->width(), 8);
  EXPECT_EQ(copy->pixelRatio(), 2);
}

TEST(RasterSurfaceMapping, AZeroOrNonFiniteScaleDrawsNothing) {
  for (float scale : {0.0f, kInf, kNaN}) {
    RasterSurface s;
    place(s, 40, 30);
    s.setScaleWidth(scale);
    s.line(0, 0, 10, 10, kInk);
    s.box(-1, -1, 1, 1, kInk);
    s.pset(0, 0, kInk);
    s.circle(0, 5, 5, kInk);
    EXPECT_TRUE(inked(s).empty()) << scale;
  }
}

TEST(RasterSurfaceLine, BothEndPointsAreDrawnWhicheverComesFirst) {
  struct Case {
    float x1, y1, x2, y2;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {1, 1, 6, 3, {"........", ".##.....", "...##...", ".....##.", "........", "........"}},
      // A tie (half a pixel) goes the same way in both directions.
      {1, 1, 5, 3, {"........", ".#......", "..##....", "....##..", "........", "........"}},
      {6.9f,
       0.2f,
       6.1f,
       5.8f,
       {"......#.", "......#.", "......#.", "......#.", "......#.", "......#."}},
      {2.5f,
       4.5f,
       2.5f,
       4.5f,
       {"........", "........", "........", "........", "..#.....", "........"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2);
    RasterSurface forward, backward;
    place(forward, 8, 6);
    place(backward, 8, 6);
    forward.line(c.x1, c.y1, c.x2, c.y2, kInk);
    backward.line(c.x2, c.y2, c.x1, c.y1, kInk);
    EXPECT_EQ(art(forward), c.expected);
    EXPECT_EQ(art(backward), c.expected);
  }
}

TEST(RasterSurfaceLine, OverwritesWhatIsUnderIt) {
  RasterSurface s;
  place(s, 8, 6);
  s.box(0, 0, 7, 5, 0x000000FF);
  s.line(0, 2, 7, 2, 0x00FF0000);
  EXPECT_EQ(s.qimage().pixel(3, 2), 0xFF0000FFu);
  EXPECT_EQ(s.qimage().pixel(3, 1), 0xFFFF0000u);
}

// Something drawn, moved right and down by shift pixels.
struct Figure {
  const char* name;
  std::function<void(host::Surface&, float shift)> draw;
};

// A figure cut at the edges of a 40 by 30 surface must show exactly the pixels it shows in
// the same window of a 120 by 110 surface that holds it whole.
void expectClippingInvisible(const Figure& f) {
  SCOPED_TRACE(f.name);
  RasterSurface small, large;
  place(small, 40, 30);
  place(large, 120, 110);
  f.draw(small, 0);
  f.draw(large, 40);
  EXPECT_FALSE(inked(small).empty());
  EXPECT_EQ(inked(small), inked(large, 40, 40, 40, 30));
}

TEST(RasterSurfaceLine, ClippingAtEveryEdgeKeepsTheVisiblePixels) {
  auto line = [](float x1, float y1, float x2, float y2) {
    return [=](host::Surface& s, float d) { s.line(x1 + d, y1 + d, x2 + d, y2 + d, kInk); };
  };
  const Figure figures[] = {
      {"left, shallow", line(-30.25f, 3.5f, 12.75f, 20.25f)},
      {"right, shallow", line(25.5f, 2, 70.25f, 27.75f)},
      {"top, steep", line(5.5f, -35.75f, 17.25f, 14.5f)},
      {"bottom, steep", line(30.75f, 10.5f, 22.25f, 62)},
      {"corner to corner, through both", line(-20, -25.5f, 60.5f, 55)},
      {"top-right to bottom-left", line(70, -10, -30, 50.25f)},
      {"along the top row", line(-40, 0, 79, 0)},
      {"along the last column", line(39.5f, -40, 39.5f, 69)},
      {"steep, entering and leaving at the side edges", line(-3, -40, 42, 69)},
      // Cut across the minor axis, the other way of entering and leaving.
      {"shallow, down, in at the top", line(0.5f, -10, 79.5f, 29.75f)},
      {"shallow, down, out at the bottom", line(-19.5f, 10, 60.5f, 50)},
      {"shallow, up, in at the bottom", line(0.5f, 40, 79.5f, 0.25f)},
      {"shallow, up, out at the top", line(-19.5f, 20, 60.5f, -20)},
      {"steep, right, in at the left", line(-10, 0.5f, 29.75f, 79.5f)},
      {"steep, right, out at the right", line(10, -19.5f, 50, 60.5f)},
      {"steep, left, in at the right", line(40, 0.5f, 0.25f, 79.5f)},
      {"steep, left, out at the left", line(20, -19.5f, -20, 60.5f)},
  };
  for (const Figure& f : figures) expectClippingInvisible(f);
}

TEST(RasterSurfaceLine, WildCoordinatesStayInsideAndEndPromptly) {
  struct Case {
    float x1, y1, x2, y2;
    int expectedCount;  // -1: any count a line can have (at most one pixel per column)
  };
  const Case cases[] = {
      {-kMax, 15, kMax, 15, 40},
      {20, kMax, 20, -kMax, 30},
      {kMax, kMax, kMax, -kMax, 0},
      {-kMax, -kMax, -1, -1, 0},
      {-1e30f, -1e30f, 1e30f, 1e30f, -1},
      {kMax, -kMax, -kMax, kMax, -1},
      {-1e30f, 7, 1e30f, 8, -1},
      {kNaN, 0, 5, 5, 0},
      {0, 0, 5, kNaN, 0},
      {20, -kInf, 20, 5, 0},
      {kInf, kInf, kInf, kInf, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2);
    RasterSurface s;
    place(s, 40, 30);
    s.line(c.x1, c.y1, c.x2, c.y2, kInk);
    const int count = int(inked(s).size());
    if (c.expectedCount >= 0) {
      EXPECT_EQ(count, c.expectedCount);
    } else {
      EXPECT_LE(count, 40);
    }
  }
}

TEST(RasterSurfaceLine, FarEndPointsInsideTheGuardAreExact) {
  // y = x + 8 and y = 16 + x / 4 from 2^26 pixels away on either side.
  RasterSurface s;
  place(s, 40, 30);
  const float far = 67108864.0f;
  s.line(-far, -far + 8, far, far + 8, kInk);
  Pixels expected;
  for (int x = 0; x + 8 < 30; ++x) expected.insert({x, x + 8});
  EXPECT_EQ(inked(s), expected);

  RasterSurface t;
  place(t, 40, 30);
  t.line(-far, 16 - far / 4, far, 16 + far / 4, kInk);
  Pixels shallow;
  for (int x = 0; x < 40; ++x) shallow.insert({x, 16 + (x + 2) / 4});  // x/4 rounded half up
  EXPECT_EQ(inked(t), shallow);
}

TEST(RasterSurfaceBox, FillsFromCornerPixelToCornerPixelEdgesIncluded) {
  const std::vector<std::string> expected = {"........", "..####..", "..####..",
                                             "..####..", "........", "........"};
  const float corners[][4] = {{2.5f, 1, 5, 3.9f}, {5, 3.9f, 2.5f, 1}, {2, 3.5f, 5.99f, 1}};
  for (const auto& c : corners) {
    RasterSurface s;
    place(s, 8, 6);
    s.box(c[0], c[1], c[2], c[3], kInk);
    EXPECT_EQ(art(s), expected) << c[0] << "," << c[1] << " " << c[2] << "," << c[3];
  }
}

TEST(RasterSurfaceBox, StripsOfOneUnitCoverTheSurfaceExactly) {
  // The gradient background's strips: 100 boxes (0, p - 1)-(200, p) on 40 by 30 pixels, later
  // strips overwriting the shared row. Row y ends in the last strip that reaches it.
  RasterSurface s;
  place(s, 40, 30);
  s.setScaleWidth(200);
  s.setScaleHeight(100);
  s.setBackColor(0x00FFFFFF);
  for (int p = 1; p <= 100; ++p) s.box(0, float(p - 1), 200, float(p), OLE_COLOR(p));
  for (int y = 0; y < 30; ++y) {
    const int lastStrip = (10 * (y + 1) + 2) / 3;  // ceil(10 (y + 1) / 3)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(s.qimage().pixel(x, y), qRgb(lastStrip, 0, 0)) << y;
  }
}

TEST(RasterSurfaceBox, WildCornersAreClippedOrIgnored) {
  struct Case {
    float x1, y1, x2, y2;
    int expectedCount;
  };
  const Case cases[] = {
      {-kMax, -kMax, kMax, kMax, 1200},
      {10, -1e30f, 1e30f, 1e30f, 900},
      {50, 0, 1e30f, 20, 0},
      {-kMax, -kMax, -0.5f, 10, 0},
      {kNaN, 0, 10, 10, 0},
      {-kInf, -kInf, kInf, kInf, 0},
  };
  for (const Case& c : cases) {
    RasterSurface s;
    place(s, 40, 30);
    s.box(c.x1, c.y1, c.x2, c.y2, kInk);
    EXPECT_EQ(int(inked(s).size()), c.expectedCount)
        << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
  }
}

TEST(RasterSurfacePSet, OutOfRangeAndNonFinitePointsDrawNothing) {
  for (float v : {kMax, -kMax, kInf, -kInf, kNaN, 40.0f, -1e-30f}) {
    RasterSurface s;
    place(s, 40, 30);
    s.pset(v, 5, kInk);
    s.pset(5, v, kInk);
    EXPECT_TRUE(inked(s).empty()) << v;
  }
}

TEST(RasterSurfaceCircle, IsRoundInPixelsWithTheHorizontalScale) {
  // 20 by 10 pixels on a 40 by 40 scale: half a pixel per unit across, a quarter down. A
  // radius of 6 units is 3 pixels whichever way; the centre (19, 20) is pixel (9, 5).
  RasterSurface s;
  place(s, 20, 10);
  s.setScaleWidth(40);
  s.setScaleHeight(40);
  s.circle(19, 20, 6, kInk);
  EXPECT_EQ(art(s), (std::vector<std::string>{
                        "....................",
                        "....................",
                        "........###.........",
                        ".......#...#........",
                        "......#.....#.......",
                        "......#.....#.......",
                        "......#.....#.......",
                        ".......#...#........",
                        "........###.........",
                        "....................",
                    }));
}

TEST(RasterSurfaceCircle, ALargeOutlineLiesWithinHalfAPixelOfTheTrueCircle) {
  RasterSurface s;
  place(s, 40, 30);
  s.setScaleWidth(200);
  s.setScaleHeight(100);
  s.circle(100, 50, 60, kInk);  // 12 pixels around pixel (20, 15)
  const Pixels p = inked(s);
  int left = 40, right = -1, top = 30, bottom = -1;
  for (auto [x, y] : p) {
    left = std::min(left, x), right = std::max(right, x);
    top = std::min(top, y), bottom = std::max(bottom, y);
    EXPECT_LT(std::abs(std::hypot(x - 20, y - 15) - 12), 0.5) << x << "," << y;
    EXPECT_TRUE(p.count({40 - x, y}) && p.count({x, 30 - y}) &&
                p.count({20 + (y - 15), 15 + (x - 20)}))
        << "not symmetric at " << x << "," << y;
  }
  EXPECT_EQ(left, 8);
  EXPECT_EQ(right, 32);
  EXPECT_EQ(top, 3);
  EXPECT_EQ(bottom, 27);
}

TEST(RasterSurfaceCircle, SmallAndNegativeRadii) {
  struct Case {
    float radius;
    std::vector<std::string> expected;
  };
  const std::vector<std::string> dot = {".....", ".....", "..#..", ".....", "....."};
  const std::vector<std::string> plus = {".....", "..#..", ".#.#.", "..#..", "....."};
  const Case cases[] = {{0, dot}, {0.49f, dot}, {0.5f, plus}, {-1, plus}};
  for (const Case& c : cases) {
    RasterSurface s;
    place(s, 5, 5);
    s.circle(2.5f, 2.5f, c.radius, kInk);
    EXPECT_EQ(art(s), c.expected) << c.radius;
  }
}

TEST(RasterSurfaceCircle, ClippingKeepsTheVisiblePixels) {
  auto circle = [](float x, float y, float r) {
    return [=](host::Surface& s, float d) { s.circle(x + d, y + d, r, kInk); };
  };
  const Figure figures[] = {
      {"centre left of the surface", circle(-8.5f, 14, 20)},
      {"centre above", circle(20, -12, 18)},
      {"centre below right", circle(50, 40, 25)},
      {"larger than the surface", circle(20, 15, 24)},
  };
  for (const Figure& f : figures) expectClippingInvisible(f);
}

TEST(RasterSurfaceCircle, HugeAndNonFiniteCirclesEndPromptly) {
  {
    // Radius 2^20 with the centre 2^20 to the right: the arc through column 0 is all we see.
    RasterSurface s;
    place(s, 40, 30);
    s.circle(1048576.5f, 15.5f, 1048576, kInk);
    Pixels column;
    for (int y = 0; y < 30; ++y) column.insert({0, y});
    EXPECT_EQ(inked(s), column);
  }
  const float cases[][3] = {
      {20, 15, 1e8f},  // around the whole surface
      {20, 15, kMax}, {20, 15, kInf}, {20, 15, kNaN},
      {kNaN, 15, 5},  {-kInf, 15, 5}, {1e30f, 15, 1e30f},
  };
  for (const auto& c : cases) {
    RasterSurface s;
    place(s, 40, 30);
    s.circle(c[0], c[1], c[2], kInk);
    EXPECT_TRUE(inked(s).empty()) << c[0] << "," << c[1] << " r " << c[2];
  }
}

TEST(RasterSurfaceColour, ColoursAreBgrWithRedInTheLowByte) {
  const std::pair<OLE_COLOR, QRgb> cases[] = {
      {0x000000FF, 0xFFFF0000}, {0x0000FF00, 0xFF00FF00}, {0x00FF0000, 0xFF0000FF},
      {0x00336699, 0xFF996633}, {0x7F336699, 0xFF996633},  // bits 24 to 30 play no part
  };
  for (auto [colour, rgb] : cases) {
    RasterSurface s;
    place(s, 4, 4);
    s.pset(1, 1, colour);
    s.setBackColor(colour);
    EXPECT_EQ(s.qimage().pixel(1, 1), rgb) << std::hex << colour;
    EXPECT_EQ(s.qimage().pixel(0, 0), rgb) << std::hex << colour;
  }
}

TEST(RasterSurfaceColour, SystemColoursWithoutAnApplicationComeFromTheFixedTable) {
  if (QCoreApplication::instance()) GTEST_SKIP() << "an application is running";
  const std::pair<OLE_COLOR, QRgb> cases[] = {
      {0x8000000F, 0xFFEFEFEF},                            // button face
      {0x80000005, 0xFFFFFFFF},                            // window background
      {0x80000008, 0xFF000000},                            // window text
      {0x8000000D, 0xFF308CC6},                            // highlight
      {0x80000011, 0xFFBEBEBE},                            // disabled text
      {0x80000018, 0xFFFFFFDC},                            // tooltip background
      {0x80000019, 0xFF000000},                            // no such colour
      {0x8000001E, 0xFFEFEFEF},                            // menu bar, the last
      {0x8000001F, 0xFF000000},                            // past the table
      {0x800000FF, 0xFF000000}, {0x8012340F, 0xFFEFEFEF},  // only the low byte selects
  };
  for (auto [colour, rgb] : cases) {
    RasterSurface s;
    place(s, 4, 4);
    s.setBackColor(colour);
    s.line(1, 1, 2, 1, colour);
    EXPECT_EQ(s.qimage().pixel(1, 1), rgb) << std::hex << colour;
    EXPECT_EQ(s.qimage().pixel(3, 3), rgb) << std::hex << colour;
  }
}

TEST(RasterSurfaceColour, SystemColoursFollowTheApplicationPalette) {
  std::unique_ptr<QGuiApplication> app;
  static int argc = 1;
  static char name[] = "visu_unit_tests";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    app = std::make_unique<QGuiApplication>(argc, argv);
  }
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    GTEST_SKIP() << "a non-GUI application is running";
  const QPalette saved = QGuiApplication::palette();
  QPalette palette = saved;
  palette.setColor(QPalette::Active, QPalette::Button, QColor(0x12, 0x34, 0x56));
  palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x65, 0x43, 0x21));
  palette.setColor(QPalette::Active, QPalette::ToolTipBase, QColor(0xAB, 0xCD, 0xEF));
  QGuiApplication::setPalette(palette);

  RasterSurface s;
  place(s, 4, 4);
  s.setBackColor(0x8000000F);
  s.pset(1, 1, 0x80000011);
  s.pset(2, 2, 0x80000018);
  s.pset(3, 3, 0x80000019);
  EXPECT_EQ(s.qimage().pixel(0, 0), 0xFF123456u);
  EXPECT_EQ(s.qimage().pixel(1, 1), 0xFF654321u);
  EXPECT_EQ(s.qimage().pixel(2, 2), 0xFFABCDEFu);
  EXPECT_EQ(s.qimage().pixel(3, 3), kBlack);
  QGuiApplication::setPalette(saved);
}

class RasterSurfaceBackground : public ::testing::Test {
 protected:
  RasterSurfaceBackground() {
    place(s, 40, 30);
    s.setBackColor(0x000000FF);  // red
    // 10 by 5: opaque blue, with one clear pixel at (1, 0) and one half blue at (2, 0).
    std::vector<std::uint32_t> argb(50, 0xFF0000FF);
    argb[1] = 0x0000FF00;
    argb[2] = 0x800000FF;
    picture = std::make_shared<const host::Picture>(10, 5, std::move(argb));
  }
  QRgb at(int x, int y) const { return s.qimage().pixel(x, y); }
  RasterSurface s;
  host::PictureRef picture;
};

TEST_F(RasterSurfaceBackground, ThePictureLiesOverTheColourAndUnderTheDrawing) {
  s.setPicture(picture);
  EXPECT_EQ(at(0, 0), 0xFF0000FFu);
  EXPECT_EQ(at(1, 0), 0xFFFF0000u);  // clear: the colour shows
  EXPECT_EQ(at(2, 0), 0xFF7F0080u);  // half over red
  EXPECT_EQ(at(9, 4), 0xFF0000FFu);
  EXPECT_EQ(at(10, 4), 0xFFFF0000u);
  EXPECT_EQ(at(9, 5), 0xFFFF0000u);
  s.line(0, 2, 39, 2, kInk);
  EXPECT_EQ(at(5, 2), kInkRgb);
  EXPECT_EQ(at(5, 3), 0xFF0000FFu);
  EXPECT_EQ(s.picture(), picture);
}

// Figures that reach into the corners and edges of the surface's 16 by 16 pixel tiles.
const Figure kTileFigures[] = {
    {"diagonal line", [](host::Surface& s, float) { s.line(0, 0, 39, 29, kInk); }},
    {"box across a tile edge", [](host::Surface& s, float) { s.box(5, 5, 17, 20, kInk); }},
    {"box in the last tiles", [](host::Surface& s, float) { s.box(30, 25, 39, 29, kInk); }},
    {"circle", [](host::Surface& s, float) { s.circle(20, 15, 8, kInk); }},
    {"last pixel of a tile", [](host::Surface& s, float) { s.pset(15, 15, kInk); }},
    {"first pixel of a tile", [](host::Surface& s, float) { s.pset(16, 16, kInk); }},
    {"corner pixels", [](host::Surface& s, float) { s.pset(0, 0, kInk), s.pset(39, 29, kInk); }},
    {"column at a tile edge", [](host::Surface& s, float) { s.line(15, 0, 15, 29, kInk); }},
};

TEST_F(RasterSurfaceBackground, ClsErasesAllDrawingAndShowsTheBackground) {
  // A picture is copied back; a plain colour is filled in.
  for (const host::PictureRef& background : {picture, host::PictureRef()}) {
    SCOPED_TRACE(background ? "picture" : "plain colour");
    s.setPicture(background);
    RasterSurface fresh;
    place(fresh, 40, 30);
    fresh.setBackColor(0x000000FF);
    fresh.setPicture(background);
    for (int frame = 0; frame < 2; ++frame) {  // the erasing must hold frame after frame
      for (const Figure& f : kTileFigures) {
        f.draw(s, 0);
        ASSERT_FALSE(inked(s).empty()) << f.name;
        s.cls();
        EXPECT_EQ(pixelsOf(s.qimage()), pixelsOf(fresh.qimage())) << f.name;
      }
    }
    for (const Figure& f : kTileFigures) f.draw(s, 0);
    s.cls();
    EXPECT_EQ(pixelsOf(s.qimage()), pixelsOf(fresh.qimage())) << "all at once";
  }
}

TEST_F(RasterSurfaceBackground, ChangingTheBackgroundKeepsWhatWasDrawn) {
  for (const Figure& f : kTileFigures) {
    SCOPED_TRACE(f.name);
    s.cls();
    s.setPicture(nullptr);
    f.draw(s, 0);
    const Pixels drawn = inked(s);
    s.setPicture(picture);
    EXPECT_EQ(inked(s), drawn);
    s.setBackColor(0x0000FF00);  // green
    EXPECT_EQ(inked(s), drawn);
    s.setPicture(nullptr);
    EXPECT_EQ(inked(s), drawn);
    s.setBackColor(0x000000FF);
  }

  // What was drawn stays even where it has the old background's colour.
  s.cls();
  s.line(0, 2, 39, 2, 0x000000FF);  // red on red
  s.setPicture(picture);
  EXPECT_EQ(at(5, 2), 0xFFFF0000u);
  EXPECT_EQ(at(5, 3), 0xFF0000FFu);
  s.setBackColor(0x0000FF00);  // green
  EXPECT_EQ(at(20, 2), 0xFFFF0000u);
  EXPECT_EQ(at(20, 3), 0xFF00FF00u);
  EXPECT_EQ(at(1, 0), 0xFF00FF00u);  // through the clear picture pixel
  EXPECT_EQ(s.picture(), picture);

  // After cls the old drawing is no longer kept from a new background.
  s.cls();
  s.pset(7, 7, kInk);
  s.setBackColor(0x00FF0000);  // blue
  EXPECT_EQ(at(20, 2), 0xFF0000FFu);
  EXPECT_EQ(at(7, 7), kInkRgb);
}

TEST_F(RasterSurfaceBackground, AnEmptyPictureClearsAndOddPicturesAreClipped) {
  s.setPicture(picture);
  s.setPicture(host::makeEmptyPicture());
  EXPECT_EQ(s.picture(), nullptr);
  EXPECT_EQ(at(0, 0), 0xFFFF0000u);

  s.setPicture(pictureOf(100, 100, 0xFF00FF00));  // larger than the surface
  EXPECT_EQ(at(39, 29), 0xFF00FF00u);

  // Claims 10 by 5 but holds two rows and a bit: only the complete rows show.
  s.setPicture(
      std::make_shared<const host::Picture>(10, 5, std::vector<std::uint32_t>(23, 0xFF0000FF)));
  EXPECT_EQ(at(9, 1), 0xFF0000FFu);
  EXPECT_EQ(at(0, 2), 0xFFFF0000u);
}

TEST_F(RasterSurfaceBackground, ImageIsASnapshotOfWhatIsShown) {
  s.setPicture(picture);
  s.line(0, 0, 39, 29, kInk);
  s.circle(20, 15, 8, 0x00336699);
  const host::PictureRef shot = s.image();
  ASSERT_EQ(shot->width(), 40);
  ASSERT_EQ(shot->height(), 30);
  EXPECT_EQ(shot->pixels(), pixelsOf(s.qimage()));
  s.cls();
  EXPECT_EQ(shot->pixels()[0], kInkRgb);  // the snapshot stays as it was

  // Handed to another surface as its picture (the gradient's way), it shows the same.
  RasterSurface other;
  place(other, 40, 30);
  other.setPicture(shot);
  EXPECT_EQ(pixelsOf(other.qimage()), shot->pixels());

  RasterSurface none;
  EXPECT_TRUE(none.image()->isEmpty());
  EXPECT_TRUE(none.qimage().isNull());
}

// A copy kept from qimage() shares its pixels until the surface writes: whatever is drawn after
// it, by every kind of call and the erasing that follows a cls(), leaves the copy as it was.
TEST_F(RasterSurfaceBackground, ACopyOfTheImageIsNeverDrawnInto) {
  s.setPicture(picture);
  s.line(0, 0, 39, 29, kInk);
  const std::vector<std::function<void()>> calls = {[&] { s.line(0, 29, 39, 0, 0x00336699); },
                                                    [&] { s.box(5, 5, 30, 20, 0x00336699); },
                                                    [&] { s.pset(1, 0, 0x00336699); },
                                                    [&] { s.circle(20, 15, 8, 0x00336699); },
                                                    [&] { s.cls(); },
                                                    [&] { s.setBackColor(0x00336699); },
                                                    [&] { s.takeChanges(); }};
  for (size_t i = 0; i < calls.size(); ++i) {
    const QImage kept = s.qimage();
    const std::vector<QRgb> was = pixelsOf(kept);
    calls[i]();
    s.line(0, 0, 39, 29, 0x00112233);  // writes after the call, without another hand-out
    s.qimage();                        // carries out any erasing still pending
    EXPECT_EQ(pixelsOf(kept), was) << "call " << i;
  }
}

TEST_F(RasterSurfaceBackground, AResizeKeepsTheDrawingThatFits) {
  s.setPicture(picture);
  s.pset(3, 3, kInk);
  s.pset(35, 25, kInk);
  s.setSize(20 * 15, 20 * 15);
  s.setSize(50 * 15, 40 * 15);
  EXPECT_EQ(at(3, 3), kInkRgb);
  EXPECT_EQ(at(35, 25), 0xFFFF0000u);  // cut off by the smaller size
  EXPECT_EQ(at(45, 35), 0xFFFF0000u);
  EXPECT_EQ(at(4, 3), 0xFF0000FFu);
  s.setBackColor(0x0000FF00);
  EXPECT_EQ(at(3, 3), kInkRgb);
}

TEST(RasterSurfaceCost, FramesAllocateNothingOnceTheSizeStays) {
  for (bool withPicture : {false, true}) {
    RasterSurface s;
    place(s, 100, 33);
    s.setScaleWidth(200);
    s.setScaleHeight(100);
    if (withPicture) s.setPicture(pictureOf(100, 33, 0xFF203040));
    auto frame = [&s] {
      s.cls();
      for (int i = 1; i <= 50; ++i) {
        s.line(4.0f * (i - 1), 100, 4.0f * i - 2, 100.0f - i, 0x0000FF00);
        s.line(4.0f * i - 2, 100.0f - i, 4.0f * i, 100, 0x8000000D);
      }
      s.box(10, 10, 20, 20, 0x00FF00FF);
      s.pset(50, 50, 0x000000FF);
      s.circle(100, 50, 30, 0x00FFFF00);
    };
    frame();
    const std::uint64_t before = testing_support::allocationCount();
    for (int i = 0; i < 10; ++i) frame();
    EXPECT_EQ(testing_support::allocationCount(), before) << withPicture;
  }
}

}  // namespace
