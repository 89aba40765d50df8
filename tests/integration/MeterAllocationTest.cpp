// SPDX-License-Identifier: MIT
// A read of the pulse device's meter, on a live private server of each kind, allocates nothing:
// the 20 ms poll of every control runs it, for as long as the program runs.
#include <gtest/gtest.h>

#include "tests/integration/HeardTone.h"
#include "tests/integration/MallocCounter.h"
#include "tests/integration/OnEachServer.h"

namespace testing_pulse {
namespace {

class PulseMeterAllocations : public OnEachServer {};

// On PipeWire's pulse server the levels come through the socket, whose event the client library
// frees and makes anew a few times a read.
TEST_P(PulseMeterAllocations, AReadWhileTheLevelStreamsInAllocatesNothing) {
  HeardTone heard(GetParam());
  ASSERT_EQ(heard.start(0.5, 20), "");
  MeterHandle& handle = *heard.handle;
  std::int32_t value = 0;
  Pacer pacer;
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

VISU_ON_EACH_SERVER(PulseMeterAllocations);

}  // namespace
}  // namespace testing_pulse
