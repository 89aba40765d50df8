// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "headless/HeadlessControl.h"
#include "tests/unit/AllocationCounter.h"
#include "tests/unit/RendererTesting.h"
#include "tests/unit/VisuTestAccess.h"

namespace {

using namespace renderer_testing;

// These tests check the Spectrum, Bar and BarFilled renderers call by call, and the capture of
// peak markers that goes with drawing. The fixture starts with every band at zero and an empty
// call list, so a test sets only the bands it cares about and can count calls exactly. On the 200
// by 100 surface each of the 50 bands owns a slot 4 units wide, and a level b reaches up to y =
// 100 - b. The capture test calls CapturePeak directly and compares all three marker tracks.
class BarRenderers : public RendererTest {
 protected:
  BarRenderers() {
    setBands(0);
    pic().clearCalls();
  }
  std::vector<Call> calls() { return pic().calls(); }
};

TEST_F(BarRenderers, SpectrumDrawsAPeakPerSlotColouredByItsBand) {
  // A level of 190 ends at y = -90, and its colour stays at the top entry, G(100).
  s().BandLevels[1] = 190;  // past the top edge: drawn in full, the surface clips
  s().BandLevels[2] = 37.5;
  s().BandLevels[3] = 0.4;
  s().BandLevels[50] = 60;
  VisuTestAccess::DrawSpectrum(*c.visu);
  const auto& all = pic().calls();
  // One Cls, then a rising and a falling line for each of the 50 slots.
  ASSERT_EQ(all.size(), 101u);
  // The first three slots: 37.5 peaks at 62.5 with its colour rounded to G(38), and 0.4 still
  // rises to 99.6 although its colour rounds to G(0).
  const std::vector<Call> head(all.begin(), all.begin() + 7);
  const std::vector<Call> tail(all.end() - 2, all.end());
  EXPECT_EQ(describeAll(head), describeAll({
                                   RecordingSurface::call(Op::Cls),
                                   line(0, 100, 2, -90, G(100)),
                                   line(2, -90, 4, 100, G(100)),
                                   line(4, 100, 6, 62.5f, G(38)),
                                   line(6, 62.5f, 8, 100, G(38)),
                                   line(8, 100, 10, 99.6f, G(0)),
                                   line(10, 99.6f, 12, 100, G(0)),
                               }));
  EXPECT_EQ(describeAll(tail),
            describeAll({line(196, 100, 198, 40, G(60)), line(198, 40, 200, 100, G(60))}));
}

TEST_F(BarRenderers, SpectrumOfSilenceLiesOnTheBottomEdgeFromLeftToRight) {
  VisuTestAccess::DrawSpectrum(*c.visu);
  const auto& all = pic().calls();
  ASSERT_EQ(all.size(), 101u);
  EXPECT_EQ(all[0].op, Op::Cls);
  // Every segment must start where the last one ended. Steps of 2 are exact in float, so the final
  // comparison with 200 needs no tolerance.
  float x = 0;
  for (std::size_t k = 1; k < all.size(); ++k) {
    EXPECT_EQ(describe(all[k]), describe(line(x, 100, x + 2, 100, G(0)))) << "segment " << k;
    x += 2;
  }
  EXPECT_EQ(x, 200.0f);
}

TEST_F(BarRenderers, BarDrawsOneLineAtEachSlotCentre) {
  s().BandLevels[1] = 37.6;
  s().BandLevels[2] = 190;
  s().BandLevels[50] = 100;
  VisuTestAccess::DrawBar(*c.visu);
  const auto& all = pic().calls();
  // One Cls and one line per band; a silent band still gets its zero-length line, which keeps the
  // count fixed.
  ASSERT_EQ(all.size(), 51u);
  EXPECT_EQ(all[0].op, Op::Cls);
  // Slot k has its centre at 4k - 2, hence x = 2, 6, 10 and finally 198.
  EXPECT_EQ(describe(all[1]), describe(line(2, 100, 2, 62.4f, G(38))));
  EXPECT_EQ(describe(all[2]), describe(line(6, 100, 6, -90, G(100))));
  EXPECT_EQ(describe(all[3]), describe(line(10, 100, 10, 100, G(0))));  // zero length
  EXPECT_EQ(describe(all[50]), describe(line(198, 100, 198, 0, G(100))));
}

TEST_F(BarRenderers, BarFilledDrawsFullHalfHalfAndTwoThirdsAcrossTheSlot) {
  s().BandLevels[1] = 60;
  s().BandLevels[2] = 37.6;
  VisuTestAccess::DrawBarFilled(*c.visu);
  const auto& all = pic().calls();
  // One Cls and four lines per slot, whatever the levels.
  ASSERT_EQ(all.size(), 1u + 4 * 50);
  const std::vector<Call> head(all.begin(), all.begin() + 13);
  // Within a slot the order is centre, left, right, then the slot's right edge. A level of 60
  // gives heights of 60, 30, 30 and 40, so the lines end at y = 40, 70, 70 and 60.
  EXPECT_EQ(describeAll(head), describeAll({
                                   RecordingSurface::call(Op::Cls),
                                   line(2, 100, 2, 40, G(60)),
                                   line(1, 100, 1, 70, G(60)),
                                   line(3, 100, 3, 70, G(60)),
                                   line(4, 100, 4, 60, G(60)),
                                   line(6, 100, 6, float(100 - 37.6), G(38)),
                                   line(5, 100, 5, float(100 - (37.6 - 37.6 / 2)), G(38)),
                                   line(7, 100, 7, float(100 - (37.6 - 37.6 / 2)), G(38)),
                                   line(8, 100, 8, float(100 - (37.6 - 37.6 / 3)), G(38)),
                                   line(10, 100, 10, 100, G(0)),
                                   line(9, 100, 9, 100, G(0)),
                                   line(11, 100, 11, 100, G(0)),
                                   line(12, 100, 12, 100, G(0)),
                               }));
  // The last slot's fourth line falls on the surface's right edge, x = 200.
  EXPECT_EQ(describe(all.back()), describe(line(200, 100, 200, 100, G(0))));
}

TEST_F(BarRenderers, FiguresStandOnTheSurfacesOwnScaleHeight) {
  // The base line moves to y = 80, so a level of 30 must now end at 50 for all three renderers.
  pic().setScaleHeight(80);
  s().BandLevels[1] = 30;
  pic().clearCalls();
  VisuTestAccess::DrawSpectrum(*c.visu);
  EXPECT_EQ(describe(pic().calls()[1]), describe(line(0, 80, 2, 50, G(30))));
  // Without clearing, index 1 would still be the previous renderer's first line.
  pic().clearCalls();
  VisuTestAccess::DrawBar(*c.visu);
  EXPECT_EQ(describe(pic().calls()[1]), describe(line(2, 80, 2, 50, G(30))));
  pic().clearCalls();
  VisuTestAccess::DrawBarFilled(*c.visu);
  EXPECT_EQ(describe(pic().calls()[1]), describe(line(2, 80, 2, 50, G(30))));
}

// Each bar renderer raises the markers of the band it draws.
TEST_F(BarRenderers, EveryBarRendererCapturesEachBand) {
  for (auto draw :
       {&VisuTestAccess::DrawSpectrum, &VisuTestAccess::DrawBar, &VisuTestAccess::DrawBarFilled}) {
    // Capture only raises a marker when the band exceeds track 1, so heights left by the previous
    // renderer would hide one that captures nothing.
    for (auto* track : {s().PeakTrack1, s().PeakTrack2, s().PeakTrack3})
      for (int k = 1; k <= VisuState::kBands; ++k) track[k] = {0, 0, 0};
    // Each band gets its own number as level, so a marker written to the wrong band shows up.
    for (int k = 1; k <= VisuState::kBands; ++k) s().BandLevels[k] = k;
    draw(*c.visu);
    // Track 3 is enough here, as a capture sets all three tracks together.
    for (int k = 1; k <= VisuState::kBands; ++k) ASSERT_EQ(s().PeakTrack3[k].Height, k);
  }
}

// One call of CapturePeak: the band level, the markers and hold setting before it, and the three
// markers expected after it.
struct CaptureCase {
  double band;
  PeakMarker before;  // all three tracks start here unless track23 is set
  // Negative means unset, leaving tracks 2 and 3 at the same height as track 1.
  std::int32_t track23Height;
  // The hold given to track 1 on a raise; tracks 2 and 3 get one and two frames more, so 5 gives
  // 5, 6 and 7.
  std::int32_t peaksFallOf;
  PeakMarker after1, after2, after3;
};

TEST_F(BarRenderers, CaptureRaisesAllThreeTracksWhenTheBandExceedsTrackOne) {
  // With a setting of kMax - 1, track 2 just reaches the limit and track 3 would pass it, so both
  // must end at kMax.
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  const CaptureCase cases[] = {
      // Ties to even.
      {37.5, {0, 0, 0}, -1, 5, {38, 0, 5}, {38, 0, 6}, {38, 0, 7}},
      {36.5, {0, 0, 0}, -1, 5, {36, 0, 5}, {36, 0, 6}, {36, 0, 7}},
      // Above the visible area: the full value is kept.
      {190, {12, 4, 0}, -1, 5, {190, 0, 5}, {190, 0, 6}, {190, 0, 7}},
      // An equal value leaves the running counters alone; a little more restarts them.
      {40, {40, 3, 2}, -1, 5, {40, 3, 2}, {40, 3, 2}, {40, 3, 2}},
      {40.01, {40, 3, 2}, -1, 5, {40, 0, 5}, {40, 0, 6}, {40, 0, 7}},
      // Silence against resting markers raises nothing; 0.4 raises them to 0.
      {0, {0, 7, 9}, -1, 5, {0, 7, 9}, {0, 7, 9}, {0, 7, 9}},
      {0.4, {0, 7, 9}, -1, 5, {0, 0, 5}, {0, 0, 6}, {0, 0, 7}},
      // Only track 1 is compared: tracks 2 and 3 drop to the new height at once.
      {50, {30, 4, 0}, 70, 5, {50, 0, 5}, {50, 0, 6}, {50, 0, 7}},
      {60, {30, 4, 0}, 70, 0, {60, 0, 0}, {60, 0, 1}, {60, 0, 2}},
      // The longer holds saturate instead of overflowing.
      {60, {0, 0, 0}, -1, kMax - 1, {60, 0, kMax - 1}, {60, 0, kMax}, {60, 0, kMax}},
      {60, {0, 0, 0}, -1, kMax, {60, 0, kMax}, {60, 0, kMax}, {60, 0, kMax}},
      {60, {0, 0, 0}, -1, -1, {60, 0, -1}, {60, 0, 0}, {60, 0, 1}},
  };
  const int i = 17;
  for (const CaptureCase& tc : cases) {
    SCOPED_TRACE(testing::Message() << "band " << tc.band << " PeaksFallOf " << tc.peaksFallOf);
    s().PeaksFallOf = tc.peaksFallOf;
    // All three tracks are set first, and only then are two heights replaced, so tracks 2 and 3
    // keep the fall speed and hold of the starting marker.
    s().PeakTrack1[i] = s().PeakTrack2[i] = s().PeakTrack3[i] = tc.before;
    if (tc.track23Height >= 0)
      s().PeakTrack2[i].Height = s().PeakTrack3[i].Height = tc.track23Height;
    s().BandLevels[i] = tc.band;
    // The raw level is compared, not the rounded one: 40.01 against a height of 40 counts as a
    // raise, although the stored height is again 40 and only the counters change.
    VisuTestAccess::CapturePeak(*c.visu, i);
    const PeakMarker* got[] = {&s().PeakTrack1[i], &s().PeakTrack2[i], &s().PeakTrack3[i]};
    const PeakMarker* want[] = {&tc.after1, &tc.after2, &tc.after3};
    for (int t = 0; t < 3; ++t) {
      EXPECT_EQ(got[t]->Height, want[t]->Height) << "track " << t + 1;
      EXPECT_EQ(got[t]->FallSpeed, want[t]->FallSpeed) << "track " << t + 1;
      EXPECT_EQ(got[t]->HoldFrames, want[t]->HoldFrames) << "track " << t + 1;
    }
  }
}

TEST_F(BarRenderers, DrawingAllocatesNothing) {
  // A level above zero in every band gives each line a real length, and the half makes the
  // rounding work as well.
  setBands(55.5);
  expectDrawingAllocatesNothing(
      {VisuTestAccess::DrawSpectrum, VisuTestAccess::DrawBar, VisuTestAccess::DrawBarFilled});
}

}  // namespace
