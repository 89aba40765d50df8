// SPDX-License-Identifier: MIT
#include "control/Palettes.h"

#include <gtest/gtest.h>

#include "headless/HeadlessControl.h"
#include "tests/unit/VisuTestAccess.h"

namespace {

using palette::Rgb;
using palette::SplitColor;

// Checks to the exact value how a colour is split into channels and how the fire, gradient and
// ramp tables are filled. The fixture starts a headless control, and its tests read the tables
// from the control's state, after start-up for the fire table and after setting the gradient
// colour for the other. Colours hold red in the lowest byte, then green, then blue, so 0x0006FF is
// red 255 with green 6. SplitColor and BuildRamp are tested directly, without a control.
Rgb rgb(host::OLE_COLOR c) {
  return SplitColor(c);
}

// Values up to 0xFFFFFF are split byte by byte: 0x000FFF gives red 255, green 15 and blue 0. Both
// inputs above that limit give black, whatever their low bytes hold.
TEST(SplitColor, TakesThreeBytesOfPlainColoursAndBlackForAnythingElse) {
  struct Case {
    host::OLE_COLOR colour;
    Rgb expected;
  };
  const Case cases[] = {
      {0x00000F, {15, 0, 0}},      {0x000FFF, {255, 15, 0}},  {0x0FFFFF, {255, 255, 15}},
      {0xFFFFFF, {255, 255, 255}}, {0x0080FF, {255, 128, 0}}, {0x1000000, {0, 0, 0}},
      {0x80000005, {0, 0, 0}},  // a system colour
  };
  for (const Case& k : cases) EXPECT_EQ(SplitColor(k.colour), k.expected) << std::hex << k.colour;
}

class Palettes : public ::testing::Test {
 protected:
  Palettes() {
    // This goes before start(), so that it already holds for messages that starting raises.
    c.site.setPrintMessages(false);
    c.start();
  }
  VisuState& s() { return VisuTestAccess::state(*c.visu); }
  HeadlessControl c;
};

// Up to entry 39 red climbs by 255/41 an entry: entry 7 is 43.54, stored as 44. From entry 60
// green falls by 255/42: entry 66 is 255 - 7 * 255/42 = 212.5. The flat yellow stretch between
// them starts with a jump from red 243 to 255.
TEST_F(Palettes, FireTableRunsGreenYellowRedWithHalvesToEven) {
  const auto& fire = s().FireTable;
  const int redOfFirst40[] = {0,   6,   12,  19,  25,  31,  37,  44,  50,  56,  62,  68,  75,  81,
                              87,  93,  100, 106, 112, 118, 124, 131, 137, 143, 149, 155, 162, 168,
                              174, 180, 187, 193, 199, 205, 211, 218, 224, 230, 236, 243};
  for (int v = 0; v < 40; ++v)
    EXPECT_EQ(rgb(fire[v]), (Rgb{std::int16_t(redOfFirst40[v]), 255, 0})) << v;
  for (int v = 40; v < 60; ++v) EXPECT_EQ(fire[v], 0x00FFFFu) << v;
  const int greenOfLast41[] = {249, 243, 237, 231, 225, 219, 212, 206, 200, 194, 188, 182, 176, 170,
                               164, 158, 152, 146, 140, 134, 128, 121, 115, 109, 103, 97,  91,  85,
                               79,  73,  67,  61,  55,  49,  42,  36,  30,  24,  18,  12,  6};
  for (int v = 60; v <= 100; ++v)
    EXPECT_EQ(rgb(fire[v]), (Rgb{255, std::int16_t(greenOfLast41[v - 60]), 0})) << v;
  // Exact halves go to the even neighbour: 212.5, 127.5 and 42.5.
  EXPECT_EQ(rgb(fire[66]).green, 212);
  EXPECT_EQ(rgb(fire[80]).green, 128);
  EXPECT_EQ(rgb(fire[94]).green, 42);
  EXPECT_EQ(fire[100], 0x0006FFu);
}

TEST_F(Palettes, FireTableIsBuiltEvenWithoutAMixer) {
  HeadlessControl noMixer;
  noMixer.site.setPrintMessages(false);
  // The failure has to be set up before start(), where the mixer is opened. The message is still
  // recorded although printing is off.
  noMixer.device->setFailOpen(true);
  noMixer.start();
  EXPECT_EQ(noMixer.site.messages(), (std::vector<std::string>{"Couldn't open the mixer."}));
  const auto& fire = VisuTestAccess::state(*noMixer.visu).FireTable;
  // Compares with the table of the fixture's own control, which was started without the forced
  // failure.
  EXPECT_TRUE(std::equal(std::begin(fire), std::end(fire), std::begin(s().FireTable)));
}

// A channel loses 1/101 of its value per entry, so entry 100 keeps a small rest. For 255, entry 1
// is 252.48, stored as 252 (0xFC), and entry 100 is 2.52, stored as 3.
TEST_F(Palettes, GradientTableFadesFromTheColourTowardsBlack) {
  struct Case {
    host::OLE_COLOR colour;
    int entry;
    host::OLE_COLOR expected;
  };
  const Case cases[] = {
      {0x0000FF, 0, 0x0000FF},   {0x0000FF, 100, 0x000003}, {0x00FFFF, 0, 0x00FFFF},
      {0x00FFFF, 100, 0x000303}, {0xFFFFFF, 0, 0xFFFFFF},   {0xFFFFFF, 1, 0xFCFCFC},
      {0xFFFFFF, 50, 0x818181},  {0xFFFFFF, 100, 0x030303}, {0x800000, 0, 0x800000},
      {0x800000, 1, 0x7F0000},   {0x800000, 100, 0x010000}, {0, 37, 0},
      {0x80000008, 0, 0},  // a system colour ramps from black
  };
  for (const Case& k : cases) {
    c.visu->put_GradientColor(k.colour);
    EXPECT_EQ(s().GradientTable[k.entry], k.expected)
        << std::hex << k.colour << " entry " << std::dec << k.entry;
  }
  // A rebuild rewrites every entry.
  c.visu->put_GradientColor(0);
  for (host::OLE_COLOR entry : s().GradientTable) EXPECT_EQ(entry, 0u);
}

TEST_F(Palettes, BuildersFinishBeforeLettingTheHostRunItsEvents) {
  // A frame that runs inside the builder already sees the whole new table.
  s().ColorDrawType = d_type_drawcolor::Gradient;
  // Starting the control may already have run events, so the test counts from here. Exactly one
  // more call is expected from each builder.
  auto before = c.clock.processEventsCalls();
  VisuTestAccess::BuildGradientTable(*c.visu, 0x00FFFF);
  EXPECT_EQ(c.clock.processEventsCalls(), before + 1);
  VisuTestAccess::BuildFireTable(*c.visu);
  EXPECT_EQ(c.clock.processEventsCalls(), before + 2);
}

// The last segment fills positions 8 to 10 on the way from 100 to 50 in steps of 50/4, giving
// 87.5, 75 and 62.5. The divisor is one more than the number of entries, so 50 itself is not
// reached.
TEST(BuildRamp, SegmentsStartPastTheirStopAndStopShortOfTheNext) {
  host::OLE_COLOR out[10];
  // Red 0 -> (larger of 0 and 100) 100 -> 100 -> (larger of 100 and 50) 100 -> 50; the last
  // segment passes 87.5 and 62.5, which go to the even neighbours.
  palette::BuildRamp(0x000000, 0x000064, 0x000032, 2, 5, 7, 10, out);
  // Position p is stored at index p - 1, so the last stop, 10, just fits the array. Only red is
  // set in the inputs, so comparing whole colours also shows that green and blue stay 0.
  const int red[] = {0, 33, 100, 100, 100, 100, 100, 88, 75, 62};
  for (int p = 0; p < 10; ++p) EXPECT_EQ(out[p], host::OLE_COLOR(red[p])) << p + 1;
}

}  // namespace
