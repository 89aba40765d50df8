// SPDX-License-Identifier: MIT
// A read of the pulse device's meter, on a live private server, allocates nothing: the 20 ms
// poll of every control runs it, for as long as the program runs.
#include <gtest/gtest.h>

#include "platform/mixer/PulseMixerDevice.h"
#include "tests/integration/LiveMeter.h"
#include "tests/integration/MallocCounter.h"
#include "tests/integration/PulseServer.h"

namespace testing_pulse {
namespace {

TEST(PulseMeterAllocations, AReadWhileTheLevelStreamsInAllocatesNothing) {
  PulseServer server;
  ASSERT_EQ(server.start(), "");
  mixer::ScopedMixerDevice installed(0,
                                     mixer::createPulseMixerDevice({.server = server.address()}));
  MeterHandle handle;
  ASSERT_TRUE(handle.findMeter());
  Child tone = server.play(0.5, 20);
  Pacer pacer;
  std::int32_t value = 0;
  ASSERT_TRUE(within(10s, [&] {
    pacer.wait();
    return handle.read(value) == MMSYSERR_NOERROR && near(value, 0.5);
  }));
  constexpr int kReads = 150;
  int audible = 0;
  const long before = processAllocations();
  for (int i = 0; i < kReads; ++i) {
    pacer.wait();
    ASSERT_EQ(handle.read(value), MMSYSERR_NOERROR);
    audible += near(value, 0.5);
  }
  const long allocations = processAllocations() - before;
  EXPECT_GT(audible, kReads / 2);  // the values did stream in
  // The whole process, the client library's own work included. A rare message of the server
  // (a change of its state) may allocate; one allocation in every read, or every few, fails.
  EXPECT_LE(allocations, kReads / 30) << allocations << " allocations in " << kReads << " reads";
}

}  // namespace
}  // namespace testing_pulse
