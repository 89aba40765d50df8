// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>

#include "headless/HeadlessControl.h"
#include "platform/host/RecordingSurface.h"
#include "tests/unit/VisuTestAccess.h"

namespace {

using host::RecordingSurface;

class Colouring : public ::testing::Test {
 protected:
  Colouring() {
    c.site.setPrintMessages(false);
    c.start();
    c.site.hide();
    for (int k = 0; k <= VisuState::kTableTop; ++k) {
      s().GradientTable[k] = 0x00A00000u + host::OLE_COLOR(k);
      s().FireTable[k] = 0x00F00000u + host::OLE_COLOR(k);
    }
    s().LineColor = 0x0000AA;
    s().CustomColor1 = 0x000001;
    s().CustomColor2 = 0x000002;
    s().CustomColor3 = 0x000003;
    s().CustomColor4 = 0x000004;
  }
  VisuState& s() { return VisuTestAccess::state(*c.visu); }
  host::OLE_COLOR colourFor(d_type_drawcolor mode, double v) {
    s().ColorDrawType = mode;
    VisuTestAccess::ColorForValue(*c.visu, v);
    return s().CurrentColor;
  }
  HeadlessControl c;
};

TEST_F(Colouring, FourColoursSplitAtStrictThresholds) {
  const struct {
    double v;
    host::OLE_COLOR colour;
  } cases[] = {
      {0, 1}, {25, 1}, {25.01, 2}, {50, 2}, {50.01, 3}, {75, 3}, {75.01, 4}, {190, 4},
  };
  for (const auto& tc : cases)
    EXPECT_EQ(colourFor(d_type_drawcolor::Spec4Colors, tc.v), tc.colour) << "v = " << tc.v;
  EXPECT_EQ(colourFor(d_type_drawcolor::Normal, 60), 0x0000AAu);
}

TEST_F(Colouring, TablesAreIndexedByTheRoundedValueAndCappedAt100) {
  const struct {
    double v;
    int entry;
  } cases[] = {
      {0, 0},      {0.5, 0},   {1.5, 2},     {2.5, 2},   {37.6, 38}, {99.4, 99},
      {99.5, 100}, {100, 100}, {100.4, 100}, {190, 100}, {-0.4, 0},
  };
  for (const auto& tc : cases) {
    EXPECT_EQ(colourFor(d_type_drawcolor::Gradient, tc.v), s().GradientTable[tc.entry])
        << "v = " << tc.v;
    EXPECT_EQ(colourFor(d_type_drawcolor::RealFire, tc.v), s().FireTable[tc.entry])
        << "v = " << tc.v;
  }
}

TEST_F(Colouring, UnknownModesKeepTheLastColour) {
  for (std::int32_t mode : {0, 6, -1}) {
    s().CurrentColor = 0x123456;
    EXPECT_EQ(colourFor(d_type_drawcolor{mode}, 80), 0x123456u) << "mode " << mode;
  }
  // The figures of a whole frame come out in that colour.
  auto& pic = static_cast<RecordingSurface&>(c.visu->picMainSurface());
  pic.clearCalls();
  VisuTestAccess::DrawBar(*c.visu);
  ASSERT_EQ(pic.calls().size(), 51u);
  for (std::size_t k = 1; k < pic.calls().size(); ++k)
    EXPECT_EQ(pic.calls()[k].colour, 0x123456u) << "band " << k;
}

TEST_F(Colouring, RandomColoursAreFreshOnEveryCallWithinOneMillisecond) {
  const auto clockBefore = c.clock.now();
  std::set<host::OLE_COLOR> seen;
  host::OLE_COLOR previous = VisuTestAccess::MakeRandomColor(*c.visu);
  int lowest = 255, highest = 0;
  for (int k = 0; k < 2000; ++k) {
    const host::OLE_COLOR colour = VisuTestAccess::MakeRandomColor(*c.visu);
    ASSERT_EQ(colour & 0xFF000000u, 0u);
    ASSERT_NE(colour, previous);
    for (int shift : {0, 8, 16}) {
      const int component = int((colour >> shift) & 0xFF);
      lowest = std::min(lowest, component);
      highest = std::max(highest, component);
    }
    seen.insert(colour);
    previous = colour;
  }
  EXPECT_EQ(c.clock.now(), clockBefore);
  EXPECT_GT(seen.size(), 1990u);
  // Each component spans the whole range 0..255.
  EXPECT_LE(lowest, 2);
  EXPECT_GE(highest, 253);

  // In random mode every band of a frame gets its own colour.
  s().ColorDrawType = d_type_drawcolor::RandomColor;
  auto& pic = static_cast<RecordingSurface&>(c.visu->picMainSurface());
  pic.clearCalls();
  VisuTestAccess::DrawBar(*c.visu);
  std::set<host::OLE_COLOR> bands;
  for (const auto& call : pic.calls())
    if (call.op == RecordingSurface::Op::Line) bands.insert(call.colour);
  EXPECT_GT(bands.size(), 45u);
}

}  // namespace
