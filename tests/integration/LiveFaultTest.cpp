// SPDX-License-Identifier: MIT
// What a control reads while its sound server fails under it, on every kind of server: silence
// within 100 ms of the fault, never the last level, and the level again once a server answers.
// The control's mixer handle stays the one it opened at creation throughout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "platform/mixer/PulseMixerDevice.h"
#include "tests/integration/LiveMeter.h"
#include "tests/integration/OnEachServer.h"
#include "tests/integration/PulseServer.h"

namespace testing_pulse {
namespace {

long msSince(Clock::time_point t) {
  return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

class LiveFault : public OnEachServer {};

// One fault: what breaks the server, and what makes it answer again. Both return what went
// wrong, or empty.
struct Row {
  const char* name;
  std::function<std::string(PulseServer&)> fault;
  std::function<std::string(PulseServer&)> mend;
  bool startLate = false;       // the control is made before the server starts
  bool pulseAudioOnly = false;  // PipeWire's pulse server does not take the command
};

std::string restart(PulseServer& server) {
  return server.start();
}

const Row kRows[] = {
    {"killed, then restarted",
     [](PulseServer& s) {
       s.kill();
       return std::string();
     },
     restart},
    {"ended by pactl exit, then restarted",
     [](PulseServer& s) {
       if (s.pactl({"exit"}) != 0) return std::string("pactl exit failed");
       return s.awaitExit(5s) ? std::string() : std::string("the server did not end");
     },
     restart, false, true},
    {"started after the control", nullptr, restart, true},
    {"output suspended, then resumed",
     [](PulseServer& s) {
       return s.pactl({"suspend-sink", "vsink", "1"}) == 0 ? "" : "pactl suspend-sink failed";
     },
     [](PulseServer& s) {
       return s.pactl({"suspend-sink", "vsink", "0"}) == 0 ? "" : "pactl suspend-sink failed";
     }},
    {"stopped (takes connections, answers nothing), then resumed",
     [](PulseServer& s) {
       s.freeze();
       return std::string();
     },
     [](PulseServer& s) {
       s.thaw();
       return std::string();
     }},
};

TEST_P(LiveFault, ReadsSilenceWhileTheServerFailsAndTheLevelOnceItAnswers) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    PulseServer server({.kind = GetParam(), .allowExit = true});
    if (row.pulseAudioOnly && GetParam() != ServerKind::PulseAudio) {
      std::printf("%s, %s: not offered by this server\n", kindName(GetParam()), row.name);
      continue;
    }
    if (!row.startLate) {
      ASSERT_EQ(server.start(), "");
    }
    const auto device = mixer::createPulseMixerDevice({.server = server.address()});
    const auto made = Clock::now();
    LiveControl live(device);
    const long makeMs = msSince(made);
    ASSERT_NE(live.state().MixerHandle, nullptr);
    EXPECT_TRUE(live.site.messages().empty());
    auto hears = [&] { return near(live.state().MeterValue, 0.5); };

    Child tone;
    long zeroMs = 0, backMs = 0;
    if (row.startLate) {
      // Every poll until then reads silence, and the control says why.
      for (int i = 0; i < 10; ++i) {
        live.poll();
        ASSERT_EQ(live.state().MeterValue, 0);
      }
      EXPECT_NE(device->problem().find("no sound server answers at " + server.address()),
                std::string::npos)
          << device->problem();
    } else {
      tone = server.play(0.5, 30);
      ASSERT_TRUE(live.pollUntil(hears, 10s));
      EXPECT_EQ(device->problem(), "");
      const std::string broken = row.fault(server);
      ASSERT_EQ(broken, "");
      const auto broke = Clock::now();
      ASSERT_TRUE(live.pollUntil([&] { return live.state().MeterValue == 0; }, 2s));
      zeroMs = msSince(broke);
      EXPECT_LE(zeroMs, 100);
      // Silence, not one stray reading of the level before the fault.
      for (int i = 0; i < 5; ++i) {
        live.poll();
        EXPECT_EQ(live.state().MeterValue, 0);
      }
    }
    const std::string mended = row.mend(server);
    ASSERT_EQ(mended, "");
    const auto answered = Clock::now();
    if (!tone.running()) tone = server.play(0.5, 30);
    EXPECT_TRUE(live.pollUntil(hears, 10s)) << live.state().MeterValue;
    backMs = msSince(answered);
    EXPECT_EQ(device->problem(), "");
    std::printf("%s, %s: control made in %ld ms, 0 after %ld ms, the level back after %ld ms\n",
                kindName(GetParam()), row.name, makeMs, zeroMs, backMs);
  }
}

TEST_P(LiveFault, AServerThatNeverAnswersHoldsUpNeitherCreationNorPolls) {
  PulseServer server({.kind = GetParam()});
  ASSERT_EQ(server.start(), "");
  server.freeze();
  // Short waits for the answer, so the test sees the give-up and the next attempt.
  const auto device = mixer::createPulseMixerDevice(
      {.server = server.address(), .connectTimeout = 300ms, .reconnectInterval = 200ms});
  long slowest = 0;
  auto timed = [&](auto&& step) {
    const auto t = Clock::now();
    step();
    slowest = std::max(slowest, msSince(t));
  };
  std::optional<LiveControl> live;
  timed([&] { live.emplace(device); });
  ASSERT_NE(live->state().MixerHandle, nullptr);
  EXPECT_TRUE(within(5s, [&] {
    timed([&] { live->clock.advance(20); });
    live->pacer.wait();
    return device->problem().find("does not answer") != std::string::npos;
  })) << device->problem();
  EXPECT_EQ(live->state().MeterValue, 0);
  // One frame of the control is 25 ms: neither the creation nor a poll may take longer.
  EXPECT_LT(slowest, 25) << "ms";
  std::printf("%s: slowest creation or poll against a stopped server: %ld ms\n",
              kindName(GetParam()), slowest);
  server.thaw();
  Child tone = server.play(0.5, 30);
  EXPECT_TRUE(live->pollUntil([&] { return near(live->state().MeterValue, 0.5); }, 10s));
  EXPECT_EQ(device->problem(), "");
}

VISU_ON_EACH_SERVER(LiveFault);

}  // namespace
}  // namespace testing_pulse
