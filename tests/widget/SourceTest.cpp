// SPDX-License-Identifier: MIT
// The widget's source: its spelling as a property, samples the host pushes, and the playback of
// the very program that embeds the widget beside a louder one, on a private sound server.
#include <gtest/gtest.h>
#include <pulse/simple.h>

#include <QSignalSpy>
#include <QTimer>
#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>

#include "tests/integration/PulseServer.h"
#include "tests/qt/QtTesting.h"
#include "visualization/VisuWidget.h"

namespace {

using testing_pulse::PulseServer;
using visualization::VisuWidget;
namespace vz = visualization;

// A widget whose every bar stands as high as the level, nothing above them: the height of the
// highest drawn pixel, as a fraction of the frame, is the level shown.
void showLevelAsBars(VisuWidget& widget) {
  widget.resize(200, 100);
  ASSERT_TRUE(widget.setVisualizationType(vz::VisualizationType::Bar));
  ASSERT_TRUE(widget.setRefreshType(vz::RefreshType::WaveVolumeRefresh));
  ASSERT_TRUE(widget.setPeaksON(false));
  ASSERT_TRUE(widget.setBackColor(Qt::black));
  widget.show();
}

double levelShown(const VisuWidget& widget) {
  const QImage frame = widget.frame();
  for (int y = 0; y < frame.height(); ++y)
    for (int x = 0; x < frame.width(); ++x)
      if ((frame.pixel(x, y) & 0xFFFFFFu) != 0) return 1.0 - double(y) / frame.height();
  return 0.0;
}

TEST(VisuWidgetSource, IsOneSpellingSignalledWhenItChangesAndRefusedWhenItIsNone) {
  VisuWidget widget;
  EXPECT_EQ(widget.source(), "");
  QSignalSpy source(&widget, &VisuWidget::sourceChanged);
  QSignalSpy sink(&widget, &VisuWidget::sinkChanged);
  QSignalSpy errors(&widget, &VisuWidget::errorOccurred);
  ASSERT_TRUE(widget.setRefreshSpeed(33));

  EXPECT_TRUE(widget.setSource("output:other"));
  EXPECT_EQ(widget.sink(), "other");  // the output's name, as setSink takes it
  EXPECT_EQ(source.size(), 1);
  EXPECT_EQ(sink.size(), 1);
  EXPECT_EQ(widget.refreshSpeed(), 33);  // a new control, the same properties
  EXPECT_TRUE(widget.setSource("app:player"));
  EXPECT_EQ(widget.sink(), "");
  EXPECT_EQ(source.size(), 2);
  EXPECT_EQ(sink.size(), 2);
  EXPECT_TRUE(widget.setSource("app:player"));  // the same: nothing made anew, nothing said
  EXPECT_EQ(source.size(), 2);

  errors.clear();
  EXPECT_FALSE(widget.setSource("speaker"));
  EXPECT_EQ(widget.source(), "app:player");
  EXPECT_EQ(source.size(), 2);
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors[0][0].toString().startsWith("The source \"speaker\" is not one of output"))
      << errors[0][0].toString().toStdString();
  // Through Qt's property system, as QML and Designer set it.
  EXPECT_TRUE(widget.setProperty("source", QStringLiteral("input")));
  EXPECT_EQ(widget.property("source").toString(), "input");

  EXPECT_EQ(widget.latency(), "off");
  QSignalSpy latency(&widget, &VisuWidget::latencyChanged);
  EXPECT_TRUE(widget.setLatency("200"));
  EXPECT_EQ(latency.size(), 1);
  EXPECT_FALSE(widget.setLatency("soon"));
  EXPECT_EQ(widget.latency(), "200");
  EXPECT_EQ(errors.last()[0].toString(),
            "The latency \"soon\" is not off, auto or a whole number of milliseconds from 0 to "
            "2000.");
  EXPECT_EQ(widget.source(), "input");  // a new control, the same source
}

TEST(VisuWidgetSource, PushedSamplesAreTheLevelAndSilenceWhenNoneCome) {
  VisuWidget widget;
  ASSERT_TRUE(widget.setSource("pushed"));
  showLevelAsBars(widget);
  std::vector<float> loud(960, 0.0f);
  for (std::size_t i = 0; i < loud.size(); ++i)
    loud[i] = float(0.8 * std::sin(2 * std::numbers::pi * 440.0 * double(i / 2) / 48000));
  QTimer decoder;
  QObject::connect(&decoder, &QTimer::timeout,
                   [&] { widget.pushSamples(loud.data(), loud.size(), 2, 48000); });
  decoder.start(10);
  EXPECT_TRUE(qttest::waitUntil([&] { return std::abs(levelShown(widget) - 0.8) < 0.05; }))
      << levelShown(widget);
  decoder.stop();
  EXPECT_TRUE(qttest::waitUntil([&] { return levelShown(widget) < 0.05; })) << levelShown(widget);

  QSignalSpy errors(&widget, &VisuWidget::errorOccurred);
  const std::vector<qint16> some = {1000, -1000};
  EXPECT_FALSE(widget.pushSamples(some.data(), some.size(), 0, 48000));
  EXPECT_FALSE(widget.pushSamples(loud.data(), loud.size(), 2, 0));
  ASSERT_EQ(errors.size(), 2);
  EXPECT_EQ(errors[0][0].toString(), "Pushed samples need 1 to 32 channels, not 0.");
  EXPECT_TRUE(widget.pushSamples(some.data(), some.size(), 2, 48000));

  ASSERT_TRUE(widget.setSource(""));
  EXPECT_FALSE(widget.pushSamples(some.data(), some.size(), 2, 48000));
  EXPECT_TRUE(errors.last()[0].toString().contains("set the source \"pushed\""));
}

// Plays a 440 Hz sine at `amplitude` through the server from this very process, until stopped.
class OwnTone {
 public:
  OwnTone(const std::string& server, double amplitude) {
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, 48000, 2};
    int error = 0;
    simple_ = pa_simple_new(server.c_str(), "own tone", PA_STREAM_PLAYBACK, nullptr, "tone", &spec,
                            nullptr, nullptr, &error);
    if (!simple_) return;
    player_ = std::thread([this, amplitude] {
      std::vector<float> block(2 * 480);
      for (long frame = 0; !stop_; frame += 480) {
        for (std::size_t i = 0; i < 480; ++i)
          block[2 * i] = block[2 * i + 1] = float(
              amplitude * std::sin(2 * std::numbers::pi * 440.0 * double(frame + long(i)) / 48000));
        int error = 0;
        if (pa_simple_write(simple_, block.data(), block.size() * sizeof(float), &error) < 0)
          return;
      }
    });
  }
  ~OwnTone() {
    stop_ = true;
    if (player_.joinable()) player_.join();
    if (simple_) pa_simple_free(simple_);
  }
  bool playing() const { return simple_ != nullptr; }

 private:
  pa_simple* simple_ = nullptr;
  std::atomic<bool> stop_{false};
  std::thread player_;
};

TEST(VisuWidgetSource, SelfShowsThisProgramsPlaybackAndNotALouderOneBesideIt) {
  PulseServer server;
  ASSERT_EQ(server.start(), "");
  const QByteArray before = qgetenv("PULSE_SERVER");
  qputenv("PULSE_SERVER", QByteArray::fromStdString(server.address()));
  testing_pulse::Child loud = server.play(0.9, 30, "", "someone-else");
  OwnTone own(server.address(), 0.3);
  ASSERT_TRUE(own.playing());

  VisuWidget widget;
  widget.setSource("self");
  showLevelAsBars(widget);
  EXPECT_TRUE(qttest::waitUntil([&] { return std::abs(levelShown(widget) - 0.3) < 0.05; }))
      << levelShown(widget);
  // Never the louder tone beside it, over a second of frames.
  double highest = 0;
  qttest::waitUntil(
      [&] {
        highest = std::max(highest, levelShown(widget));
        return false;
      },
      1000);
  EXPECT_LT(highest, 0.4);
  qputenv("PULSE_SERVER", before);
}

}  // namespace
