// SPDX-License-Identifier: MIT
#include "headless/MeterWindows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

float unit(std::int16_t s) {
  return float(s) * (1.0f / 32768);
}

// Stereo frames whose right channel holds frame i's index in its poll, so each poll's reading
// shows where the poll began and ended.
std::vector<std::int16_t> ramps(std::int64_t frames, std::int64_t rate) {
  std::vector<std::int16_t> s;
  for (std::int64_t i = 0; i < frames; ++i) {
    const std::int64_t poll = i * 50 / rate;
    const std::int64_t start = (poll * rate + 49) / 50;  // first frame with i * 50 / rate == poll
    s.push_back(std::int16_t(-1));
    s.push_back(std::int16_t(-(i - start + 1) * 8));
  }
  return s;
}

TEST(MeterWindows, ReadingsDoNotDependOnHowTheSoundIsCut) {
  struct Case {
    std::int64_t rate;
    std::int64_t frames;
  };
  for (const Case c : {Case{44100, 4410 + 300}, Case{48000, 4800}, Case{22050, 1000}}) {
    const std::vector<std::int16_t> sound = ramps(c.frames, c.rate);
    std::vector<std::int32_t> whole;
    MeterWindows one(c.rate);
    one.add(sound.data(), c.frames, 2, unit, whole);
    if (auto last = one.finish()) whole.push_back(*last);
    ASSERT_EQ(std::int64_t(whole.size()), (c.frames * 50 + c.rate - 1) / c.rate) << c.rate;
    // Poll n holds frames n * rate / 50 up to the next poll's first: its peak is its length.
    for (std::size_t n = 0; n + 1 < whole.size(); ++n) {
      const std::int64_t length = std::int64_t(n + 1) * c.rate / 50 - std::int64_t(n) * c.rate / 50;
      EXPECT_EQ(whole[n], peakToReading(unit(std::int16_t(length * 8)))) << c.rate << " " << n;
    }
    for (std::int64_t piece : {1, 7, 441, 882, 1000}) {
      std::vector<std::int32_t> cut;
      MeterWindows windows(c.rate);
      for (std::int64_t at = 0; at < c.frames; at += piece)
        windows.add(sound.data() + at * 2, std::min(piece, c.frames - at), 2, unit, cut);
      if (auto last = windows.finish()) cut.push_back(*last);
      EXPECT_EQ(cut, whole) << c.rate << " in pieces of " << piece;
    }
  }
}

TEST(MeterWindows, FinishReadsTheShortLastPollAndStartsAfresh) {
  MeterWindows windows(1000);  // 20 frames a poll
  std::vector<std::int32_t> out;
  const std::vector<float> loud(25, -0.5f), soft(20, 0.25f);
  windows.add(
      loud.data(), 25, 1, [](float s) { return s; }, out);
  EXPECT_EQ(out, std::vector<std::int32_t>{16384});
  EXPECT_EQ(windows.finish(), 16384);
  EXPECT_EQ(windows.finish(), std::nullopt);  // nothing since
  windows.add(
      soft.data(), 20, 1, [](float s) { return s; }, out);
  EXPECT_EQ(out, (std::vector<std::int32_t>{16384, 8192}));
  EXPECT_EQ(windows.frames(), 45);
}

TEST(MeterWindows, PeaksScaleToTheMetersFullScale) {
  EXPECT_EQ(peakToReading(0.0f), 0);
  EXPECT_EQ(peakToReading(-0.0f), 0);
  EXPECT_EQ(peakToReading(1.0f), 32767);
  EXPECT_EQ(peakToReading(4.0f), 32767);
  EXPECT_EQ(peakToReading(0.5f), 16384);  // 16383.5 rounds away from zero
  EXPECT_EQ(peakToReading(std::numeric_limits<float>::quiet_NaN()), 0);
}

}  // namespace
