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

// Ends a stream of ours, if any, the same way: its callbacks first, then the stream.
inline void closeStream(pa_stream*& s) {
  if (!s) return;
  pa_stream_set_state_callback(s, nullptr, nullptr);
  pa_stream_set_suspended_callback(s, nullptr, nullptr);
  pa_stream_set_read_callback(s, nullptr, nullptr);
  if (PA_STREAM_IS_GOOD(pa_stream_get_state(s))) pa_stream_disconnect(s);
  pa_stream_unref(s);
  s = nullptr;
}

// Corks or uncorks a ready stream of ours unless it already is so; true when it asked the
// server. A stream still being set up starts as it should and is seen to once it is ready.
inline bool setCorked(pa_stream* s, bool corked) {
  if (!s || pa_stream_get_state(s) != PA_STREAM_READY) return false;
  if ((pa_stream_is_corked(s) > 0) == corked) return false;
  if (pa_operation* op = pa_stream_cork(s, corked ? 1 : 0, nullptr, nullptr))
    pa_operation_unref(op);
  return true;
}

// The steady clock in nanoseconds, as the meter and the recording beside it time what they hear.
inline std::int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace mixer
