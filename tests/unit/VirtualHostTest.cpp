// SPDX-License-Identifier: MIT
#include "platform/host/VirtualHost.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using host::VirtualClock;

// Tests the virtual clock, whose time moves only when a test advances it, and the virtual site,
// which holds a control's extent and records what the control reports. Timers are created
// disabled, and their callbacks run inside advance() or processEvents(), so a test can compare
// exact tick times. TickLog stamps each tick with the clock's time at that moment, and ResizeProbe
// is a minimal control that answers a resize by resizing again.
struct TickLog {
  VirtualClock* clock;
  std::vector<std::string> entries;
  void add(const std::string& name) {
    entries.push_back(name + "@" + std::to_string(clock->now()));
  }
};

// Among ticks due together, the one scheduled earlier runs first, whatever the creation order. At
// 100, b was scheduled at 50, c at 75 and a at 80, so they run as b, c, a.
TEST(VirtualClock, TicksInDueTimeOrderWithTiesInSchedulingOrder) {
  VirtualClock clock;
  TickLog log{&clock, {}};
  auto a = clock.createTimer("a", 20, [&] { log.add("a"); });
  auto b = clock.createTimer("b", 50, [&] { log.add("b"); });
  auto c = clock.createTimer("c", 25, [&] { log.add("c"); });
  a->setEnabled(true);
  b->setEnabled(true);
  c->setEnabled(true);
  clock.advance(100);
  EXPECT_EQ(log.entries, (std::vector<std::string>{"a@20", "c@25", "a@40", "b@50", "c@50", "a@60",
                                                   "c@75", "a@80", "b@100", "c@100", "a@100"}));
  EXPECT_EQ(clock.now(), 100);
}

TEST(VirtualClock, DisabledAndNonPositiveIntervalsNeverTick) {
  VirtualClock clock;
  int ticks = 0;
  auto off = clock.createTimer("off", 10, [&] { ++ticks; });
  auto zero = clock.createTimer("zero", 0, [&] { ++ticks; });
  auto negative = clock.createTimer("negative", -5, [&] { ++ticks; });
  zero->setEnabled(true);
  negative->setEnabled(true);
  clock.advance(1000);
  EXPECT_EQ(ticks, 0);
  // step() reports false when no tick is scheduled: one timer was never enabled, and the other two
  // have no usable interval.
  EXPECT_FALSE(clock.step());
}

TEST(VirtualClock, IntervalChangeAndReEnableStartAFreshInterval) {
  VirtualClock clock;
  std::vector<std::int64_t> at;
  auto t = clock.createTimer("t", 100, [&] { at.push_back(clock.now()); });
  t->setEnabled(true);
  clock.advance(150);
  // The tick due at 200 is dropped and the next comes at 180. Had the repeated call at 165
  // restarted the count, it would come at 195 instead.
  t->setInterval(30);  // counts from 150
  clock.advance(15);
  t->setInterval(30);  // the interval it has: the count goes on
  clock.advance(55);   // to 220
  t->setEnabled(false);
  clock.advance(100);  // to 320, nothing
  // The tick that was due at 240 is gone for good; counting starts again at 320, which gives 350.
  t->setEnabled(true);
  t->setEnabled(true);  // already on: no restart
  clock.advance(30);
  EXPECT_EQ(at, (std::vector<std::int64_t>{100, 180, 210, 350}));
}

TEST(VirtualClock, ProcessEventsRunsDueTicksButNeverReentersTheRunningTick) {
  VirtualClock clock;
  std::vector<std::string> log;
  std::unique_ptr<VirtualClock::VirtualTimer> fast, slow;
  int depth = 0;
  fast = clock.createTimer("fast", 10, [&] {
    ++depth;
    // The depth is part of the entry, so a nested run of fast would show up as "fast2".
    log.push_back("fast" + std::to_string(depth));
    clock.processEvents();  // the other timer, due at the same moment, runs inside
    --depth;
  });
  slow = clock.createTimer("slow", 10, [&] {
    log.push_back("slow");
    clock.processEvents();  // fast is running: it must not run again here
  });
  fast->setEnabled(true);
  slow->setEnabled(true);
  clock.advance(20);
  // At 10, slow runs from inside fast, and the clock does not run it a second time for that
  // moment; the same happens at 20.
  EXPECT_EQ(log, (std::vector<std::string>{"fast1", "slow", "fast1", "slow"}));
  EXPECT_EQ(fast->ticks(), 2);
  EXPECT_EQ(slow->ticks(), 2);
}

TEST(VirtualClock, ATickMayDestroyItsOwnTimer) {
  VirtualClock clock;
  // Declared before the timer is created so that the callback can capture it and reset it. The
  // clock must not touch the timer after such a callback returns.
  std::unique_ptr<VirtualClock::VirtualTimer> t;
  int ticks = 0;
  t = clock.createTimer("t", 10, [&] {
    ++ticks;
    t.reset();
  });
  t->setEnabled(true);
  clock.advance(100);
  EXPECT_EQ(ticks, 1);
}

class ResizeProbe : public host::ControlEvents {
 public:
  explicit ResizeProbe(host::VirtualSite& site) : site_(site) {}
  void Initialize() override {}
  void InitProperties() override {}
  void ReadProperties(host::PropertyBag&) override {}
  void WriteProperties(host::PropertyBag&) override {}
  void Resize() override {
    seen.push_back({site_.extentWidth(), site_.extentHeight()});
    // The width test ends the recursion: the nested call sees 100 and sets nothing.
    if (site_.extentWidth() < 100) site_.setExtent(100, site_.extentHeight());
    // Read from the site again, so an outer call records the extent its nested call left behind.
    finished.push_back({site_.extentWidth(), site_.extentHeight()});
  }
  void Show() override {}
  void Hide() override {}
  void Terminate() override {}
  void Click() override {}
  void DoubleClick() override {}
  std::vector<std::pair<int, int>> seen, finished;

 private:
  host::VirtualSite& site_;
};

TEST(VirtualSite, SettingTheExtentInsideResizeRaisesANestedResizeAtOnce) {
  VirtualClock clock;
  host::VirtualSite site(clock);
  ResizeProbe probe(site);
  // Attached before place(), whose Resize the probe has to receive. Attaching raises none itself,
  // as the first size seen is 50 by 30.
  site.attach(&probe);
  site.place(50, 30);
  using P = std::vector<std::pair<int, int>>;
  EXPECT_EQ(probe.seen, (P{{50, 30}, {100, 30}}));
  EXPECT_EQ(probe.finished, (P{{100, 30}, {100, 30}}));  // the nested one finished first
  EXPECT_EQ(site.resizeCount(), 2);
}

TEST(VirtualSite, KeepsNotificationsEventsAndMessagesInOrder) {
  VirtualClock clock;
  host::VirtualSite site(clock);
  site.setPrintMessages(false);
  site.propertyChanged("Style");
  const host::Variant fps[] = {host::Variant(std::int32_t{40})};
  site.raiseEvent(3, fps);
  site.messageBox("Couldn't get waveout meter");
  site.propertyChanged("BackColor");
  // All kinds share one list, which keeps their relative order; the accessors below each pick out
  // one kind from it.
  ASSERT_EQ(site.records().size(), 4u);
  EXPECT_EQ(site.records()[0].kind, host::SiteRecord::Kind::PropertyChanged);
  EXPECT_EQ(site.records()[1].kind, host::SiteRecord::Kind::Event);
  EXPECT_EQ(site.records()[2].kind, host::SiteRecord::Kind::MessageBox);
  EXPECT_EQ(site.notifications(), (std::vector<std::string>{"Style", "BackColor"}));
  // The argument of event 3 is what framesPerSecond() collects.
  EXPECT_EQ(site.framesPerSecond(), (std::vector<std::int32_t>{40}));
  EXPECT_EQ(site.messages(), (std::vector<std::string>{"Couldn't get waveout meter"}));
}

}  // namespace
