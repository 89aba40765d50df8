// SPDX-License-Identifier: MIT
// The set-up of a test that reads a steady level: a private server plays a tone into its
// default output, and a handle of the test's own on mixer device 0 hears it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/mixer/PulseMixerDevice.h"
#include "tests/integration/LiveMeter.h"
#include "tests/integration/PulseServer.h"

namespace testing_pulse {

class HeardTone {
 public:
  explicit HeardTone(ServerKind kind = defaultKind())
      : server(PulseServer::Options{.kind = kind}) {}
  // Starts it all and waits until the handle reads the tone; what went wrong, or empty. The
  // handle is open from before the tone: the null sink renders ahead in large blocks while
  // nothing asks for a short latency, and a meter that joins late hears nothing for a while.
  std::string start(double amplitude, double seconds) {
    if (std::string error = server.start(); !error.empty()) return error;
    installed.emplace(0, mixer::createPulseMixerDevice({.server = server.address()}));
    handle = std::make_unique<MeterHandle>();
    if (!handle->findMeter()) return "the handle found no meter";
    tone = server.play(amplitude, seconds);
    std::int32_t value = 0;
    if (!handle->awaitNear(amplitude, std::chrono::seconds(10), value))
      return "the handle did not hear the tone; it read " + std::to_string(value);
    return {};
  }

  PulseServer server;
  std::optional<mixer::ScopedMixerDevice> installed;
  std::unique_ptr<MeterHandle> handle;  // closed before the device goes
  Child tone;
};

}  // namespace testing_pulse
