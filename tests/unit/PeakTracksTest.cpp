// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "headless/HeadlessControl.h"
#include "platform/host/RecordingSurface.h"
#include "tests/unit/AllocationCounter.h"
#include "tests/unit/VisuTestAccess.h"

namespace {

using host::RecordingSurface;
using Op = RecordingSurface::Op;
using Call = RecordingSurface::Call;

constexpr host::OLE_COLOR kPeakColour = 0x00ABCDEF;

class PeakTracks : public ::testing::Test {
 protected:
  PeakTracks() {
    c.site.setPrintMessages(false);
    c.start();
    c.site.hide();                                        // the frames below are run one by one
    s().RefreshType = d_type_refresh::WaveVolumeRefresh;  // every band follows WaveLevel
    s().PeakColor = kPeakColour;
    pic().clearCalls();
  }
  VisuState& s() { return VisuTestAccess::state(*c.visu); }
  RecordingSurface& pic() { return static_cast<RecordingSurface&>(c.visu->picMainSurface()); }
  std::vector<Call> points() {
    std::vector<Call> out;
    for (const Call& call : pic().calls())
      if (call.op == Op::PSet) out.push_back(call);
    return out;
  }
  // One real frame with every band at this level. Returns the heights band 1's three markers
  // were drawn at, or -1 for markers not drawn.
  std::array<int, 3> frame(double level) {
    s().WaveLevel = level;
    pic().clearCalls();
    VisuTestAccess::RunFrame(*c.visu);
    const auto drawn = points();
    if (drawn.empty()) return {-1, -1, -1};
    EXPECT_EQ(drawn.size(), 150u);
    std::array<int, 3> heights{};
    for (int t = 0; t < 3; ++t) {
      EXPECT_EQ(drawn[t].x1, 2.0f);
      heights[t] = int(100 - drawn[t].y1);
    }
    return heights;
  }
  bool tracksEqual(const VisuState& other) {
    return std::memcmp(s().PeakTrack1, other.PeakTrack1, sizeof s().PeakTrack1) == 0 &&
           std::memcmp(s().PeakTrack2, other.PeakTrack2, sizeof s().PeakTrack2) == 0 &&
           std::memcmp(s().PeakTrack3, other.PeakTrack3, sizeof s().PeakTrack3) == 0;
  }
  HeadlessControl c;
};

// A marker raised to 80 and held for `hold` frames after the capture frame, then falling one
// unit faster each frame: 79, 77, 74, ... down to the bottom edge.
std::vector<int> fallFrom80(int hold, int frames) {
  static const int fall[] = {80, 79, 77, 74, 70, 65, 59, 52, 44, 35, 25, 14, 2};
  std::vector<int> out;
  for (int f = 0; f < frames; ++f) {
    const int n = f - hold;  // frames since the fall began (the first drops nothing)
    out.push_back(hold < 0 || n <= 0 ? 80 : n < int(std::size(fall)) ? fall[n] : 0);
  }
  return out;
}

TEST_F(PeakTracks, MarkersHoldThenFallFasterAndFaster) {
  // The PeaksFallOf 5 path, written out.
  EXPECT_EQ(fallFrom80(5, 20), (std::vector<int>{80, 80, 80, 80, 80, 80, 79, 77, 74, 70,
                                                 65, 59, 52, 44, 35, 25, 14, 2,  0,  0}));
  struct {
    std::int32_t peaksFallOf;
    int hold1, hold2, hold3;
  } cases[] = {
      {5, 5, 6, 7},
      {0, 0, 1, 2},
      // A stored value below what the setter accepts: track 1 never counts down to 0.
      {-1, -1, 0, 1},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(testing::Message() << "PeaksFallOf " << tc.peaksFallOf);
    for (auto* track : {s().PeakTrack1, s().PeakTrack2, s().PeakTrack3})
      for (int k = 1; k <= VisuState::kBands; ++k) track[k] = {0, 0, 0};
    s().PeaksFallOf = tc.peaksFallOf;
    std::vector<int> drawn[3];
    for (int f = 0; f < 22; ++f) {
      const auto heights = frame(f == 0 ? 80 : 0);
      for (int t = 0; t < 3; ++t) drawn[t].push_back(heights[t]);
    }
    EXPECT_EQ(drawn[0], fallFrom80(tc.hold1, 22));
    EXPECT_EQ(drawn[1], fallFrom80(tc.hold2, 22));
    EXPECT_EQ(drawn[2], fallFrom80(tc.hold3, 22));
  }
}

TEST_F(PeakTracks, OnlyAValueAboveTheMarkerRestartsItsHold) {
  // Slightly above: raised again every frame, so it never falls.
  for (int f = 0; f < 20; ++f) {
    ASSERT_EQ(frame(40.3)[0], 40) << "frame " << f;
    ASSERT_EQ(s().PeakTrack1[1].HoldFrames, 4);
  }
  for (auto* track : {s().PeakTrack1, s().PeakTrack2, s().PeakTrack3})
    for (int k = 1; k <= VisuState::kBands; ++k) track[k] = {0, 0, 0};
  // Equal: the hold runs out and the marker drops a unit before the band lifts it back.
  std::vector<int> drawn;
  for (int f = 0; f < 14; ++f) drawn.push_back(frame(40)[0]);
  EXPECT_EQ(drawn, (std::vector<int>{40, 40, 40, 40, 40, 40, 39, 40, 40, 40, 40, 40, 40, 39}));
}

TEST_F(PeakTracks, MarkersFreezeWhileOtherTypesShowOrPeaksAreOff) {
  frame(80);
  for (int f = 1; f <= 7; ++f) frame(0);  // track 1 at 77 after frame 7
  const VisuState before = s();

  // Traces and room figures neither raise nor move nor draw the markers.
  for (auto type : {d_visu_type::Osciliscope, d_visu_type::Sonar, d_visu_type::Curve}) {
    s().VisualizationType = type;
    for (int f = 0; f < 5; ++f) EXPECT_EQ(frame(f == 0 ? 95 : 0)[0], -1);
  }
  EXPECT_TRUE(tracksEqual(before));

  // Back on a bar type, the fall resumes where it stopped.
  s().VisualizationType = d_visu_type::Bar;
  EXPECT_EQ(frame(0), (std::array<int, 3>{74, 77, 79}));

  // With the markers off, bar frames still raise them but nothing counts down or draws.
  s().PeaksON = host::False;
  EXPECT_EQ(frame(90)[0], -1);
  for (int f = 0; f < 5; ++f) EXPECT_EQ(frame(0)[0], -1);
  EXPECT_EQ(s().PeakTrack1[1].Height, 90);
  EXPECT_EQ(s().PeakTrack1[1].HoldFrames, 5);
  EXPECT_EQ(s().PeakTrack3[1].HoldFrames, 7);
  s().PeaksON = host::True;
  EXPECT_EQ(frame(0), (std::array<int, 3>{90, 90, 90}));
  EXPECT_EQ(s().PeakTrack1[1].HoldFrames, 4);
}

TEST_F(PeakTracks, DrawPeaksPlotsThreePointsAtEachSlotCentre) {
  s().VisualizationType = d_visu_type::BarFilled;
  s().PeakTrack1[1] = {80, 0, 0};
  s().PeakTrack2[1] = {70, 0, 0};
  s().PeakTrack3[1] = {0, 0, 0};  // resting markers land on the bottom edge
  s().PeakTrack1[2] = s().PeakTrack2[2] = s().PeakTrack3[2] = {190, 0, 0};
  s().PeakTrack1[50] = s().PeakTrack2[50] = s().PeakTrack3[50] = {33, 0, 0};
  VisuTestAccess::DrawPeaks(*c.visu);
  const auto& all = pic().calls();  // no Cls: the markers go over the figure
  ASSERT_EQ(all.size(), 150u);
  const std::vector<Call> expected = {
      RecordingSurface::call(Op::PSet, 2, 20, 0, 0, kPeakColour),
      RecordingSurface::call(Op::PSet, 2, 30, 0, 0, kPeakColour),
      RecordingSurface::call(Op::PSet, 2, 100, 0, 0, kPeakColour),
      RecordingSurface::call(Op::PSet, 6, -90, 0, 0, kPeakColour),
      RecordingSurface::call(Op::PSet, 6, -90, 0, 0, kPeakColour),
      RecordingSurface::call(Op::PSet, 6, -90, 0, 0, kPeakColour),
      RecordingSurface::call(Op::PSet, 10, 100, 0, 0, kPeakColour),
  };
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), all.begin()));
  EXPECT_EQ(all[147], RecordingSurface::call(Op::PSet, 198, 67, 0, 0, kPeakColour));
  EXPECT_EQ(all[149], RecordingSurface::call(Op::PSet, 198, 67, 0, 0, kPeakColour));

  // Measured from the surface's own bottom edge.
  pic().setScaleHeight(80);
  pic().clearCalls();
  VisuTestAccess::DrawPeaks(*c.visu);
  ASSERT_EQ(pic().calls().size(), 150u);
  EXPECT_EQ(pic().calls()[0], RecordingSurface::call(Op::PSet, 2, 0, 0, 0, kPeakColour));

  for (std::int32_t type : {0, 4, 6, 7, 9, 10}) {
    s().VisualizationType = d_visu_type{type};
    pic().clearCalls();
    VisuTestAccess::DrawPeaks(*c.visu);
    EXPECT_TRUE(pic().calls().empty()) << "type " << type;
  }
}

TEST_F(PeakTracks, DecayLeavesRestingMarkersAndStopsAtTheBottomEdge) {
  constexpr std::int32_t kLowest = std::numeric_limits<std::int32_t>::min();
  struct {
    PeakMarker before, after;
  } cases[] = {
      {{0, 7, 3}, {0, 7, 3}},      // resting: counters kept until the next capture
      {{2, 5, 0}, {0, 6, 0}},      // a fall past the edge stops on it
      {{10, 0, 0}, {10, 1, 0}},    // the first fall drops nothing
      {{10, 3, 2}, {10, 3, 1}},    // holding
      {{10, 3, -1}, {10, 3, -2}},  // a negative hold never reaches 0
      // ... nor wraps round to a positive hold after 2^31 frames
      {{10, 3, kLowest + 1}, {10, 3, kLowest}},
      {{10, 3, kLowest}, {10, 3, kLowest}},
  };
  for (const auto& tc : cases) {
    s().PeakTrack1[9] = s().PeakTrack2[9] = s().PeakTrack3[9] = tc.before;
    VisuTestAccess::DecayPeaks(*c.visu);
    for (const PeakMarker* track : {s().PeakTrack1, s().PeakTrack2, s().PeakTrack3}) {
      EXPECT_EQ(track[9].Height, tc.after.Height);
      EXPECT_EQ(track[9].FallSpeed, tc.after.FallSpeed);
      EXPECT_EQ(track[9].HoldFrames, tc.after.HoldFrames);
    }
  }
}

TEST_F(PeakTracks, DecayAndDrawingAllocateNothing) {
  pic().setRecording(false);
  for (auto* track : {s().PeakTrack1, s().PeakTrack2, s().PeakTrack3})
    for (int k = 1; k <= VisuState::kBands; ++k) track[k] = {60, 0, 2};
  const std::uint64_t before = testing_support::allocationCount();
  for (int f = 0; f < 20; ++f) {
    VisuTestAccess::DecayPeaks(*c.visu);
    VisuTestAccess::DrawPeaks(*c.visu);
  }
  EXPECT_EQ(testing_support::allocationCount() - before, 0u);
}

}  // namespace
