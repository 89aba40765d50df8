// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "headless/HeadlessControl.h"
#include "tests/unit/AllocationCounter.h"
#include "tests/unit/RendererTesting.h"
#include "tests/unit/VisuTestAccess.h"

namespace {

using namespace renderer_testing;
// These tests pin down the exact calls that the Sonar, RoomFC and Curve renderers put on a
// recording surface, all three driven by band 1 alone. Each check goes through draw, which sets
// the band, renders once and hands back the recorded calls without the leading Cls. They are then
// compared as text with figures worked out on a 200 by 100 surface centred at (100, 50). Renderer
// state such as the current colour and the two counters lives on between drawings, so some tests
// set or read it directly.
Call circle(float xc, float yc, float radius, host::OLE_COLOR colour) {
  return RecordingSurface::call(Op::Circle, xc, yc, radius, 0, colour);
}

class CentreRenderers : public RendererTest {
 protected:
  // The calls of one drawing of band 1 at value b, the Cls dropped after checking it.
  std::vector<Call> draw(void (*renderer)(Visu&), double b) {
    // The level must be in place before rendering, and the old calls cleared, so that the result
    // holds one drawing only.
    s().BandLevels[1] = b;
    pic().clearCalls();
    renderer(*c.visu);
    std::vector<Call> all = pic().calls();
    EXPECT_FALSE(all.empty());
    // EXPECT does not stop the test, so this return keeps front() and begin() + 1 off an empty
    // list.
    if (all.empty()) return all;
    EXPECT_EQ(all.front().op, Op::Cls);
    return {all.begin() + 1, all.end()};
  }
};

TEST_F(CentreRenderers, SmallValuesInFull) {
  EXPECT_EQ(describeAll(draw(&VisuTestAccess::DrawSonar, 7)),
            describeAll({circle(100, 50, 7, G(7)), circle(100, 50, 5, G(5))}));
  EXPECT_EQ(describeAll(draw(&VisuTestAccess::DrawSonar, 0)),
            describeAll({circle(100, 50, 0, G(0))}));

  // Steps 3 and 7 draw nothing but still choose a colour.
  EXPECT_EQ(describeAll(draw(&VisuTestAccess::DrawRoomFC, 7)),
            describeAll({
                line(99, 50.5f, 101, 50.5f, G(1)),
                line(99, 49.5f, 101, 49.5f, G(1)),
                line(99, 49.5f, 99, 50.5f, G(1)),
                line(101, 49.5f, 101, 50.5f, G(1)),
                line(95, 52.5f, 105, 52.5f, G(5)),
                line(95, 47.5f, 105, 47.5f, G(5)),
                line(95, 47.5f, 95, 52.5f, G(5)),
                line(105, 47.5f, 105, 52.5f, G(5)),
            }));
  // The last rectangle drawn was G(5), so G(7) can only come from the undrawn step 7.
  EXPECT_EQ(s().CurrentColor, G(7));

  // Each line runs from (2i, 50 + i/2) to (200 - 2i, 50 - i/2) for odd i up to the level; i = 3
  // gives (6, 51.5) to (194, 48.5).
  EXPECT_EQ(describeAll(draw(&VisuTestAccess::DrawCurve, 5)),
            describeAll({line(2, 50.5f, 198, 49.5f, G(1)), line(6, 51.5f, 194, 48.5f, G(3)),
                         line(10, 52.5f, 190, 47.5f, G(5))}));
}

struct CountCase {
  double b;
  int firstColour;     // gradient entry of Sonar's first circle
  // One for each multiple of 5 up to and including b: 4.9 gives none, 5 gives one, 12 gives two.
  std::size_t rings;   // Sonar circles after the first
  // One for each i = 1, 5, 9 and so on up to b, so 12 gives three.
  std::size_t frames;  // RoomFC rectangles
  // One for each odd i up to b, so 12 gives six.
  std::size_t lines;   // Curve lines
};

// Figures above 100 all take the table's top entry.
host::OLE_COLOR gradientFor(double v) {
  // The cast truncates, which loses nothing for the whole-number steps passed in here. Sonar's
  // first circle is rounded instead (4.9 takes entry 5), so its entry stands in the table.
  return G(int(std::min(v, 100.0)));
}

TEST_F(CentreRenderers, FiguresGrowWithBandOneAndAreColouredBySize) {
  const CountCase cases[] = {
      {0, 0, 0, 0, 0},   {1, 1, 0, 1, 1},       {4.9, 5, 0, 1, 2},      {5, 5, 1, 2, 3},
      {12, 12, 2, 3, 6}, {37.4, 37, 7, 10, 19}, {150, 100, 30, 38, 75},
  };
  for (const CountCase& tc : cases) {
    SCOPED_TRACE(testing::Message() << "b(1) = " << tc.b);
    // Left over from an earlier frame: each renderer starts its own count.
    s().RingCounter = 3;
    s().RoomSkipFlag = 1;

    const auto sonar = draw(&VisuTestAccess::DrawSonar, tc.b);
    // The count is asserted first because the indexing below relies on it.
    ASSERT_EQ(sonar.size(), 1 + tc.rings);
    EXPECT_EQ(describe(sonar[0]), describe(circle(100, 50, float(tc.b), G(tc.firstColour))));
    for (std::size_t k = 1; k <= tc.rings; ++k) {
      const double r = 5.0 * double(k);
      EXPECT_EQ(describe(sonar[k]), describe(circle(100, 50, float(r), gradientFor(r))));
    }

    const auto room = draw(&VisuTestAccess::DrawRoomFC, tc.b);
    ASSERT_EQ(room.size(), 4 * tc.frames);
    for (std::size_t k = 0; k < tc.frames; ++k) {
      // Half the width of rectangle k; its height is half its width, so i = 5 spans 95 to 105
      // across and 47.5 to 52.5 down.
      const double i = 1 + 4.0 * double(k);
      const auto colour = gradientFor(i);
      const auto l = float(100 - i), r = float(100 + i), t = float(50 - i / 2),
                 bo = float(50 + i / 2);
      EXPECT_EQ(describeAll({room.begin() + 4 * k, room.begin() + 4 * k + 4}),
                describeAll({line(l, bo, r, bo, colour), line(l, t, r, t, colour),
                             line(l, t, l, bo, colour), line(r, t, r, bo, colour)}));
    }

    const auto curve = draw(&VisuTestAccess::DrawCurve, tc.b);
    ASSERT_EQ(curve.size(), tc.lines);
    for (std::size_t k = 0; k < tc.lines; ++k) {
      const double i = 1 + 2.0 * double(k);
      EXPECT_EQ(describe(curve[k]),
                describe(line(float(2 * i), float(50 + i / 2), float(200 - 2 * i),
                              float(50 - i / 2), gradientFor(i))));
    }
  }
}

// Past i = 50 the ends 2i and 200 - 2i change sides while the y values keep spreading. Index 24 is
// i = 49, from x 98 to 102; index 25 is i = 51, from 102 back to 98.
TEST_F(CentreRenderers, CurveLeansTheOtherWayPastFifty) {
  const auto curve = draw(&VisuTestAccess::DrawCurve, 99);
  ASSERT_EQ(curve.size(), 50u);
  EXPECT_EQ(describe(curve[24]), describe(line(98, 74.5f, 102, 25.5f, G(49))));
  EXPECT_EQ(describe(curve[25]), describe(line(102, 75.5f, 98, 24.5f, G(51))));
  EXPECT_EQ(describe(curve[49]), describe(line(198, 99.5f, 2, 0.5f, G(99))));
}

TEST_F(CentreRenderers, OnlySonarFollowsTheSurfacesScale) {
  pic().setScaleWidth(300);
  pic().setScaleHeight(80);
  EXPECT_EQ(describeAll(draw(&VisuTestAccess::DrawSonar, 2)),
            describeAll({circle(150, 40, 2, G(2))}));
  EXPECT_EQ(describeAll(draw(&VisuTestAccess::DrawCurve, 1)),
            describeAll({line(2, 50.5f, 198, 49.5f, G(1))}));
  // RoomFC stays centred on (100, 50) although the surface's middle is now (150, 40).
  const auto room = draw(&VisuTestAccess::DrawRoomFC, 1);
  ASSERT_EQ(room.size(), 4u);
  EXPECT_EQ(describe(room[0]), describe(line(99, 50.5f, 101, 50.5f, G(1))));
}

TEST_F(CentreRenderers, DrawingAllocatesNothing) {
  // The largest level of the table above, giving 31 circles, 38 rectangles and 75 lines.
  s().BandLevels[1] = 150;
  expectDrawingAllocatesNothing(
      {VisuTestAccess::DrawSonar, VisuTestAccess::DrawRoomFC, VisuTestAccess::DrawCurve});
}

}  // namespace
