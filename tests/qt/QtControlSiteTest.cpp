// SPDX-License-Identifier: MIT
// The Qt site on its own: timers, nested resize, event delivery, the message box, surfaces.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <string>

#include "platform/qt/OutsideEventProcessing.h"
#include "platform/qt/QtControlSite.h"
#include "tests/qt/QtTesting.h"

namespace {

using qthost::QtControlSite;
using qttest::waitUntil;

TEST(QtControlSite, ATimerNeverRunsInsideItsOwnTick) {
  QtControlSite site;
  int depth = 0, maxDepth = 0, ticksA = 0, ticksB = 0, ticksOfBInsideA = 0;
  bool onGuiThread = true;
  std::unique_ptr<host::Timer> a, b;
  a = site.createTimer("A", 1, [&] {
    ++ticksA;
    maxDepth = std::max(maxDepth, ++depth);
    // A restart makes a new Qt timer, which Qt's own guard would let run inside this tick.
    a->setInterval(1);
    const int before = ticksB;
    QElapsedTimer deadline;
    deadline.start();
    while (ticksB < before + 2 && deadline.elapsed() < qttest::kDeadlineMs) site.processEvents();
    ticksOfBInsideA += ticksB - before;
    --depth;
  });
  b = site.createTimer("B", 1, [&] {
    ++ticksB;
    onGuiThread = onGuiThread && QThread::currentThread() == qApp->thread();
  });
  a->setEnabled(true);
  b->setEnabled(true);
  ASSERT_TRUE(waitUntil([&] { return ticksA >= 5; }));
  EXPECT_EQ(maxDepth, 1);
  EXPECT_GE(ticksOfBInsideA, 10);  // other timers do run inside a tick that processes events
  EXPECT_TRUE(onGuiThread);
}

TEST(QtControlSite, TimersWithoutAPositiveIntervalOrDisabledNeverTick) {
  QtControlSite site;
  struct Case {
    const char* name;
    int interval;
    bool enabled;
    int ticks = 0;
    std::unique_ptr<host::Timer> timer;
  };
  Case cases[] = {
      {"zero", 0, true, 0, {}}, {"negative", -5, true, 0, {}}, {"disabled", 1, false, 0, {}}};
  for (Case& c : cases) {
    c.timer = site.createTimer(c.name, c.interval, [&c] { ++c.ticks; });
    c.timer->setEnabled(c.enabled);
  }
  int stoppedTicks = 0, witnessTicks = 0;
  auto stopped = site.createTimer("stopped", 1, [&] { ++stoppedTicks; });
  auto witness = site.createTimer("witness", 1, [&] { ++witnessTicks; });
  stopped->setEnabled(true);
  witness->setEnabled(true);
  ASSERT_TRUE(waitUntil([&] { return stoppedTicks > 0; }));
  stopped->setInterval(0);
  const int stoppedAt = stoppedTicks;

  ASSERT_TRUE(waitUntil([&] { return witnessTicks >= 30; }));
  for (const Case& c : cases) EXPECT_EQ(c.ticks, 0) << c.name;
  EXPECT_EQ(stoppedTicks, stoppedAt);
  EXPECT_TRUE(stopped->isEnabled());
  EXPECT_EQ(stopped->interval(), 0);
}

// A timer never fires early, so a lower bound holds on any machine: a timer restarted at 200 ms
// with 300 ms to go cannot tick 50 or 100 ms later, as it would if it kept its old count.
TEST(QtControlSite, ChangingTheIntervalOrEnablingAgainStartsAFreshInterval) {
  for (const bool reEnable : {false, true}) {
    SCOPED_TRACE(reEnable ? "enabled again" : "interval set");
    QtControlSite site;
    QElapsedTimer clock;
    qint64 restartedAt = -1, tickedAt = -1;
    auto timer = site.createTimer("T", reEnable ? 300 : 250, [&] {
      if (tickedAt < 0) tickedAt = clock.elapsed();
    });
    auto restarter = site.createTimer("R", 200, [&] {
      if (restartedAt >= 0) return;
      restartedAt = clock.elapsed();
      if (reEnable) {
        timer->setEnabled(false);
        timer->setEnabled(true);
      } else {
        timer->setInterval(300);
      }
    });
    clock.start();
    timer->setEnabled(true);
    restarter->setEnabled(true);
    ASSERT_TRUE(waitUntil([&] { return tickedAt >= 0; }));
    ASSERT_GE(restartedAt, 0);
    EXPECT_GE(tickedAt - restartedAt, 290);
  }
}

// Snaps like the control: a resize below the minimum sets the extent from inside Resize.
struct SnappingControl : host::ControlEvents {
  QtControlSite& site;
  QWidget* container;
  std::vector<std::string> log;
  SnappingControl(QtControlSite& s, QWidget* c) : site(s), container(c) {}

  std::string extent() const {
    return std::to_string(site.extentWidth()) + "x" + std::to_string(site.extentHeight()) + " " +
           std::to_string(container->width()) + "x" + std::to_string(container->height());
  }
  void Resize() override {
    log.push_back("begin " + extent());
    if (site.extentWidth() < 1000) site.setExtent(1000, site.extentHeight());
    if (site.extentHeight() < 250) site.setExtent(site.extentWidth(), 250);
    log.push_back("end " + extent());
  }
  void Initialize() override {}
  void InitProperties() override {}
  void ReadProperties(host::PropertyBag&) override {}
  void WriteProperties(host::PropertyBag&) override {}
  void Show() override {}
  void Hide() override {}
  void Terminate() override {}
  void Click() override {}
  void DoubleClick() override {}
};

TEST(QtControlSite, SetExtentResizesTheContainerAndRaisesTheNestedResizeBeforeItReturns) {
  for (const bool visible : {false, true}) {
    SCOPED_TRACE(visible ? "visible" : "hidden");
    QWidget container;
    if (visible) container.show();
    QtControlSite site(&container);
    ASSERT_EQ(site.twipsPerPixel(), 1440.0 / container.logicalDpiX());
    SnappingControl control(site, &container);
    site.attach(&control);
    site.setExtent(500, 100);
    auto px = [&](int w, int h) {
      return std::to_string(site.pixelsOf(w)) + "x" + std::to_string(site.pixelsOf(h));
    };
    const std::vector<std::string> expected = {
        "begin 500x100 " + px(500, 100),   "begin 1000x100 " + px(1000, 100),
        "begin 1000x250 " + px(1000, 250), "end 1000x250 " + px(1000, 250),
        "end 1000x250 " + px(1000, 250),   "end 1000x250 " + px(1000, 250)};
    EXPECT_EQ(control.log, expected);
  }
}

struct LoggingSink : host::EventSink {
  std::vector<std::string>& log;
  std::string name;
  QtControlSite* disconnectFrom = nullptr;
  LoggingSink(std::vector<std::string>& l, std::string n) : log(l), name(std::move(n)) {}
  void invoke(int dispid, std::span<const host::Variant> args) override {
    log.push_back(name + " " + std::to_string(dispid) + " " +
                  std::to_string(args.empty() ? -1 : args[0].asLong()));
    if (disconnectFrom) disconnectFrom->disconnect(this);
  }
};

TEST(QtControlSite, EventsReachEverySinkInOrderAndThenTheSignal) {
  QtControlSite site;
  std::vector<std::string> log;
  LoggingSink first(log, "first"), second(log, "second");
  first.disconnectFrom = &site;  // leaves while it handles its first event
  site.connect(&first);
  site.connect(&second);
  QObject::connect(
      &site, &QtControlSite::eventRaised, [&](int dispid, std::span<const host::Variant> args) {
        log.push_back("signal " + std::to_string(dispid) + " " + std::to_string(args.size()));
      });
  const host::Variant fps[] = {host::Variant(std::int32_t(42))};
  site.raiseEvent(3, fps);
  site.raiseEvent(1, {});
  EXPECT_EQ(log, (std::vector<std::string>{"first 3 42", "second 3 42", "signal 3 1", "second 1 -1",
                                           "signal 1 0"}));
}

TEST(QtControlSite, NotificationsAreKeptAndSignalled) {
  QtControlSite site;
  QStringList signalled;
  QObject::connect(&site, &QtControlSite::propertyNotified,
                   [&](const QString& key) { signalled << key; });
  site.propertyChanged("backcolor");
  site.propertyChanged("style");
  EXPECT_EQ(site.notifications(), (std::vector<std::string>{"backcolor", "style"}));
  EXPECT_EQ(signalled, (QStringList{"backcolor", "style"}));

  // A long-running host keeps only the latest keys, the newest last; every one is signalled.
  for (int i = 0; i < 10000; ++i) site.propertyChanged(std::to_string(i));
  EXPECT_LE(site.notifications().size(), QtControlSite::kKeptNotifications);
  EXPECT_GE(site.notifications().size(), QtControlSite::kKeptNotifications / 2);
  EXPECT_EQ(site.notifications().back(), "9999");
  EXPECT_EQ(signalled.size(), 10002);
}

// The real box: a watcher finds it among the modal widgets, reads it and presses OK.
TEST(QtControlSite, TheMessageBoxIsModalWithTheTextAnOkButtonAndNoTitleOfItsOwn) {
  QtControlSite site;
  int ticks = 0;
  auto timer = site.createTimer("Timer1", 1, [&] { ++ticks; });
  timer->setEnabled(true);
  ASSERT_TRUE(waitUntil([&] { return ticks > 0; }));

  QString text, title;
  QStringList buttons;  // their texts: the buttons go with the box
  int ticksWhileOpen = -1;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !text.isEmpty()) return;
    text = box->text();
    title = box->windowTitle();
    for (const QAbstractButton* button : box->buttons()) buttons << button->text().remove('&');
    const int ticksAtOpen = ticks;
    // Long enough for many ticks of a 1 ms timer, were they let through.
    QTimer::singleShot(100, box, [&, box, ticksAtOpen] {
      ticksWhileOpen = ticks - ticksAtOpen;
      box->button(QMessageBox::Ok)->click();
    });
  });
  watcher.start(5);
  site.messageBox("Couldn't open the mixer.");

  EXPECT_EQ(text, "Couldn't open the mixer.");
  EXPECT_EQ(title, QGuiApplication::applicationDisplayName());
  ASSERT_EQ(buttons.size(), 1);
  EXPECT_EQ(buttons[0], "OK");
  EXPECT_EQ(ticksWhileOpen, 0);
  const int ticksAfter = ticks;
  EXPECT_TRUE(waitUntil([&] { return ticks > ticksAfter; }));  // and they resume
}

// The visible surface announces what changed when a handler ends, with the rectangle of pixels
// that differ from what it presented; drawing that leaves the picture as it was announces
// nothing, so nothing is repainted.
TEST(QtControlSite, TheVisibleSurfaceAnnouncesOnlyThePixelsThatChanged) {
  QtControlSite site;
  std::vector<QRect> announced;
  QObject::connect(&site, &QtControlSite::visiblePixelsChanged,
                   [&](const QRect& changed) { announced.push_back(changed); });
  int drawn = 0;
  QObject::connect(&site, &QtControlSite::visibleSurfaceChanged, [&] { ++drawn; });
  auto hidden = site.createSurface("picBack", false);
  auto shown = site.createSurface("picMain", true);
  ASSERT_EQ(site.visibleSurface(), shown.get());
  int witnessTicks = 0;
  auto witness = site.createTimer("witness", 1, [&] { ++witnessTicks; });
  witness->setEnabled(true);
  auto idle = [&] {  // handlers have ended since
    const int until = witnessTicks + 3;
    return waitUntil([&] { return witnessTicks >= until; });
  };

  hidden->setSize(1500, 450);
  hidden->box(0, 0, 10, 10, 0xFF);
  ASSERT_TRUE(idle());
  EXPECT_TRUE(announced.empty());

  shown->setSize(1500, 450);  // 100 x 30 pixels
  ASSERT_TRUE(idle());
  ASSERT_EQ(announced.size(), 1u);
  EXPECT_EQ(announced.back(), QRect(0, 0, 100, 30));

  // Drawn and erased: the same picture.
  for (int i = 0; i < 30; ++i) shown->line(0, float(i), 50, float(i), 0xFF);
  shown->cls();
  const int drawnBefore = drawn;
  ASSERT_TRUE(idle());
  EXPECT_EQ(announced.size(), 1u);
  EXPECT_EQ(drawn, drawnBefore + 1);  // drawn on, once, though nothing changed

  // A frame that draws what the last one drew changes nothing either.
  shown->box(20, 5, 29, 9, 0xFF);
  ASSERT_TRUE(idle());
  ASSERT_EQ(announced.size(), 2u);
  EXPECT_TRUE(announced.back().contains(QRect(20, 5, 10, 5)));
  EXPECT_FALSE(announced.back().contains(QPoint(40, 5)));  // one 16-pixel tile wide at most
  shown->cls();
  shown->box(20, 5, 29, 9, 0xFF);
  ASSERT_TRUE(idle());
  EXPECT_EQ(announced.size(), 2u);

  shown->setBackColor(0xFF0000);
  ASSERT_TRUE(idle());
  ASSERT_EQ(announced.size(), 3u);
  EXPECT_EQ(announced.back(), QRect(0, 0, 100, 30));

  shown.reset();
  EXPECT_EQ(site.visibleSurface(), nullptr);
}

TEST(QtControlSite, TheClockReadsTheSteadyClockInNanoseconds) {
  QtControlSite site;
  using namespace std::chrono;
  const auto before = duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
  const std::uint64_t reading = site.clockReading();
  const auto after = duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
  EXPECT_GE(reading, std::uint64_t(before));
  EXPECT_LE(reading, std::uint64_t(after));
}

}  // namespace

namespace {

// Dialogs asked for from input that a frame's pending-event processing handles open after that
// processing, from the event loop; asked for anywhere else, at once.
TEST(QtControlSite, CallsAskedForDuringEventProcessingRunAfterIt) {
  qthost::QtControlSite site;
  std::vector<std::string> log;
  QObject context;
  auto gone = std::make_unique<QObject>();
  qthost::callOutsideEventProcessing(&context, [&] { log.push_back("at once"); });
  EXPECT_FALSE(qthost::insideEventProcessing());

  QTimer::singleShot(0, &context, [&] {
    log.push_back(qthost::insideEventProcessing() ? "handler inside" : "handler outside");
    qthost::callOutsideEventProcessing(&context, [&] {
      log.push_back(qthost::insideEventProcessing() ? "deferred inside" : "deferred outside");
    });
    qthost::callOutsideEventProcessing(gone.get(), [&] { log.push_back("context gone"); });
  });
  site.processEvents();
  log.push_back("processing returned");
  gone.reset();
  EXPECT_TRUE(qttest::waitUntil([&] { return log.size() >= 4; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(log, (std::vector<std::string>{"at once", "handler inside", "processing returned",
                                           "deferred outside"}));
}

}  // namespace
