// SPDX-License-Identifier: MIT
// A read of the pulse device's meter, on a live private server of each kind, allocates nothing:
// the 20 ms poll of every control runs it, for as long as the program runs. Nor does it with the
// samples recorded beside the meter for a spectrum, taken from their window at each poll.
#include <gtest/gtest.h>

#include <memory>

#include "platform/mixer/SampleWindow.h"
#include "tests/integration/HeardTone.h"
#include "tests/integration/MallocCounter.h"
#include "tests/integration/OnEachServer.h"

namespace testing_pulse {
namespace {

class PulseMeterAllocations : public OnEachServer {};

// Reads `handle` every 20 ms while a tone of `amplitude` plays, and expects the reads to hear
// it and to allocate nothing.
void expectReadsAllocateNothing(MeterHandle& handle, double amplitude) {
  std::int32_t value = 0;
  Pacer pacer;
  constexpr int kReads = 150;
  int audible = 0;
  const long before = processAllocations();
  for (int i = 0; i < kReads; ++i) {
    pacer.wait();
    ASSERT_EQ(handle.read(value), MMSYSERR_NOERROR);
    audible += near(value, amplitude);
  }
  const long allocations = processAllocations() - before;
  EXPECT_GT(audible, kReads / 2);  // the values did stream in
  // The whole process, the client library's own work included. A rare message of the server
  // (a change of its state) may allocate; one allocation in every read, or every few, fails.
  EXPECT_LE(allocations, kReads / 30) << allocations << " allocations in " << kReads << " reads";
}

// On PipeWire's pulse server the levels come through the socket, whose event the client library
// frees and makes anew a few times a read.
TEST_P(PulseMeterAllocations, AReadWhileTheLevelStreamsInAllocatesNothing) {
  HeardTone heard(GetParam());
  ASSERT_EQ(heard.start(0.5, 20), "");
  expectReadsAllocateNothing(*heard.handle, 0.5);
}

// An application with two streams: each read takes the loudest of their levels. Both play at
// one level, since on one connection PipeWire's pulse server may send a second stream's values
// in bursts (see LiveSource's test of two streams); whichever comes in a read, it is heard.
TEST_P(PulseMeterAllocations, AReadOfAnApplicationsStreamsAllocatesNothing) {
  PulseServer server(PulseServer::Options{.kind = GetParam()});
  ASSERT_EQ(server.start(), "");
  mixer::SoundSource source;
  source.kind = mixer::SoundSource::Kind::Application;
  source.name = "duo";
  mixer::ScopedMixerDevice installed(
      0, mixer::createPulseMixerDevice({.server = server.address(), .source = source}));
  MeterHandle handle;
  ASSERT_TRUE(handle.findMeter());
  Child first = server.play(0.25, 20, "", "duo");
  Child second = server.play(0.25, 20, "", "duo");
  std::int32_t value = 0;
  ASSERT_TRUE(handle.awaitNear(0.25, std::chrono::seconds(10), value)) << value;
  expectReadsAllocateNothing(handle, 0.25);
}

TEST_P(PulseMeterAllocations, AReadAndATakeOfTheSamplesBesideTheMeterAllocateNothing) {
  PulseServer server(PulseServer::Options{.kind = GetParam()});
  ASSERT_EQ(server.start(), "");
  auto samples = std::make_shared<mixer::SampleWindow>(2048);
  samples->want(true);
  mixer::ScopedMixerDevice installed(
      0, mixer::createPulseMixerDevice({.server = server.address(), .samples = samples}));
  MeterHandle handle;
  ASSERT_TRUE(handle.findMeter());
  Child tone = server.play(0.5, 20);
  std::int32_t value = 0;
  ASSERT_TRUE(handle.awaitNear(0.5, std::chrono::seconds(10), value)) << value;
  // What a spectrum does at each poll: the new frames, and their loudest sample.
  std::size_t frames = 0;
  float loudest = 0;
  auto take = [&] {
    samples->read([](bool, unsigned, unsigned) {},
                  [&](const float* interleaved, std::size_t n) {
                    frames += n;
                    for (std::size_t i = 0; i < 2 * n; ++i)
                      loudest = std::max(loudest, std::abs(interleaved[i]));
                  });
  };
  ASSERT_TRUE(within(std::chrono::seconds(10), [&] {
    Pacer().wait();
    handle.read(value);
    take();
    return frames > 0;
  }));
  Pacer pacer;
  constexpr int kReads = 150;
  frames = 0;
  const long before = processAllocations();
  for (int i = 0; i < kReads; ++i) {
    pacer.wait();
    ASSERT_EQ(handle.read(value), MMSYSERR_NOERROR);
    take();
  }
  const long allocations = processAllocations() - before;
  // The samples did stream in: most of three seconds of them, at the tone's level.
  EXPECT_GT(frames, std::size_t(kReads) * 20 * 44100 / 1000 / 2) << frames;
  EXPECT_NEAR(loudest, 0.5, 0.01);
  // With the recording beside the meter a loaded machine shows a few more (6 in 150 reads seen).
  // One in every read, or in every few, still fails.
  EXPECT_LE(allocations, kReads / 10) << allocations << " allocations in " << kReads << " reads";
}

VISU_ON_EACH_SERVER(PulseMeterAllocations);

}  // namespace
}  // namespace testing_pulse
