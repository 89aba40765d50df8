// SPDX-License-Identifier: MIT
// What the raster surface reports as changed since it was last asked: the host repaints that
// and nothing else.
#include <gtest/gtest.h>

#include <QRect>

#include "platform/qt/RasterSurface.h"

namespace {

using qthost::RasterSurface;

constexpr host::OLE_COLOR kRed = 0x0000FF, kBlue = 0xFF0000;

// 40 by 20 pixels at 15 twips a pixel: tiles of 16 pixels, the last column and row partial.
struct Surface : ::testing::Test {
  Surface() {
    s.setSize(40 * 15, 20 * 15);
    EXPECT_EQ(s.takeChanges(), QRect(0, 0, 40, 20));
    EXPECT_TRUE(s.takeChanges().isEmpty());
  }
  RasterSurface s;
};

TEST_F(Surface, EachChangedPixelIsReportedWithinItsTile) {
  struct Case {
    int x, y;
    QRect tile;
  } cases[] = {{0, 0, {0, 0, 16, 16}},   {15, 15, {0, 0, 16, 16}}, {16, 0, {16, 0, 16, 16}},
               {39, 19, {32, 16, 8, 4}}, {25, 7, {16, 0, 16, 16}}, {33, 17, {32, 16, 8, 4}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
    s.pset(float(c.x), float(c.y), kRed);
    EXPECT_EQ(s.takeChanges(), c.tile);
    s.cls();  // back to the background: a change again
    EXPECT_EQ(s.takeChanges(), c.tile);
    EXPECT_TRUE(s.takeChanges().isEmpty());
  }
}

TEST_F(Surface, DrawingThatEndsAsItWasIsNoChange) {
  s.box(0, 0, 39, 19, kRed);
  s.cls();
  EXPECT_TRUE(s.takeChanges().isEmpty());

  s.box(2, 2, 20, 5, kRed);
  const QRect first = s.takeChanges();
  EXPECT_EQ(first, QRect(0, 0, 32, 16));
  s.cls();
  s.box(2, 2, 20, 5, kRed);  // the next frame draws the same
  EXPECT_TRUE(s.takeChanges().isEmpty());
}

TEST_F(Surface, PixelsThatSwapColoursAreAChange) {
  s.pset(3, 4, kRed);
  s.pset(9, 11, kBlue);
  ASSERT_FALSE(s.takeChanges().isEmpty());
  s.pset(3, 4, kBlue);
  s.pset(9, 11, kRed);
  EXPECT_EQ(s.takeChanges(), QRect(0, 0, 16, 16));
}

TEST_F(Surface, ABackgroundOrASizeChangeReportsAllThatMayDiffer) {
  s.setBackColor(kBlue);
  EXPECT_EQ(s.takeChanges(), QRect(0, 0, 40, 20));
  s.setSize(60 * 15, 10 * 15);
  EXPECT_EQ(s.takeChanges(), QRect(0, 0, 60, 20));  // both sizes
  s.setSize(0, 0);
  EXPECT_EQ(s.takeChanges(), QRect(0, 0, 60, 10));
  EXPECT_TRUE(s.takeChanges().isEmpty());
}

// A large surface whose frames change everything they draw reports what they draw without
// telling changes apart for a while, and stops reporting within a few frames of the picture
// standing still.
TEST(RasterSurfaceChanges, ALargeSurfaceChangingEveryFrameSettlesWhenThePictureStandsStill) {
  RasterSurface s;
  s.setSize(320 * 15, 160 * 15);  // 20 by 10 tiles
  s.takeChanges();
  const QRect all(0, 0, 320, 160);
  for (int frame = 0; frame < 20; ++frame) {
    s.cls();
    s.box(0, 0, 319, 159, frame % 2 ? kRed : kBlue);
    EXPECT_EQ(s.takeChanges(), all) << "frame " << frame;
  }
  int reported = 0;
  for (int frame = 0; frame < 20; ++frame) {
    s.cls();
    s.box(0, 0, 319, 159, kRed);
    if (!s.takeChanges().isEmpty()) ++reported;
  }
  EXPECT_GE(reported, 1);   // the change to the last colour
  EXPECT_LE(reported, 17);  // at most two rounds of eight calls, and the stale tiles once
  for (int frame = 0; frame < 10; ++frame) {
    s.cls();
    s.box(0, 0, 319, 159, kRed);
    EXPECT_TRUE(s.takeChanges().isEmpty()) << "frame " << frame;
  }
}

}  // namespace
