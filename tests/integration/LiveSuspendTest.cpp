// SPDX-License-Identifier: MIT
// The meter and the output's sleep, on every kind of server the machine has: an output that
// plays nothing suspends while a control meters it, and the meter still follows the default
// output and hears what starts to play.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/mixer/PulseMixerDevice.h"
#include "platform/mixer/SampleWindow.h"
#include "tests/integration/LiveMeter.h"
#include "tests/integration/OnEachServer.h"
#include "tests/integration/PausableTone.h"
#include "tests/integration/PulseServer.h"

namespace testing_pulse {
namespace {

class LiveSuspend : public OnEachServer {
 protected:
  void SetUp() override {
    OnEachServer::SetUp();
    if (IsSkipped()) return;
    const ServerKind kind = GetParam();
    // PipeWire suspends an idle output by itself, after a few seconds; PulseAudio with this
    // module, which its default configuration loads.
    PulseServer::Options options{.kind = kind};
    if (kind == ServerKind::PulseAudio) options.modules = {"module-suspend-on-idle timeout=1"};
    server.emplace(options);
    ASSERT_EQ(server->start(), "");
  }
  // A device on the default output, or on the source spelt `source`; with the spectrum's
  // recording beside its meter when given a window.
  std::shared_ptr<mixer::PulseMixerDevice> device(
      const std::string& source = "", std::shared_ptr<mixer::SampleWindow> samples = {}) const {
    std::string error;
    const auto parsed = source.empty()
                            ? mixer::SoundSource{}
                            : mixer::parseSoundSource(source, error).value_or(mixer::SoundSource{});
    EXPECT_EQ(error, "");
    return mixer::createPulseMixerDevice(
        {.server = server->address(), .source = parsed, .samples = std::move(samples)});
  }
  // Polls the control until `sink` is suspended, for at most 10 s; whether it was.
  bool suspends(LiveControl& live, const std::string& sink) {
    int polls = 0;
    const auto start = Clock::now();
    const bool done = live.pollUntil(
        [&] { return ++polls % 10 == 0 && server->sinkState(sink) == "SUSPENDED"; }, 10s);
    std::printf(
        "%s: %s %s after %lld ms\n", kindName(GetParam()), sink.c_str(),
        done ? "suspended" : "still awake",
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()));
    return done;
  }
  // Polls until the control reads `amplitude` ten times in a row, for at most 10 s.
  static bool reads(LiveControl& live, double amplitude) {
    int inARow = 0;
    return live.pollUntil(
        [&] { return (inARow = near(live.state().MeterValue, amplitude) ? inARow + 1 : 0) == 10; },
        10s);
  }

  std::optional<PulseServer> server;
};

TEST_P(LiveSuspend, AnIdleOutputSuspendsUnderAnAwakeMeterAndWakesForAPlayer) {
  LiveControl live(device());
  ASSERT_NE(live.state().MixerHandle, nullptr);
  {
    Child tone = server->play(0.5, 1);
    ASSERT_TRUE(reads(live, 0.5));
  }
  EXPECT_TRUE(suspends(live, "vsink"));
  EXPECT_EQ(live.state().MeterValue, 0);
  Child tone = server->play(0.9, 10);
  EXPECT_TRUE(reads(live, 0.9));
  // Again, after the output's second sleep.
  tone.stop();
  EXPECT_TRUE(suspends(live, "vsink"));
  Child again = server->play(0.25, 10);
  EXPECT_TRUE(reads(live, 0.25));
}

TEST_P(LiveSuspend, FollowsTheDefaultOutputAsItSuspendsAndWakes) {
  ASSERT_EQ(server->pactl({"load-module", "module-null-sink", "sink_name=other"}), 0);
  ASSERT_EQ(server->pactl({"set-default-sink", "vsink"}), 0);
  LiveControl live(device());
  EXPECT_TRUE(suspends(live, "vsink"));
  for (const char* sink : {"other", "vsink", "other"}) {
    SCOPED_TRACE(sink);
    ASSERT_EQ(server->pactl({"set-default-sink", sink}), 0);
    EXPECT_TRUE(suspends(live, sink));
    // Into the new default by its name: on PipeWire the session manager takes a while to send
    // new streams to a new default, and this is about the meter, not that.
    Child tone = server->play(0.5, 10, sink);
    EXPECT_TRUE(reads(live, 0.5));
  }
}

TEST_P(LiveSuspend, AsleepTheMeterLetsTheOutputGoAndWakesToWhatPlaysNow) {
  const auto meterDevice = device();
  mixer::ScopedMixerDevice installed(0, meterDevice);
  MeterHandle meter;
  ASSERT_TRUE(meter.findMeter());
  std::int32_t value = -1;
  Child loud = server->play(0.9, 3);
  ASSERT_TRUE(meter.awaitNear(0.9, 10s, value)) << value;
  // Asleep while the tone still plays, as a host may be when it stops reading: the cork is on
  // the server when the call returns, though nothing reads the handle from here on.
  meterDevice->setAsleep(true);
  const PulseServer::RecordStreams streams = server->recordStreams();
  EXPECT_EQ(streams.all, 1);
  EXPECT_EQ(streams.corked, 1);
  ASSERT_TRUE(loud.wait(10s).has_value());
  EXPECT_TRUE(within(10s, [&] {
    std::this_thread::sleep_for(200ms);
    return server->sinkState("vsink") == "SUSPENDED";
  }));
  // Awake, the first reading is of now: nothing plays, and the loud tone that was still on its
  // way when the meter fell asleep is not heard.
  meterDevice->setAsleep(false);
  ASSERT_EQ(meter.read(value), MMSYSERR_NOERROR);
  EXPECT_EQ(value, 0);
  Child quiet = server->play(0.25, 10);
  EXPECT_TRUE(meter.awaitNear(0.25, 10s, value)) << value;
  // A handle opened while the device sleeps opens asleep, even when read, and wakes with the
  // others.
  quiet.stop();
  meterDevice->setAsleep(true);
  MeterHandle late;
  ASSERT_TRUE(late.findMeter());
  Pacer pacer;
  for (int i = 0; i < 50; ++i) {
    pacer.wait();
    ASSERT_EQ(late.read(value), MMSYSERR_NOERROR);
    EXPECT_EQ(value, 0);
  }
  const PulseServer::RecordStreams asleep = server->recordStreams();
  EXPECT_EQ(asleep.corked, asleep.all);
  meterDevice->setAsleep(false);
  Child again = server->play(0.5, 10);
  EXPECT_TRUE(late.awaitNear(0.5, 10s, value)) << value;
}

// The loudest of the samples that came into the window since it was read last; 0 for none.
float loudestNew(mixer::SampleWindow& samples) {
  float loudest = 0;
  samples.read([](bool, unsigned, unsigned) {},
               [&](const float* interleaved, std::size_t frames) {
                 for (std::size_t i = 0; i < 2 * frames; ++i)
                   loudest = std::max(loudest, std::abs(interleaved[i]));
               });
  return loudest;
}

TEST_P(LiveSuspend, APausedApplicationLetsTheOutputGoAndIsHeardAgainWhenItResumes) {
  // With the spectrum's recording beside the meter: it must let the output go as well.
  auto samples = std::make_shared<mixer::SampleWindow>(2048);
  samples->want(true);
  LiveControl live(device("app:pausable", samples));
  PausableTone tone(server->address(), "pausable", 0.5);
  ASSERT_TRUE(tone.started());
  ASSERT_TRUE(reads(live, 0.5));
  for (int pause = 1; pause <= 2; ++pause) {
    SCOPED_TRACE(pause);
    ASSERT_TRUE(tone.pause(true));
    EXPECT_TRUE(suspends(live, "vsink"));
    EXPECT_EQ(live.state().MeterValue, 0);
    // The meter's stream and the recording's. PipeWire lists a record stream that does not run
    // as corked; PulseAudio lets an output go under streams that keep listening, and there
    // they do.
    const PulseServer::RecordStreams streams = server->recordStreams();
    EXPECT_EQ(streams.all, 2);
    EXPECT_EQ(streams.corked, GetParam() == ServerKind::PipeWire ? 2 : 0);
    ASSERT_TRUE(tone.pause(false));
    EXPECT_TRUE(reads(live, 0.5));
    loudestNew(*samples);  // what came before the pause, if anything
    EXPECT_TRUE(live.pollUntil([&] { return std::abs(loudestNew(*samples) - 0.5f) < 0.01f; }, 5s));
  }
  // A meter that opens while the player is paused lets the output go as well.
  ASSERT_TRUE(tone.pause(true));
  LiveControl late(device("app:pausable"));
  EXPECT_TRUE(suspends(late, "vsink"));
  ASSERT_TRUE(tone.pause(false));
  EXPECT_TRUE(reads(late, 0.5));
}

VISU_ON_EACH_SERVER(LiveSuspend);

}  // namespace
}  // namespace testing_pulse
