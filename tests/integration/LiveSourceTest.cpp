// SPDX-License-Identifier: MIT
// Each kind of source on every kind of server: an output, an input, one application's streams
// beside a louder one, as they come and go; and the list of what there is to meter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "platform/mixer/PulseMixerDevice.h"
#include "tests/integration/LiveMeter.h"
#include "tests/integration/OnEachServer.h"
#include "tests/integration/PausableTone.h"
#include "tests/integration/PulseServer.h"

namespace testing_pulse {
namespace {

class LiveSource : public OnEachServer {
 protected:
  void SetUp() override {
    OnEachServer::SetUp();
    if (IsSkipped()) return;
    const ServerKind kind = GetParam();
    server.emplace(PulseServer::Options{.kind = kind});
    ASSERT_EQ(server->start(), "");
    ASSERT_EQ(server->pactl({"load-module", "module-null-sink", "sink_name=other"}), 0);
    // An input that is no output's monitor, fed what the default output plays.
    ASSERT_EQ(server->pactl({"load-module", "module-remap-source", "source_name=mic",
                             "master=vsink.monitor"}),
              0);
  }
  std::shared_ptr<mixer::PulseMixerDevice> device(const std::string& text) const {
    std::string error;
    const auto source = mixer::parseSoundSource(text, error);
    EXPECT_TRUE(source) << error;
    return mixer::createPulseMixerDevice(
        {.server = server->address(), .source = source.value_or(mixer::SoundSource{})});
  }
  // The median of 15 readings once the meter has heard something near `amplitude` (or, for
  // 0, once the tones play), and the highest of them.
  std::pair<std::int32_t, std::int32_t> settled(MeterHandle& meter, double amplitude) {
    Pacer pacer;
    std::int32_t value = 0;
    if (amplitude > 0)
      EXPECT_TRUE(meter.awaitNear(amplitude, 10s, value)) << value;
    else
      for (int i = 0; i < 50; ++i) pacer.wait(), meter.read(value);
    std::vector<std::int32_t> window;
    for (int i = 0; i < 15; ++i) {
      pacer.wait();
      EXPECT_EQ(meter.read(value), MMSYSERR_NOERROR);
      window.push_back(value);
    }
    std::sort(window.begin(), window.end());
    return {window[window.size() / 2], window.back()};
  }

  std::optional<PulseServer> server;
};

TEST_P(LiveSource, ReadsWhatTheSourceNamesAndNothingBesideIt) {
  struct Row {
    const char* source;
    double expected;  // of full scale
  };
  // A quiet tone from "quiet" on the default output, a loud one from "loud" on "other".
  Child quiet = server->play(0.25, 30, "vsink", "quiet");
  Child loud = server->play(0.9, 30, "other", "loud");
  ASSERT_EQ(server->pactl({"set-default-source", "other.monitor"}), 0);
  const std::string quietPid = "pid:" + std::to_string(quiet.pid());
  const Row rows[] = {
      {"", 0.25},
      {"output:other", 0.9},
      {"input", 0.9},  // the default input is the loud output's monitor
      {"input:vsink.monitor", 0.25},
      {"input:mic", 0.25},
      {"app:quiet", 0.25},
      {"app:loud", 0.9},
      {quietPid.c_str(), 0.25},
      {"app:nobody", 0.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.source);
    mixer::ScopedMixerDevice installed(0, device(row.source));
    MeterHandle meter;
    ASSERT_TRUE(meter.findMeter());
    const auto [median, highest] = settled(meter, row.expected);
    std::printf("%s, source \"%s\": median %d, highest %d of %.0f\n", kindName(GetParam()),
                row.source, median, highest, row.expected * kFullScale);
    if (row.expected > 0)
      EXPECT_TRUE(near(median, row.expected)) << median;
    else
      EXPECT_EQ(median, 0);
    EXPECT_LE(highest, std::max(1.02 * row.expected * kFullScale, 0.0)) << highest;
  }
}

TEST_P(LiveSource, FollowsAnApplicationsStreamsAsTheyComeAndGo) {
  const auto pulse = device("app:player");
  mixer::ScopedMixerDevice installed(0, pulse);
  MeterHandle meter;
  ASSERT_TRUE(meter.findMeter());
  Pacer pacer;
  std::int32_t value = -1;
  Child other = server->play(0.9, 30, "vsink", "someone-else");
  EXPECT_TRUE(within(5s,
                     [&] {
                       pacer.wait();
                       return meter.read(value) == MMSYSERR_NOERROR && value == 0 &&
                              pulse->problem() ==
                                  "no application named \"player\" plays on the sound server";
                     }))
      << value << " " << pulse->problem();
  // One track, its end, the next one on the other output: no reopening by hand.
  for (const auto& [sink, amplitude] : {std::pair{"vsink", 0.5}, std::pair{"other", 0.25}}) {
    SCOPED_TRACE(sink);
    Child track = server->play(amplitude, 2, sink, "player");
    EXPECT_TRUE(meter.awaitNear(amplitude, 10s, value)) << value;
    EXPECT_EQ(pulse->problem(), "");
    EXPECT_TRUE(within(10s, [&] {
      pacer.wait();
      return meter.read(value) == MMSYSERR_NOERROR && value == 0 && !track.running();
    })) << value;
  }
}

TEST_P(LiveSource, AnApplicationWithTwoStreamsReadsTheLouderOneInEveryPoll) {
  mixer::ScopedMixerDevice installed(0, device("app:duo"));
  MeterHandle meter;
  ASSERT_TRUE(meter.findMeter());
  // One application, two streams: the quiet one's values may come in a poll where the loud
  // one's do not.
  PausableTone quiet(server->address(), "duo", 0.25);
  PausableTone loud(server->address(), "duo", 0.5);
  ASSERT_TRUE(quiet.started());
  ASSERT_TRUE(loud.started());
  for (const char* stage : {"both playing", "after both paused and resumed in turn"}) {
    SCOPED_TRACE(stage);
    if (stage[0] == 'a') {
      for (PausableTone* tone : {&loud, &quiet}) {
        ASSERT_TRUE(tone->pause(true));
        std::this_thread::sleep_for(300ms);
      }
      for (PausableTone* tone : {&quiet, &loud}) {
        ASSERT_TRUE(tone->pause(false));
        std::this_thread::sleep_for(300ms);
      }
    }
    std::int32_t value = 0;
    ASSERT_TRUE(meter.awaitNear(0.5, 10s, value)) << value;
    constexpr int kPolls = 150;
    int loudPolls = 0, quietPolls = 0;
    Pacer pacer;
    for (int poll = 0; poll < kPolls; ++poll) {
      pacer.wait();
      ASSERT_EQ(meter.read(value), MMSYSERR_NOERROR);
      loudPolls += near(value, 0.5);
      quietPolls += near(value, 0.25);
    }
    std::printf("%s, %s: %d of %d polls read the loud stream, %d the quiet one\n",
                kindName(GetParam()), stage, loudPolls, kPolls, quietPolls);
    // On PipeWire this holds only with each stream on a connection of its own: its pulse
    // server (0.3.65) sends the values of a second stream on one connection in bursts, often
    // hundreds of milliseconds and up to seconds apart.
    EXPECT_GE(loudPolls, kPolls * 95 / 100);
  }
}

// Each stream on a link of its own, up to a few: the server counts every connection against
// its limit of clients, so the fifth stream of an application shares the library's.
TEST_P(LiveSource, AnApplicationWithManyStreamsTakesAFewConnectionsAndReadsTheLoudest) {
  std::vector<std::unique_ptr<PausableTone>> tones;
  for (double amplitude : {0.25, 0.25, 0.25, 0.25, 0.5})
    tones.push_back(std::make_unique<PausableTone>(server->address(), "many", amplitude));
  for (const auto& tone : tones) ASSERT_TRUE(tone->started());
  const std::size_t before = server->listShort("clients").size();
  mixer::ScopedMixerDevice installed(0, device("app:many"));
  MeterHandle meter;
  ASSERT_TRUE(meter.findMeter());
  std::int32_t value = 0;
  ASSERT_TRUE(meter.awaitNear(0.5, 10s, value)) << value;
  EXPECT_EQ(server->listShort("clients").size(), before + 5);  // the library's and four links
  constexpr int kPolls = 150;
  int loudPolls = 0;
  Pacer pacer;
  for (int poll = 0; poll < kPolls; ++poll) {
    pacer.wait();
    ASSERT_EQ(meter.read(value), MMSYSERR_NOERROR);
    loudPolls += near(value, 0.5);
  }
  EXPECT_GE(loudPolls, kPolls * 95 / 100);
}

TEST_P(LiveSource, ListsOutputsInputsAndPlayingApplications) {
  Child tone = server->play(0.5, 30, "vsink", "lister");
  std::string error;
  std::optional<mixer::ListedSources> listed;
  ASSERT_TRUE(within(10s, [&] {
    listed = mixer::listSoundSources(server->address(), 5s, error);
    return listed && std::any_of(listed->applications.begin(), listed->applications.end(),
                                 [](const auto& a) { return a.spelling == "app:lister"; });
  })) << error;
  auto has = [](const std::vector<mixer::ListedSource>& rows, const std::string& spelling) {
    return std::any_of(rows.begin(), rows.end(),
                       [&](const auto& r) { return r.spelling == spelling; });
  };
  EXPECT_TRUE(has(listed->outputs, "output:vsink"));
  EXPECT_TRUE(has(listed->outputs, "output:other"));
  EXPECT_TRUE(has(listed->inputs, "input:mic"));
  EXPECT_FALSE(has(listed->inputs, "input:vsink.monitor"));  // an output's monitor, no input
  const auto app = std::find_if(listed->applications.begin(), listed->applications.end(),
                                [](const auto& a) { return a.spelling == "app:lister"; });
  EXPECT_EQ(app->description, "pid:" + std::to_string(tone.pid()));
}

TEST_P(LiveSource, HoldsTheReadingsBackByAFixedDelayOrTheOutputsLatency) {
  struct Meter {
    const char* name;
    mixer::Latency latency;
    std::shared_ptr<mixer::PulseMixerDevice> device = nullptr;
    std::unique_ptr<mixer::ScopedMixerDevice> installed = nullptr;
    std::unique_ptr<MeterHandle> handle = nullptr;
    int heardAt = -1;  // the poll of the first reading of the tone
    // Where the spectrum would read the samples: told to hold its bands back as many polls.
    std::shared_ptr<mixer::SampleWindow> samples = std::make_shared<mixer::SampleWindow>(2048);
  };
  Meter meters[] = {{"off", {}},
                    {"200 ms", {mixer::Latency::Mode::Fixed, 200}},
                    {"auto", {mixer::Latency::Mode::Auto}}};
  for (UINT id = 0; Meter & m : meters) {
    m.device = mixer::createPulseMixerDevice(
        {.server = server->address(), .latency = m.latency, .samples = m.samples});
    m.installed = std::make_unique<mixer::ScopedMixerDevice>(id, m.device);
    m.handle = std::make_unique<MeterHandle>(id++);
    ASSERT_TRUE(m.handle->findMeter());
  }
  Pacer pacer;
  // Each meter listening, and silent, before the tone.
  for (int poll = 0; poll < 150; ++poll) {
    pacer.wait();
    std::int32_t value = 0;
    for (Meter& m : meters) m.handle->read(value);
  }
  Child tone = server->play(0.5, 10);
  for (int poll = 0; poll < 500 && meters[1].heardAt < 0; ++poll) {
    pacer.wait();
    for (Meter& m : meters) {
      std::int32_t value = 0;
      ASSERT_EQ(m.handle->read(value), MMSYSERR_NOERROR);
      if (m.heardAt < 0 && near(value, 0.5)) m.heardAt = poll;
    }
  }
  ASSERT_GE(meters[0].heardAt, 0);
  ASSERT_GE(meters[1].heardAt, 0);
  ASSERT_GE(meters[2].heardAt, 0);
  const int fixed = meters[1].heardAt - meters[0].heardAt;
  const int automatic = meters[2].heardAt - meters[0].heardAt;
  const int autoMs = meters[2].device->delayMs();
  std::printf("%s: 200 ms heard %d polls after off; auto holds back %d ms, heard %d polls after\n",
              kindName(GetParam()), fixed, autoMs, automatic);
  EXPECT_EQ(meters[1].device->delayMs(), 200);
  // Both streams hear the tone within a poll of each other; the delay itself is exact.
  EXPECT_GE(fixed, 9);
  EXPECT_LE(fixed, 11);
  EXPECT_EQ(autoMs % 20, 0);
  EXPECT_LE(autoMs, 200);  // a null sink's few milliseconds, not seconds
  EXPECT_GE(automatic, autoMs / 20 - 1);
  EXPECT_LE(automatic, autoMs / 20 + 1);
  for (const Meter& m : meters)
    EXPECT_EQ(m.samples->delayPolls(), m.device->delayMs() / 20) << m.name;
}

VISU_ON_EACH_SERVER(LiveSource);

}  // namespace
}  // namespace testing_pulse
