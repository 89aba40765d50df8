// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "headless/HeadlessControl.h"

namespace {

// One control on the virtual clock, polled by hand through its 20 ms timer.
class LevelSource : public ::testing::Test {
 protected:
  // Stops the printing only; messages are still collected, and the tests on mixer faults read them
  // through messages().
  LevelSource() { c.site.setPrintMessages(false); }

  // Runs the clock until the level timer has ticked n more times.
  void polls(int n) {
    // The timer is looked up on each call and used at once, so start() has to come before polls().
    auto* t = c.site.timer("Timer1");
    // The target is fixed before the first step. If the clock has nothing left to run, the
    // assertion ends the loop rather than letting it spin, but it returns from polls() only and
    // the calling test goes on.
    for (auto until = t->ticks() + n; t->ticks() < until;) ASSERT_TRUE(c.clock.step());
  }
  // A reference to the live state, so values read through it after a poll are the new ones.
  const VisuState& s() const { return c.visu->state(); }

  HeadlessControl c;
};

// A poll turns the stored MeterValue into WaveLevel before it takes the new reading, so a reading
// needs two polls to show as a level.
TEST_F(LevelSource, TheLevelLagsTheMeterByOnePollAndScalesBy327_67) {
  c.start();
  c.device->setReading(16384);
  polls(1);
  EXPECT_EQ(s().MeterValue, 16384);
  EXPECT_EQ(s().WaveLevel, 0.0);  // the first poll divides the 0 of creation
  polls(1);
  EXPECT_EQ(s().WaveLevel, 16384 / 327.67);
}

TEST_F(LevelSource, ReadingsMapToMagnitudesAndLevels) {
  struct Case {
    std::int32_t reading;
    std::int32_t meterValue;
    double waveLevel;
  };
  const Case cases[] = {
      {0, 0, 0.0},
      {1, 1, 1 / 327.67},
      {16384, 16384, 50.0015259254738},
      {32767, 32767, 100.0},
      {-32767, 32767, 100.0},
      {-32768, 32768, 100.0030518509476},
      // A magnitude that does not fit in 32 bits saturates instead of overflowing.
      {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(),
       std::numeric_limits<std::int32_t>::max() / 327.67},
  };
  c.start();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.reading);
    c.device->setReading(k.reading);
    // The first poll stores the magnitude and the second divides it by 327.67: -32768 becomes
    // 32768, then about 100.003.
    polls(2);
    EXPECT_EQ(s().MeterValue, k.meterValue);
    EXPECT_DOUBLE_EQ(s().WaveLevel, k.waveLevel);
  }
  c.device->setReading(32767);
  polls(2);
  EXPECT_EQ(s().WaveLevel, 100.0);  // exactly: one hundredth of 32767, not of 32768
}

TEST_F(LevelSource, WhileDisabledNoPollChangesTheLevel) {
  c.start();
  c.device->setReading(1000);
  polls(2);
  c.visu->put_Enabled(host::False);
  c.device->setReading(2000);
  // Long enough for ten polls of 20 ms, none of which may store the 2000.
  c.clock.advance(200);
  EXPECT_EQ(s().MeterValue, 1000);
  EXPECT_EQ(s().WaveLevel, 1000 / 327.67);
  c.visu->put_Enabled(host::True);
  polls(1);  // hands on the reading from before the pause
  EXPECT_EQ(s().WaveLevel, 1000 / 327.67);
  polls(1);
  EXPECT_EQ(s().WaveLevel, 2000 / 327.67);
}

TEST_F(LevelSource, AMixerThatCannotBeOpenedIsReportedOnceAndNeverRead) {
  c.device->setFailOpen(true);
  c.start();
  EXPECT_EQ(c.site.messages(), (std::vector<std::string>{"Couldn't open the mixer."}));
  EXPECT_EQ(s().MixerHandle, nullptr);
  EXPECT_EQ(s().MeterBuffer, nullptr);
  c.clock.advance(500);
  EXPECT_EQ(s().MeterValue, 0);
  EXPECT_EQ(s().WaveLevel, 0.0);
  EXPECT_GT(c.site.timer("Timer3")->ticks(), 0);  // frames still run
  EXPECT_EQ(c.site.framesPerSecond().size(), 0u);
  c.clock.advance(500);
  // Nothing was reported at 500 ms; the first report has come by 1000 ms.
  EXPECT_EQ(c.site.framesPerSecond(), (std::vector<std::int32_t>{39}));
}

TEST_F(LevelSource, AMissingMeterIsReportedAndPollsAskForControlZero) {
  for (bool noLine : {true, false}) {
    SCOPED_TRACE(noLine ? "no wave-output line" : "no peak meter");
    // The fault has to be set before start(), and each case needs a control that has not started,
    // so the fixture's own is left alone.
    HeadlessControl h;
    h.site.setPrintMessages(false);
    (noLine ? h.device->setNoWaveOutLine(true) : h.device->setNoPeakMeter(true));
    h.device->setReading(500);
    h.start();
    EXPECT_EQ(h.site.messages(), (std::vector<std::string>{"Couldn't get waveout meter"}));
    const VisuState& st = h.visu->state();
    // A missing line leaves the record untouched; a missing control leaves its size field set.
    PeakMeterRecord expected{};
    if (!noLine) expected.control.cbStruct = 312;
    EXPECT_EQ(std::memcmp(&st.PeakMeterControl, &expected, sizeof expected), 0);
    h.clock.advance(200);
    EXPECT_EQ(st.MeterDetails.dwControlID, 0u);
    EXPECT_EQ(st.MeterDetails.cMultipleItems, 0u);
    EXPECT_EQ(st.MeterValue, 0);
    // Ten poll periods pass, yet the device counts no read, because a request for control 0 is
    // refused.
    EXPECT_EQ(h.device->reads(), 0);
  }
}

TEST_F(LevelSource, PreparesTheRequestOnceAndFillsItOnEveryPoll) {
  c.start();
  const VisuState& st = s();
  EXPECT_EQ(st.MeterDetails.cbStruct, sizeof(MIXERCONTROLDETAILS));
  EXPECT_EQ(st.MeterDetails.cChannels, 1u);
  EXPECT_EQ(st.MeterDetails.cbDetails, 4u);
  // The request points at the control's own buffer, so a successful read lands there without
  // further copying by the device's caller.
  EXPECT_EQ(st.MeterDetails.paDetails, st.MeterBuffer);
  EXPECT_EQ(st.PeakMeterControl.control.dwControlID, mixer::ScriptedMixerDevice::kPeakMeterId);
  polls(1);
  // The identifier is filled in by the poll, not by start().
  EXPECT_EQ(st.MeterDetails.dwControlID, mixer::ScriptedMixerDevice::kPeakMeterId);
}

TEST_F(LevelSource, ARejectedReadHoldsTheLastGoodLevel) {
  c.start();
  c.device->setReading(3000);
  polls(2);
  c.device->setRejectReads(true);
  c.device->setReading(9000);
  // The refused polls leave MeterValue at 3000, so each one computes the same level again.
  polls(3);
  EXPECT_EQ(s().MeterValue, 3000);
  EXPECT_EQ(s().WaveLevel, 3000 / 327.67);
  c.device->setRejectReads(false);
  polls(2);
  EXPECT_EQ(s().WaveLevel, 9000 / 327.67);
}

TEST_F(LevelSource, TwoControlsHoldTwoConnectionsAndTeardownClosesThem) {
  c.start();
  {
    host::VirtualSite otherSite(c.clock);
    // Declared after its site, so it is destroyed before it. It shares the fixture's clock and
    // scripted device.
    Visu other(otherSite);
    otherSite.attach(&other);
    other.Initialize();
    other.InitProperties();
    EXPECT_EQ(c.device->opens(), 2);
    EXPECT_EQ(c.device->liveConnections(), 2);
    c.device->setReading(700);
    // Two poll periods, enough for both controls to turn 700 into a level.
    c.clock.advance(40);
    EXPECT_EQ(s().WaveLevel, other.state().WaveLevel);
    other.Terminate();
    EXPECT_EQ(c.device->liveConnections(), 1);
    EXPECT_EQ(other.state().MeterBuffer, nullptr);
    EXPECT_EQ(other.state().MixerHandle, nullptr);
    auto reads = c.device->reads();
    c.clock.advance(100);  // only the first control polls now
    // 100 ms at 20 ms a poll gives 5 reads; a timer still running in the closed control would add
    // more.
    EXPECT_EQ(c.device->reads(), reads + 5);
  }
  c.visu->Terminate();
  EXPECT_EQ(c.device->liveConnections(), 0);
}

}  // namespace
