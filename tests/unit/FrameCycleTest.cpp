// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstring>

#include "headless/HeadlessControl.h"
#include "platform/host/PropertyBag.h"
#include "platform/host/RecordingSurface.h"
#include "tests/unit/AllocationCounter.h"

namespace {

using host::RecordingSurface;

class FrameCycle : public ::testing::Test {
 protected:
  FrameCycle() { c.site.setPrintMessages(false); }
  const VisuState& s() const { return c.visu->state(); }
  std::int64_t frames() const { return c.site.timer("Timer3")->ticks(); }
  HeadlessControl c;
};

bool isZero(const void* p, std::size_t n) {
  const auto* b = static_cast<const unsigned char*>(p);
  for (std::size_t i = 0; i < n; ++i)
    if (b[i]) return false;
  return true;
}

TEST_F(FrameCycle, TheRecordStartsZeroFilledAndInitPropertiesGivesTheDefaults) {
  c.visu = std::make_unique<Visu>(c.site);
  const VisuState& st = s();
  EXPECT_EQ(st.VisualizationType, d_visu_type{0});
  EXPECT_EQ(st.Enabled, host::False);
  EXPECT_EQ(st.RefreshSpeed, 0);
  EXPECT_EQ(st.BackgroundPicture, nullptr);
  EXPECT_EQ(st.MixerHandle, nullptr);
  EXPECT_EQ(st.BandWidth, 0.0f);
  EXPECT_TRUE(isZero(st.BandLevels, sizeof st.BandLevels));
  EXPECT_TRUE(isZero(st.PeakTrack1, sizeof st.PeakTrack1));
  EXPECT_TRUE(isZero(st.GradientTable, sizeof st.GradientTable));
  EXPECT_TRUE(isZero(st.FireTable, sizeof st.FireTable));
  EXPECT_TRUE(isZero(&st.PeakMeterControl, sizeof st.PeakMeterControl));

  c.site.attach(c.visu.get());
  c.visu->Initialize();
  c.visu->InitProperties();
  Visu& v = *c.visu;
  EXPECT_EQ(v.get_VisualizationType(), d_visu_type::Spectrum);
  EXPECT_EQ(v.get_RefreshType(), d_type_refresh::FrequencyRefresh);
  EXPECT_EQ(v.get_ColorDrawType(), d_type_drawcolor::Normal);
  EXPECT_EQ(v.get_GraficStyle(), d_Style::Custom);
  EXPECT_EQ(v.get_BackgroundType(), d_back_type::ColorBackground);
  EXPECT_EQ(v.get_BackgroundGradientType(), d_gra_type::VerticalGradient);
  EXPECT_EQ(v.get_Enabled(), host::True);
  EXPECT_EQ(v.get_PeaksON(), host::True);
  EXPECT_EQ(v.get_RefreshSpeed(), 25);
  EXPECT_EQ(v.get_PeaksFallOf(), 5);
  EXPECT_EQ(v.get_PeakColor(), 0xFFFFFFu);
  EXPECT_EQ(v.get_LineColor(), 0x0000FFu);
  EXPECT_EQ(v.get_BackColor(), 0x800000u);
  EXPECT_EQ(v.get_CustomColor1(), 0x00FF00u);
  EXPECT_EQ(v.get_CustomColor2(), 0x00FFFFu);
  EXPECT_EQ(v.get_CustomColor3(), 0x0080FFu);
  EXPECT_EQ(v.get_CustomColor4(), 0x0000FFu);
  EXPECT_EQ(v.get_GradientColor(), 0x0000FFu);
  ASSERT_NE(v.get_BackgroundPicture(), nullptr);  // an empty picture, not no picture
  EXPECT_TRUE(v.get_BackgroundPicture()->isEmpty());
  EXPECT_TRUE(c.site.notifications().empty());
}

TEST_F(FrameCycle, TimersStartWithTheirDesignIntervals) {
  c.start();
  EXPECT_EQ(c.site.timer("Timer1")->interval(), 20);
  EXPECT_EQ(c.site.timer("Timer2")->interval(), 1000);
  EXPECT_EQ(c.site.timer("Timer3")->interval(), 25);
}

TEST_F(FrameCycle, ReportsTheFramesOfEverySecond) {
  c.start();
  c.clock.advance(3000);
  // The report at 1000 ms comes before the frame due at the same moment.
  EXPECT_EQ(c.site.framesPerSecond(), (std::vector<std::int32_t>{39, 40, 40}));
  c.visu->put_RefreshSpeed(10);
  c.clock.advance(2000);
  EXPECT_EQ(c.site.framesPerSecond(), (std::vector<std::int32_t>{39, 40, 40, 100, 100}));
}

TEST_F(FrameCycle, NoFramesOrReportsWhileDisabled_AndTheFirstReportAfterCountsOnlyNewFrames) {
  c.start();
  c.visu->put_Enabled(host::False);
  EXPECT_FALSE(c.site.timer("Timer1")->isEnabled());
  EXPECT_FALSE(c.site.timer("Timer3")->isEnabled());
  EXPECT_TRUE(c.site.timer("Timer2")->isEnabled());
  c.site.show();  // switches the timers on, but the frames still do nothing
  c.clock.advance(2500);
  EXPECT_TRUE(c.site.framesPerSecond().empty());
  EXPECT_EQ(s().FrameCount, 0);
  c.visu->put_Enabled(host::True);  // at 2500: the next report at 3000 sees 19 frames
  c.clock.advance(500);
  EXPECT_EQ(c.site.framesPerSecond(), (std::vector<std::int32_t>{19}));
}

TEST_F(FrameCycle, HiddenControlsReportZeroEverySecond) {
  c.start();
  c.clock.advance(990);
  c.site.hide();
  c.clock.advance(3010);
  EXPECT_EQ(c.site.framesPerSecond(), (std::vector<std::int32_t>{39, 0, 0, 0}));
  c.site.show();
  c.clock.advance(2000);
  EXPECT_EQ(c.site.framesPerSecond().back(), 40);
}

TEST_F(FrameCycle, UnknownTypesFillTheBandsAndCountTheFrameButDrawNothing) {
  c.start();
  auto& pic = static_cast<RecordingSurface&>(c.visu->picMainSurface());
  for (std::int32_t type : {0, 10}) {
    c.visu->put_VisualizationType(d_visu_type{type});
    pic.clearCalls();
    c.clock.advance(2000);
    EXPECT_TRUE(pic.calls().empty());
    EXPECT_EQ(s().BandLevels[1], 2.0);  // the band rule at level 0
    EXPECT_EQ(c.site.framesPerSecond().back(), 40);
  }
}

TEST_F(FrameCycle, RefreshTypesOtherThanTheBandRuleCopyTheLevel) {
  c.start();
  c.device->setReading(12288);  // 37.50114...
  for (std::int32_t type : {0, 2, 3}) {
    c.visu->put_RefreshType(d_type_refresh{type});
    c.clock.advance(100);
    for (int k = 1; k <= VisuState::kBands; ++k) ASSERT_EQ(s().BandLevels[k], 12288 / 327.67);
  }
  c.visu->put_RefreshType(d_type_refresh::FrequencyRefresh);
  c.clock.advance(100);
  EXPECT_NE(s().BandLevels[2], s().BandLevels[1]);
}

TEST_F(FrameCycle, LayoutSnapsToTheMinimumAndScalesBothSurfaces) {
  c.start(500, 100);
  EXPECT_EQ(c.site.extentWidth(), 1000);
  EXPECT_EQ(c.site.extentHeight(), 250);
  for (host::Surface* surface : {&c.visu->picMainSurface(), &c.visu->picBackSurface()}) {
    EXPECT_EQ(surface->width(), 1000);
    EXPECT_EQ(surface->height(), 250);
    EXPECT_EQ(surface->scaleWidth(), 200.0f);
    EXPECT_EQ(surface->scaleHeight(), 100.0f);
  }
  EXPECT_EQ(s().BandWidth, 2.0f);

  c.site.setExtent(6000, 3000);
  EXPECT_EQ(c.visu->picMainSurface().width(), 6000);
  EXPECT_EQ(c.visu->picMainSurface().scaleWidth(), 200.0f);
  EXPECT_EQ(s().BandWidth, 2.0f);

  auto& pic = static_cast<RecordingSurface&>(c.visu->picMainSurface());
  using Op = RecordingSurface::Op;
  pic.clearCalls();
  c.site.setExtent(2000, 1000);
  std::vector<RecordingSurface::Call> expected = {
      RecordingSurface::call(Op::Move, 0, 0, 2000, 1000),
      RecordingSurface::call(Op::SetScaleHeight, 100),
      RecordingSurface::call(Op::SetScaleWidth, 200),
  };
  ASSERT_GE(pic.calls().size(), expected.size());
  EXPECT_EQ(std::vector(pic.calls().begin(), pic.calls().begin() + 3), expected);
}

TEST_F(FrameCycle, RefreshSpeedSetterAndReadingSetTheFrameInterval) {
  c.start();
  auto* frameTimer = c.site.timer("Timer3");
  c.visu->put_RefreshSpeed(40);
  EXPECT_EQ(frameTimer->interval(), 40);
  for (std::int32_t refused : {0, -5}) {
    c.visu->put_RefreshSpeed(refused);
    EXPECT_EQ(c.visu->get_RefreshSpeed(), 40);
    EXPECT_EQ(frameTimer->interval(), 40);
  }
  c.visu->put_RefreshSpeed(1);
  EXPECT_EQ(frameTimer->interval(), 1);
  EXPECT_EQ(c.site.notifications(), (std::vector<std::string>{"RefreshSpeed", "RefreshSpeed"}));

  HeadlessControl read;
  read.site.setPrintMessages(false);
  read.visu = std::make_unique<Visu>(read.site);
  read.visu->Initialize();
  read.site.timer("Timer1")->setEnabled(false);
  host::MemoryPropertyBag bag{{"refreshspeed", std::int32_t{60}}, {"enabled", std::int32_t{0}}};
  read.visu->ReadProperties(bag);
  EXPECT_EQ(read.site.timer("Timer3")->interval(), 60);
  EXPECT_FALSE(read.site.timer("Timer1")->isEnabled());  // reading leaves the switches alone
  EXPECT_EQ(read.visu->get_Enabled(), host::False);
}

TEST_F(FrameCycle, ClicksRaiseTheirEventsWhateverEnabledIs) {
  c.start();
  c.visu->put_Enabled(host::False);
  c.visu->Click();
  c.visu->DoubleClick();
  EXPECT_EQ(c.site.eventIds(), (std::vector<int>{kDispidClick, kDispidDoubleClick}));
}

TEST_F(FrameCycle, NoTickRunsAfterTerminate) {
  c.start();
  c.clock.advance(100);
  c.visu->Terminate();
  auto polls = c.site.timer("Timer1")->ticks();
  auto frames = c.site.timer("Timer3")->ticks();
  c.clock.advance(3000);
  EXPECT_EQ(c.site.timer("Timer1")->ticks(), polls);
  EXPECT_EQ(c.site.timer("Timer3")->ticks(), frames);
  EXPECT_TRUE(c.site.framesPerSecond().empty());
}

TEST_F(FrameCycle, EveryFrameLetsTheHostProcessPendingEvents) {
  c.start();
  auto before = c.clock.processEventsCalls();
  c.clock.advance(250);
  EXPECT_EQ(c.clock.processEventsCalls() - before, 10);
}

// Band k is k plus the polls it has heard, so a test sees which frame used which poll.
class CountingBandSource : public BandSource {
 public:
  void poll() override { ++polls; }
  void fillBands(double (&bandLevels)[VisuState::kBands + 1]) override {
    ++fills;
    for (int k = 1; k <= VisuState::kBands; ++k) bandLevels[k] = k + polls;
  }
  int polls = 0, fills = 0;
};

TEST_F(FrameCycle, ABandSourceTakesTheBandRulesPlaceAndHearsEveryPoll) {
  c.start();
  CountingBandSource source;
  c.visu->setBandSource(&source);
  c.clock.advance(90);  // polls at 20, 40, 60 and 80 ms, frames at 25, 50 and 75 ms
  EXPECT_EQ(source.polls, 4);
  EXPECT_EQ(source.fills, 3);
  for (int k = 1; k <= VisuState::kBands; ++k) ASSERT_EQ(s().BandLevels[k], k + 3);

  // The level's own refresh type still copies the level; the polls go on.
  c.device->setReading(12288);
  c.visu->put_RefreshType(d_type_refresh::WaveVolumeRefresh);
  c.clock.advance(100);
  EXPECT_EQ(source.fills, 3);
  EXPECT_EQ(source.polls, 9);
  EXPECT_EQ(s().BandLevels[7], 12288 / 327.67);

  // Disabled, neither polls nor frames reach it.
  c.visu->put_RefreshType(d_type_refresh::FrequencyRefresh);
  c.visu->put_Enabled(host::False);
  c.clock.advance(100);
  EXPECT_EQ(source.polls, 9);
  EXPECT_EQ(source.fills, 3);

  // Without it, the band rule again.
  c.visu->put_Enabled(host::True);
  c.visu->setBandSource(nullptr);
  c.device->setReading(0);
  c.clock.advance(100);
  EXPECT_EQ(source.polls, 9);
  EXPECT_EQ(s().BandLevels[3], 66.0);  // the band rule at level 0
}

TEST_F(FrameCycle, TheBandRuleFillsEveryBandAgainAfterOtherFillsAtTheSameLevel) {
  c.start();
  c.device->setReading(12288);
  c.clock.advance(100);
  double ruled[VisuState::kBands + 1];
  bands::FillFrequencyBands(s().WaveLevel, ruled);
  CountingBandSource source;
  for (int round = 0; round < 2; ++round) {
    // The level stays; a band source, then the level's own refresh type, wrote the bands.
    if (round == 0)
      c.visu->setBandSource(&source);
    else
      c.visu->put_RefreshType(d_type_refresh::WaveVolumeRefresh);
    c.clock.advance(100);
    ASSERT_NE(s().BandLevels[2], ruled[2]);
    c.visu->setBandSource(nullptr);
    c.visu->put_RefreshType(d_type_refresh::FrequencyRefresh);
    c.clock.advance(25);
    for (int k = 1; k <= VisuState::kBands; ++k)
      ASSERT_EQ(s().BandLevels[k], ruled[k]) << "round " << round << ", band " << k;
  }
}

TEST_F(FrameCycle, FramesAndPollsAllocateNothing) {
  c.start();
  static_cast<RecordingSurface&>(c.visu->picMainSurface()).setRecording(false);
  c.device->setReading(0);  // level 0: the most additions
  c.clock.advance(1005);
  std::uint64_t allocations = 0;
  for (int second = 0; second < 10; ++second) {
    // Between two rate reports: only polls and frames run.
    std::uint64_t before = testing_support::allocationCount();
    c.clock.advance(990);
    allocations += testing_support::allocationCount() - before;
    c.clock.advance(10);
  }
  EXPECT_GE(frames(), 400);
  EXPECT_EQ(allocations, 0u);
}

}  // namespace
