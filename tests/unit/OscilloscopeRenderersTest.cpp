// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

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

// Runs three oscilloscope-style renderers against a recording surface and compares the recorded
// lines with exact coordinates and colours. The fixture starts from silent bands and an empty
// recording, so a test sets just the levels it cares about, draws once and reads the calls by
// index. Index 0 is then the Cls and the segments follow in drawing order, which is why the tests
// that draw several times clear the recording in between. A trace runs through its band vertices
// and ends with a closing segment back to the base line at the right edge.
class Traces : public RendererTest {
 protected:
  Traces() {
    setBands(0);
    pic().clearCalls();
  }
  // The recorded calls from..to (inclusive), counted from 0 for the Cls.
  std::vector<std::string> rows(std::size_t from, std::size_t to) {
    // The range is not checked, so `to` must be below the number of calls; tests that read far
    // into the recording assert its size first. Both ends are included, hence the extra 1: rows(0,
    // 5) gives six calls.
    const auto& all = pic().calls();
    return describeAll(std::vector<Call>(all.begin() + from, all.begin() + to + 1));
  }
};

// Every segment leads from the last vertex to the next, so the chain has no gaps.
void expectChainOnLine(const std::vector<Call>& segments, float y, float fromX, float toX) {
  // An empty vector has no front() or back(), so the helper returns here. The assertion leaves the
  // helper alone, and the calling test carries on.
  ASSERT_FALSE(segments.empty());
  EXPECT_EQ(segments.front().x1, fromX);
  EXPECT_EQ(segments.back().x2, toX);
  for (std::size_t k = 0; k < segments.size(); ++k) {
    EXPECT_EQ(segments[k].op, Op::Line);
    EXPECT_EQ(segments[k].y1, y) << "segment " << k;
    EXPECT_EQ(segments[k].y2, y) << "segment " << k;
    if (k > 0) {
      EXPECT_EQ(segments[k].x1, segments[k - 1].x2) << "segment " << k;
    }
  }
}

// Band k has its vertex at x = 4k - 2 and y = 100 - level, so band 2 at 37.6 lands on (6, 62.4).
// The height is not clamped: 190 gives y = -90, while its colour index stops at 100.
TEST_F(Traces, OsciliscopeHangsFromTheBottomEdgeAndKeepsRoundedVertices) {
  s().BandLevels[1] = 190;  // above the top edge
  s().BandLevels[2] = 37.6;
  s().BandLevels[3] = 37.5;
  s().BandLevels[4] = 36.4;
  s().BandLevels[50] = 20;
  VisuTestAccess::DrawOsciliscope(*c.visu);
  // One Cls, 50 band segments and one closing segment. With this layout, call k is the segment
  // that leads into band k.
  ASSERT_EQ(pic().calls().size(), 52u);
  // The next segment starts from the rounded vertex, with halves going to the even neighbour: 62.4
  // and 62.5 both continue from 62, and 63.6 from 64. The colour index rounds the level itself, so
  // 37.5 gives 38 and 36.4 gives 36.
  EXPECT_EQ(rows(0, 5), describeAll({
                            RecordingSurface::call(Op::Cls),
                            line(0, 100, 2, -90, G(100)),
                            // Into band 2 at the exact height, out of it from the rounded one.
                            line(2, -90, 6, 62.4f, G(38)),
                            line(6, 62, 10, 62.5f, G(38)),  // 62.5 is kept as 62
                            line(10, 62, 14, 63.6f, G(36)),
                            line(14, 64, 18, 100, G(0)),
                        }));
  EXPECT_EQ(rows(50, 51),
            describeAll({line(194, 100, 198, 80, G(20)), line(198, 80, 200, 100, G(20))}));
  // The closing segment to x = 200 does not move the cursor, which stays on the vertex of band 50.
  EXPECT_EQ(s().CursorX, 198);
  EXPECT_EQ(s().CursorY, 80);
}

// Levels count half here: the upper trace lies at 50 - level / 2 and its mirror at 50 + level / 2.
// Band 2 at 37.6 thus gives 31.2 above and 68.8 below.
TEST_F(Traces, DoubleOsciliscopeMirrorsTheTraceAboutTheMidLine) {
  s().BandLevels[1] = 190;
  s().BandLevels[2] = 37.6;
  s().BandLevels[50] = 21;
  VisuTestAccess::DrawDoubleOsciliscope(*c.visu);
  // The whole upper trace comes first, in calls 1 to 51, and then the whole mirrored one in calls
  // 52 to 102.
  ASSERT_EQ(pic().calls().size(), 1u + 2 * 51);
  EXPECT_EQ(rows(0, 3), describeAll({
                            RecordingSurface::call(Op::Cls),
                            line(0, 50, 2, -45, G(100)),
                            line(2, -45, 6, 31.2f, G(38)),
                            line(6, 31, 10, 50, G(0)),
                        }));
  EXPECT_EQ(rows(50, 54), describeAll({
                              line(194, 50, 198, 39.5f, G(21)),
                              line(198, 40, 200, 50, G(21)),  // 39.5 is kept as 40
                              line(0, 50, 2, 145, G(100)),
                              line(2, 145, 6, 68.8f, G(38)),
                              line(6, 69, 10, 50, G(0)),
                          }));
  // The two halves round on their own, to the even neighbour. Band 50 at 21 gives 39.5, kept as
  // 40, and 60.5, kept as 60, so the kept vertices are not exact mirror images.
  EXPECT_EQ(rows(101, 102),
            describeAll({line(194, 50, 198, 60.5f, G(21)), line(198, 60, 200, 50, G(21))}));
}

// Odd bands go up from the mid line and even bands down, by half their level, with the vertex of
// band k at x = 4k. Band 1 at 20 gives y = 40 and band 2 at 30 gives y = 65.
TEST_F(Traces, SpecOsciliscopeZigzagsWithVerticesAtWholeSlots) {
  s().BandLevels[1] = 20;
  s().BandLevels[2] = 30;
  s().BandLevels[3] = 37.6;
  s().BandLevels[4] = 190;
  s().BandLevels[49] = 10;
  s().BandLevels[50] = 80;  // only its colour shows
  VisuTestAccess::DrawSpecOsciliscope(*c.visu);
  // One call fewer than the single trace has: bands 1 to 49 take a vertex each, and the slot of
  // band 50 is the closing segment from x = 196 to 200.
  ASSERT_EQ(pic().calls().size(), 51u);
  EXPECT_EQ(rows(0, 5), describeAll({
                            RecordingSurface::call(Op::Cls),
                            line(0, 50, 4, 40, G(20)),  // ends where the second one starts
                            line(4, 40, 8, 65, G(30)),
                            line(8, 65, 12, 31.2f, G(38)),
                            line(12, 31, 16, 145, G(100)),
                            line(16, 145, 20, 50, G(0)),
                        }));
  EXPECT_EQ(rows(48, 50), describeAll({line(188, 50, 192, 50, G(0)), line(192, 50, 196, 45, G(10)),
                                       line(196, 45, 200, 50, G(80))}));
  EXPECT_EQ(s().CursorX, 196);
  EXPECT_EQ(s().ZigzagFlag, 1);
}

TEST_F(Traces, SilenceLiesOnTheBaseLineOfEachTrace) {
  VisuTestAccess::DrawOsciliscope(*c.visu);
  std::vector<Call> all = pic().calls();
  ASSERT_EQ(all.size(), 52u);
  // Starting at begin() + 1 leaves out the Cls, which is no line and would fail the check.
  expectChainOnLine({all.begin() + 1, all.end()}, 100, 0, 200);

  pic().clearCalls();
  VisuTestAccess::DrawDoubleOsciliscope(*c.visu);
  all = pic().calls();
  ASSERT_EQ(all.size(), 103u);
  // The end iterator is exclusive, so this takes calls 1 to 51. The mirrored half must start again
  // at x = 0, so it is checked as a chain of its own.
  expectChainOnLine({all.begin() + 1, all.begin() + 52}, 50, 0, 200);
  expectChainOnLine({all.begin() + 52, all.end()}, 50, 0, 200);

  // Band 50's value never shows in the zigzag.
  s().BandLevels[50] = 80;
  pic().clearCalls();
  VisuTestAccess::DrawSpecOsciliscope(*c.visu);
  all = pic().calls();
  ASSERT_EQ(all.size(), 51u);
  expectChainOnLine({all.begin() + 1, all.end()}, 50, 0, 200);
}

// Bands 49 and 50 get levels that fall into different colours of the four, so a closing segment
// that took its colour from the wrong band would show.
TEST_F(Traces, ClosingSegmentsKeepTheLastBandsColour) {
  s().ColorDrawType = d_type_drawcolor::Spec4Colors;
  s().CustomColor1 = 0x000001;
  s().CustomColor4 = 0x000004;
  s().BandLevels[49] = 10;
  s().BandLevels[50] = 90;
  // Rows of each closing segment and of the segment that band 49 coloured before it.
  struct Closing {
    std::size_t closing, band49;
  };
  struct {
    const char* name;
    void (*draw)(Visu&);
    // In the double trace the mirrored half lies 51 calls later, so 51 and 49 become 102 and 100.
    // In the zigzag the closing segment directly follows band 49.
    std::vector<Closing> rows;
  } renderers[] = {
      {"Osciliscope", &VisuTestAccess::DrawOsciliscope, {{51, 49}}},
      {"DoubleOsciliscope", &VisuTestAccess::DrawDoubleOsciliscope, {{51, 49}, {102, 100}}},
      {"SpecOsciliscope", &VisuTestAccess::DrawSpecOsciliscope, {{50, 49}}},
  };
  for (const auto& r : renderers) {
    SCOPED_TRACE(r.name);
    pic().clearCalls();
    r.draw(*c.visu);
    const auto& all = pic().calls();
    for (const Closing& row : r.rows) {
      // The row of band 49 comes before its closing row, so this one check covers both lookups
      // below.
      ASSERT_LT(row.closing, all.size());
      EXPECT_EQ(all[row.closing].colour, 0x000004u);
      EXPECT_EQ(all[row.band49].colour, 0x000001u);
    }
  }
}

// With a height of 80 the base line moves to 80 and the mid line to 40, but a level still counts
// in the same units: 30 gives 80 - 30 = 50 for the single trace and 40 - 15 = 25 for the other
// two.
TEST_F(Traces, TracesFollowTheSurfacesOwnScaleHeight) {
  pic().setScaleHeight(80);
  s().BandLevels[1] = 30;
  pic().clearCalls();
  VisuTestAccess::DrawOsciliscope(*c.visu);
  EXPECT_EQ(rows(1, 1), describeAll({line(0, 80, 2, 50, G(30))}));
  pic().clearCalls();
  VisuTestAccess::DrawDoubleOsciliscope(*c.visu);
  EXPECT_EQ(rows(1, 1), describeAll({line(0, 40, 2, 25, G(30))}));
  pic().clearCalls();
  VisuTestAccess::DrawSpecOsciliscope(*c.visu);
  EXPECT_EQ(rows(1, 1), describeAll({line(0, 40, 4, 25, G(30))}));
}

TEST_F(Traces, DrawingAllocatesNothing) {
  // A level of 55.5 lifts the traces off their base lines and gives vertices with a fraction.
  setBands(55.5);
  expectDrawingAllocatesNothing({VisuTestAccess::DrawOsciliscope,
                                 VisuTestAccess::DrawDoubleOsciliscope,
                                 VisuTestAccess::DrawSpecOsciliscope});
}

}  // namespace
