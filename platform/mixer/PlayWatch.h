// SPDX-License-Identifier: MIT
// Whether a source plays anything, as the sound server's own events say: for a host that lets
// its meter sleep while nothing plays and wakes it when something starts.
#pragma once

#include <functional>
#include <memory>

#include "platform/mixer/PulseMixerDevice.h"

namespace mixer {

// What a watch says: something plays, nothing plays, or it cannot tell (no server answers).
enum class Playing { Unknown, Yes, No };

// A watch has one connection of its own to the server and a thread that sleeps until the server
// sends an event: it costs no wakeups while nothing changes. `changed` is called on that thread,
// once at first and then on each change; a host hands it on to its own thread. Nothing is
// called once the destructor has returned.
//
// What plays: for an output (the default one, followed, or a named one), a stream that is not
// paused plays into it and it is not suspended; for an input, it is not suspended; for app:,
// pid: and self, the application has a stream that is not paused. While no server answers it
// is Unknown, and it tries again every options.reconnectInterval.
class PlayWatch {
 public:
  virtual ~PlayWatch() = default;
};

std::unique_ptr<PlayWatch> watchPlaying(const PulseMixerOptions& options,
                                        std::function<void(Playing)> changed);

}  // namespace mixer
