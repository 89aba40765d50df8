// SPDX-License-Identifier: MIT
// The meter's peak connection against the real servers, on every kind the machine has: what the
// link writes is taken by the server as it is, and what the server sends is read right.
#include <gtest/gtest.h>
#include <poll.h>
#include <pulse/channelmap.h>
#include <pulse/def.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>

#include "platform/mixer/PeakLink.h"
#include "platform/mixer/PulseMixerDevice.h"
#include "tests/integration/LiveMeter.h"
#include "tests/integration/OnEachServer.h"
#include "tests/integration/PulseServer.h"

namespace testing_pulse {
namespace {

// The latest of what the link told of each stream.
struct Heard : mixer::PeakLink::Listener {
  void peakReady(std::uint32_t id, bool) override { ready[id] = true; }
  void peakFailed(std::uint32_t id) override { failed[id] = true; }
  void peakSuspended(std::uint32_t, bool) override {}
  void peakValues(std::uint32_t id, float peak) override {
    // Values in a row within 2 % of the tone's amplitude, and above the loudest it can be alone.
    inTune[id] = std::abs(peak - amplitude) <= 0.02f * amplitude ? inTune[id] + 1 : 0;
    louder[id] = peak > 1.1f * amplitude ? louder[id] + 1 : 0;
  }
  static constexpr float amplitude = 0.5f;
  std::map<std::uint32_t, bool> ready, failed;
  std::map<std::uint32_t, int> inTune, louder;
};

class LivePeakLink : public OnEachServer {
 protected:
  // Reads what the server sends until `done` holds, waiting on the link's socket, for at most
  // 10 s; whether it held.
  template <class Done>
  bool readUntil(Done&& done) {
    return within(10s,
                  [&] {
                    pollfd p{link.fd(), POLLIN, 0};
                    ::poll(&p, 1, 50);
                    link.read();
                    return done() || link.broken();
                  }) &&
           done();
  }
  // The record streams on the server, and how many of them are corked, once they are so.
  bool recordStreams(int all, int corked) {
    return readUntil([&] {
      const PulseServer::RecordStreams s = server->recordStreams();
      return s.all == all && s.corked == corked;
    });
  }

  std::optional<PulseServer> server;
  Heard heard;
  mixer::PeakLink link{heard};

  // Reads a tone on the output and of its stream alone, corks, uncorks and deletes.
  void readsAToneCorksAndDeletes();
};

TEST_P(LivePeakLink, ReadsAToneOnTheOutputAndOfItsStreamAloneCorksAndDeletes) {
  readsAToneCorksAndDeletes();
  EXPECT_FALSE(link.onRing());
}

// Offered shared memory, PulseAudio moves the link onto its ring; PipeWire's server has none,
// and the link stays on the socket.
TEST_P(LivePeakLink, ReadsTheSameOnTheRingOfAServerThatHasOne) {
  link.offerRing();
  readsAToneCorksAndDeletes();
  EXPECT_EQ(link.onRing(), GetParam() == ServerKind::PulseAudio);
}

void LivePeakLink::readsAToneCorksAndDeletes() {
  server.emplace(PulseServer::Options{.kind = GetParam()});
  ASSERT_EQ(server->start(), "");
  std::string error;
  ASSERT_TRUE(
      link.connect(server->address().substr(std::string("unix:").size()), "peak test", error))
      << error;
  pa_channel_map stereo;
  pa_channel_map_init_stereo(&stereo);
  // Open before the tone: the null output renders ahead while nothing asks for a short
  // latency, and a stream that joins late hears nothing for a while.
  const std::uint32_t output = link.open("vsink.monitor", stereo, 50, false, PA_INVALID_INDEX);
  ASSERT_NE(output, 0u);
  ASSERT_TRUE(readUntil([&] { return heard.ready[output]; })) << link.why();
  EXPECT_TRUE(link.accepted());

  Child tone = server->play(heard.amplitude, 60);
  EXPECT_TRUE(readUntil([&] { return heard.inTune[output] >= 10; }))
      << "the output's stream did not read the tone " << link.why();

  // Of the tone's own stream alone, while a second tone plays in antiphase on the right: the
  // output's peak is then at least sqrt(0.5² + 0.3²), whatever the two tones' phases.
  std::string sinkInput;
  ASSERT_TRUE(within(10s, [&] {
    const auto lines = server->listShort("sink-inputs");
    if (!lines.empty()) sinkInput = field(lines.front(), 0);
    return !sinkInput.empty();
  }));
  Child other = server->play({0.3, -0.3}, 60);
  ASSERT_TRUE(within(10s, [&] { return server->listShort("sink-inputs").size() == 2; }));
  const std::uint32_t own =
      link.open("vsink.monitor", stereo, 50, false, std::uint32_t(std::stoul(sinkInput)));
  ASSERT_TRUE(readUntil([&] { return heard.ready[own]; })) << link.why();
  EXPECT_TRUE(readUntil([&] { return heard.inTune[own] >= 10; }))
      << "the stream of the tone alone did not read it " << link.why();
  EXPECT_TRUE(readUntil([&] { return heard.louder[output] >= 10; }))
      << "the output's stream did not read both tones " << link.why();

  EXPECT_TRUE(recordStreams(2, 0));
  link.setCorked(output, true);
  EXPECT_TRUE(recordStreams(2, 1)) << "the server did not cork the stream";
  link.setCorked(output, false);
  EXPECT_TRUE(recordStreams(2, 0)) << "the server did not uncork the stream";
  link.close(output);
  link.close(own);
  EXPECT_TRUE(recordStreams(0, 0)) << "the server did not delete the streams";
  EXPECT_FALSE(link.broken()) << link.why();
  EXPECT_TRUE(heard.failed.empty());
}

VISU_ON_EACH_SERVER(LivePeakLink);

// A PulseAudio whose own memory is not memfd sends a client that took shared memory its
// streams' values as references into that memory, which the link does not take: the link ends,
// says why, and the meter goes on at once on a link that does not offer it.
TEST(LivePeakLinkPosixMemory, EndsTheLinkAndTheMeterReadsOnAnother) {
  const auto wanted = wantedKinds();
  if (std::find(wanted.begin(), wanted.end(), ServerKind::PulseAudio) == wanted.end())
    GTEST_SKIP() << "PulseAudio is not installed here and VISU_SOUND_SERVERS does not ask for it";
  PulseServer server(
      PulseServer::Options{.kind = ServerKind::PulseAudio, .flags = {"--enable-memfd=no"}});
  ASSERT_EQ(server.start(), "");
  Child tone = server.play(Heard::amplitude, 60);

  Heard heard;
  mixer::PeakLink link{heard};
  link.offerRing();
  std::string error;
  ASSERT_TRUE(
      link.connect(server.address().substr(std::string("unix:").size()), "peak test", error))
      << error;
  pa_channel_map stereo;
  pa_channel_map_init_stereo(&stereo);
  const std::uint32_t id = link.open("vsink.monitor", stereo, 50, false, PA_INVALID_INDEX);
  ASSERT_TRUE(within(10s, [&] {
    pollfd p{link.fd(), POLLIN, 0};
    ::poll(&p, 1, 50);
    link.read();
    return link.broken();
  }));
  EXPECT_TRUE(link.sentSharedValues()) << link.why();
  EXPECT_TRUE(heard.failed[id]);

  mixer::ScopedMixerDevice device(0, mixer::createPulseMixerDevice({.server = server.address()}));
  MeterHandle meter(0);
  ASSERT_TRUE(meter.findMeter());
  const double expected = Heard::amplitude * kFullScale;
  Pacer pacer;
  std::int32_t value = -1;
  EXPECT_TRUE(within(10s, [&] {
    pacer.wait();
    return meter.read(value) == MMSYSERR_NOERROR && std::abs(value - expected) <= 0.02 * expected;
  })) << value;
}

}  // namespace
}  // namespace testing_pulse
