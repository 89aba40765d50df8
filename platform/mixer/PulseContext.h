// SPDX-License-Identifier: MIT
#pragma once

#include <pulse/pulseaudio.h>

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

}  // namespace mixer
