// SPDX-License-Identifier: MIT
#pragma once

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstdint>

namespace mixer {

// Ends a client library context of ours, if any: its callbacks first, so that nothing calls back
// into an owner that is letting it go, then the connection and our reference.
inline void closeContext(pa_context*& context) {
  if (!context) return;
  pa_context_set_state_callback(context, nullptr, nullptr);
  pa_context_set_subscribe_callback(context, nullptr, nullptr);
  pa_context_disconnect(context);
  pa_context_unref(context);
  context = nullptr;
}

// The steady clock in nanoseconds, as the meter and the recording beside it time what they hear.
inline std::int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace mixer
