// SPDX-License-Identifier: MIT
// The live level of what an output plays, on every kind of server the machine has: its loudest
// channel, on the meter's scale, whatever the channels do; and a meter on a named output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "platform/mixer/PulseMixerDevice.h"
#include "tests/integration/LiveMeter.h"
#include "tests/integration/OnEachServer.h"
#include "tests/integration/PulseServer.h"

namespace testing_pulse {
namespace {

class LiveLevel : public OnEachServer {
 protected:
  void SetUp() override {
    OnEachServer::SetUp();
    if (IsSkipped()) return;
    const ServerKind kind = GetParam();
    server.emplace(PulseServer::Options{.kind = kind});
    // Started here, so a machine without the server fails with what is missing.
    ASSERT_EQ(server->start(), "");
    ASSERT_EQ(server->pactl({"load-module", "module-null-sink", "sink_name=six", "channels=6",
                             "channel_map=surround-51"}),
              0);
  }
  std::shared_ptr<mixer::PulseMixerDevice> device(std::string sink = "") const {
    return mixer::createPulseMixerDevice({.server = server->address(), .sink = std::move(sink)});
  }

  std::optional<PulseServer> server;
};

std::string rowName(std::string text) {
  std::replace(text.begin(), text.end(), ' ', '_');
  return text;
}

TEST_P(LiveLevel, IsTheLoudestChannelOfWhatTheOutputPlays) {
  struct Row {
    const char* name;
    const char* sink;
    std::vector<double> amplitudes;  // of a 440 Hz sine, one per channel
    double expected;                 // the level, as a fraction of full scale
  };
  const Row rows[] = {
      {"identical channels", "vsink", {0.5, 0.5}, 0.5},
      {"left only", "vsink", {0.5, 0.0}, 0.5},
      {"right only", "vsink", {0.0, 0.5}, 0.5},
      {"antiphase", "vsink", {0.5, -0.5}, 0.5},
      {"louder right", "vsink", {0.25, 0.9}, 0.9},
      {"full scale", "vsink", {1.0, 1.0}, 1.0},
      {"silence", "vsink", {0.0, 0.0}, 0.0},
      {"5.1 centre only", "six", {0, 0, 0, 0, 0.7, 0}, 0.7},
      {"5.1 rear right only", "six", {0, 0, 0, 0.5, 0, 0}, 0.5},
      {"5.1 low frequencies only", "six", {0, 0, 0, 0, 0, 0.25}, 0.25},
  };
  // Open before any tone: the null sink renders ahead in large blocks while nothing asks for
  // a short latency, and a meter that joins late hears nothing for a while.
  mixer::ScopedMixerDevice stereo(0, device());
  mixer::ScopedMixerDevice surround(1, device("six"));
  MeterHandle onDefault(0), onSix(1);
  ASSERT_TRUE(onDefault.findMeter());
  ASSERT_TRUE(onSix.findMeter());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MeterHandle& meter = std::string(row.sink) == "six" ? onSix : onDefault;
    Pacer pacer;
    std::int32_t value = -1;
    auto read = [&] {
      pacer.wait();
      value = -1;
      return meter.read(value) == MMSYSERR_NOERROR;
    };
    // Quiet first, so nothing of the row before counts.
    ASSERT_TRUE(within(5s, [&] { return read() && value == 0; })) << value;
    Child tone = server->play(row.amplitudes, 10, row.sink);
    const double expected = row.expected * kFullScale;
    auto close = [&](std::int32_t v) { return std::abs(v - expected) <= 0.01 * expected; };
    if (row.expected > 0)
      ASSERT_TRUE(within(10s, [&] { return read() && close(value); })) << value;
    else  // the stream has reached the sink and plays
      ASSERT_TRUE(within(10s, [&] {
        pacer.wait();
        return server->listShort("sink-inputs").size() == 1;
      }));
    std::vector<std::int32_t> window;
    for (int i = 0; i < 15; ++i) {
      ASSERT_TRUE(read());
      window.push_back(value);
    }
    std::sort(window.begin(), window.end());
    const std::int32_t median = window[window.size() / 2];
    std::printf("%s, %s: median %d, highest %d of %.0f\n", kindName(GetParam()), row.name, median,
                window.back(), expected);
    RecordProperty(rowName(row.name), median);
    // The median, so one late value on a busy machine does not decide; nothing above the
    // loudest channel, so a meter that adds channels up shows.
    if (row.expected > 0)
      EXPECT_TRUE(close(median)) << median;
    else
      EXPECT_EQ(median, 0);
    EXPECT_LE(window.back(), std::max(1.01 * expected, 0.0)) << window.back();
  }
}

TEST_P(LiveLevel, ANamedOutputIsMeteredWhateverTheDefault) {
  mixer::ScopedMixerDevice named(0, device("six"));
  MeterHandle meter;
  ASSERT_TRUE(meter.findMeter());
  Pacer pacer;
  std::int32_t value = 0;
  Child other = server->play(0.9, 10, "vsink");  // the default output, not metered
  Child tone = server->play({0, 0, 0, 0, 0.5, 0}, 10, "six");
  EXPECT_TRUE(meter.awaitNear(0.5, 10s, value)) << value;
  for (int i = 0; i < 10; ++i) {
    pacer.wait();
    ASSERT_EQ(meter.read(value), MMSYSERR_NOERROR);
    EXPECT_LT(value, 0.6 * kFullScale);
  }
}

TEST_P(LiveLevel, AMissingOutputIsSaidAndMeteredOnceItAppears) {
  const auto named = device("later");
  mixer::ScopedMixerDevice installed(0, named);
  MeterHandle meter;
  ASSERT_EQ(meter.opened(), MMSYSERR_NOERROR);
  ASSERT_TRUE(meter.findMeter());
  Pacer pacer;
  std::int32_t value = -1;
  EXPECT_TRUE(within(5s, [&] {
    pacer.wait();
    return meter.read(value) == MMSYSERR_NOERROR && value == 0 &&
           named->problem() == "the sound server has no output named \"later\"";
  })) << named->problem();
  ASSERT_EQ(server->pactl({"load-module", "module-null-sink", "sink_name=later"}), 0);
  Child tone = server->play(0.5, 10, "later");
  EXPECT_TRUE(meter.awaitNear(0.5, 10s, value)) << value;
  EXPECT_EQ(named->problem(), "");
}

VISU_ON_EACH_SERVER(LiveLevel);

}  // namespace
}  // namespace testing_pulse
