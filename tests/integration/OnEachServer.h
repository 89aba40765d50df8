// SPDX-License-Identifier: MIT
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/integration/PulseServer.h"

namespace testing_pulse {

// A test run once on each kind of server (instantiate it with VISU_ON_EACH_SERVER): SetUp skips
// a kind that is neither installed here nor asked for. A fixture that overrides SetUp calls this
// one first and returns when it skipped.
class OnEachServer : public ::testing::TestWithParam<ServerKind> {
 protected:
  void SetUp() override {
    const ServerKind kind = GetParam();
    const auto wanted = wantedKinds();
    if (std::find(wanted.begin(), wanted.end(), kind) == wanted.end())
      GTEST_SKIP() << kindName(kind)
                   << " is not installed here and VISU_SOUND_SERVERS does not ask for it";
  }
};

}  // namespace testing_pulse

#define VISU_ON_EACH_SERVER(Fixture)                                                        \
  INSTANTIATE_TEST_SUITE_P(Servers, Fixture,                                                \
                           ::testing::Values(ServerKind::PulseAudio, ServerKind::PipeWire), \
                           [](const auto& info) { return std::string(kindName(info.param)); })
