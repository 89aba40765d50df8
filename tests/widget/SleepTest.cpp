// SPDX-License-Identifier: MIT
// Asleep while nothing plays: the widget's control stops once its source plays nothing, draws
// nothing and reports no frame rate while it sleeps, and wakes on the server's event of a
// stream that starts, or on the next push of a pushed source; on each kind of server.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QSignalSpy>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/integration/OnEachServer.h"
#include "tests/integration/PulseServer.h"
#include "tests/qt/QtTesting.h"
#include "visualization/VisuWidget.h"

namespace {

using testing_pulse::PulseServer;
using testing_pulse::ServerKind;
using visualization::VisuWidget;
using Clock = std::chrono::steady_clock;

// How often this very thread gave up the processor of its own accord: each wakeup of its
// event loop counts one.
long voluntarySwitches() {
  std::ifstream status("/proc/thread-self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
  return -1;
}

// What a sleeping widget does over `ms`: frames drawn, frame-rate reports, wakeups of the
// thread and whether the picture changed.
struct Stretch {
  qsizetype frames = 0, reports = 0;
  long wakeups = 0;
  bool pictureKept = false;
};
Stretch watchFor(VisuWidget& widget, int ms) {
  QSignalSpy frames(&widget, &VisuWidget::frameDrawn);
  QSignalSpy reports(&widget, &VisuWidget::framesPerSecond);
  const QImage before = widget.frame();
  const long switches = voluntarySwitches();
  // Not QTest's wait, which wakes every few milliseconds to look: one timer ends the stretch.
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
  return {frames.size(), reports.size(), voluntarySwitches() - switches, widget.frame() == before};
}

TEST(VisuWidgetSleep, IsOnByDefaultAndOffRunsTheControlAsAlways) {
  VisuWidget widget;
  EXPECT_TRUE(widget.sleepWhenIdle());
  EXPECT_TRUE(widget.property("sleepWhenIdle").toBool());
  QSignalSpy changed(&widget, &VisuWidget::sleepWhenIdleChanged);
  EXPECT_TRUE(widget.setProperty("sleepWhenIdle", false));
  EXPECT_FALSE(widget.sleepWhenIdle());
  widget.setSleepWhenIdle(false);  // the same: nothing said
  EXPECT_EQ(changed.size(), 1);
  // Off, a pushed source that gets nothing keeps drawing its frames.
  ASSERT_TRUE(widget.setSource("pushed"));
  widget.resize(120, 60);
  widget.show();
  QSignalSpy frames(&widget, &VisuWidget::frameDrawn);
  EXPECT_TRUE(qttest::waitUntil([&] { return frames.size() >= 300; }, 15000)) << frames.size();
  EXPECT_FALSE(widget.isAsleep());
  widget.setSleepWhenIdle(true);
  EXPECT_EQ(changed.size(), 2);
}

TEST(VisuWidgetSleep, APushedSourceSleepsFiveSecondsAfterItsLastPushAndWakesOnTheNext) {
  VisuWidget widget;
  ASSERT_TRUE(widget.setSource("pushed"));
  widget.resize(120, 60);
  widget.show();
  QSignalSpy asleep(&widget, &VisuWidget::asleepChanged);
  const std::vector<float> tone = {0.8f, -0.8f, 0.5f, -0.5f};
  ASSERT_TRUE(widget.pushSamples(tone.data(), qsizetype(tone.size()), 2, 48000));
  const auto pushed = Clock::now();
  // Said once the tick it fell asleep in is over.
  ASSERT_TRUE(qttest::waitUntil([&] { return asleep.size() == 1; }, 15000));
  EXPECT_TRUE(widget.isAsleep());
  EXPECT_GE(Clock::now() - pushed, std::chrono::milliseconds(4900));
  const Stretch still = watchFor(widget, 1500);
  EXPECT_EQ(still.frames, 0);
  EXPECT_EQ(still.reports, 0);
  EXPECT_TRUE(still.pictureKept);

  QSignalSpy frames(&widget, &VisuWidget::frameDrawn);
  ASSERT_TRUE(widget.pushSamples(tone.data(), qsizetype(tone.size()), 2, 48000));
  QSignalSpy reports(&widget, &VisuWidget::framesPerSecond);
  EXPECT_TRUE(qttest::waitUntil([&] { return !widget.isAsleep() && frames.size() > 0; }));
  EXPECT_EQ(asleep.size(), 2);
  // It fell asleep right after a report: the first one after the wake counts the frames of
  // one second, none from before the sleep (at 25 ms a frame, 40 or so).
  ASSERT_TRUE(qttest::waitUntil([&] { return reports.size() > 0; }));
  EXPECT_LE(reports[0][0].toInt(), 45);
  // Turned off while asleep, it wakes and stays awake.
  ASSERT_TRUE(qttest::waitUntil([&] { return widget.isAsleep(); }, 15000));
  widget.setSleepWhenIdle(false);
  EXPECT_FALSE(widget.isAsleep());
  frames.clear();
  EXPECT_TRUE(qttest::waitUntil([&] { return frames.size() >= 10; }));
}

class LiveSleep : public testing_pulse::OnEachServer {
 protected:
  void SetUp() override {
    OnEachServer::SetUp();
    if (IsSkipped()) return;
    // PipeWire suspends an idle output by itself, after a few seconds; PulseAudio with this
    // module, which its default configuration loads.
    PulseServer::Options options{.kind = GetParam()};
    if (GetParam() == ServerKind::PulseAudio)
      options.modules = {"module-suspend-on-idle timeout=1"};
    server.emplace(options);
    ASSERT_EQ(server->start(), "");
    before = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", QByteArray::fromStdString(server->address()));
  }
  void TearDown() override {
    if (server) qputenv("PULSE_SERVER", before);
  }
  std::optional<PulseServer> server;
  QByteArray before;
};

TEST_P(LiveSleep, SleepsWhileNothingPlaysAndWakesWhenAStreamStarts) {
  for (const char* source : {"", "app:sleeper"}) {
    SCOPED_TRACE(source);
    VisuWidget widget;
    ASSERT_TRUE(widget.setSource(source));
    widget.resize(120, 60);
    widget.show();
    ASSERT_TRUE(qttest::waitUntil([&] { return widget.isAsleep(); }));
    const Stretch still = watchFor(widget, 1500);
    EXPECT_EQ(still.frames, 0);
    EXPECT_EQ(still.reports, 0);
    EXPECT_TRUE(still.pictureKept);
    // An awake widget wakes 50 times a second for its polls alone.
    EXPECT_LE(still.wakeups, 5);
    std::printf("[ sleeping ] %s on %s: %ld wakeups of the GUI thread in 1.5 s\n",
                *source ? source : "default output", testing_pulse::kindName(GetParam()),
                still.wakeups);

    const QImage slept = widget.frame();
    bool changed = false;
    const auto connection = QObject::connect(&widget, &VisuWidget::frameDrawn,
                                             [&] { changed |= widget.frame() != slept; });
    const auto started = Clock::now();
    testing_pulse::Child tone = server->play(0.5, 20, "", "sleeper");
    ASSERT_TRUE(qttest::waitUntil([&] { return changed; }));
    const auto latency =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    QObject::disconnect(connection);
    std::printf("[ waking   ] %s on %s: first changed frame %lld ms after the player started\n",
                *source ? source : "default output", testing_pulse::kindName(GetParam()),
                static_cast<long long>(latency.count()));
    // From the start of a player process, which takes its own time to connect and play.
    EXPECT_LT(latency, std::chrono::milliseconds(3000));
    EXPECT_FALSE(widget.isAsleep());
    // Still awake while it plays, beyond the settling time.
    QSignalSpy frames(&widget, &VisuWidget::frameDrawn);
    qttest::waitUntil([] { return false; }, 2500);
    EXPECT_FALSE(widget.isAsleep());
    EXPECT_GT(frames.size(), 40);
    // Asleep again once the player is gone.
    tone.stop();
    EXPECT_TRUE(qttest::waitUntil([&] { return widget.isAsleep(); }));
  }
}

// The height of the tallest lit column of bars drawn as high as the level, as a fraction of the
// frame: the level the widget shows.
double levelShown(const QImage& frame) {
  const QImage rgb = frame.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < rgb.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    if (std::any_of(row, row + rgb.width(), [](QRgb p) { return (p & 0xFFFFFFu) != 0; }))
      return 1.0 - double(y) / rgb.height();
  }
  return 0.0;
}

TEST_P(LiveSleep, AsleepTheMeteredOutputSuspendsAndAPlayerWakesItToTheLevel) {
  VisuWidget widget;
  widget.resize(200, 100);
  ASSERT_TRUE(widget.setVisualizationType(visualization::VisualizationType::Bar));
  ASSERT_TRUE(widget.setRefreshType(visualization::RefreshType::WaveVolumeRefresh));
  ASSERT_TRUE(widget.setPeaksON(false));
  ASSERT_TRUE(widget.setBackColor(Qt::black));
  widget.show();
  auto showsHalf = [&] { return std::abs(levelShown(widget.frame()) - 0.5) < 0.05; };
  {
    // The output plays first, so that it is awake when the widget falls asleep.
    testing_pulse::Child tone = server->play(0.5, 1.5);
    EXPECT_TRUE(qttest::waitUntil(showsHalf, 10000)) << levelShown(widget.frame());
    ASSERT_TRUE(qttest::waitUntil([&] { return !tone.running(); }, 10000));
  }
  ASSERT_TRUE(qttest::waitUntil([&] { return widget.isAsleep(); }));
  // Its meter's stream is corked, and the output goes to sleep under it.
  const auto asleep = Clock::now();
  EXPECT_TRUE(qttest::waitUntil([&] { return server->sinkState("vsink") == "SUSPENDED"; }, 10000));
  std::printf(
      "[ sleeping ] %s: the output suspended %lld ms after the widget fell asleep\n",
      testing_pulse::kindName(GetParam()),
      static_cast<long long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asleep).count()));
  const PulseServer::RecordStreams streams = server->recordStreams();
  EXPECT_EQ(streams.corked, streams.all);
  ASSERT_TRUE(widget.isAsleep());

  testing_pulse::Child tone = server->play(0.5, 20);
  EXPECT_TRUE(qttest::waitUntil(showsHalf, 10000)) << levelShown(widget.frame());
  EXPECT_FALSE(widget.isAsleep());
  EXPECT_EQ(server->recordStreams().corked, 0);
}

using testing_pulse::kindName;
VISU_ON_EACH_SERVER(LiveSleep);

}  // namespace
