// SPDX-License-Identifier: MIT
// What the Qt host tests share: an event sink that keeps what it receives, and waiting on the
// event loop with a deadline.
#pragma once

#include <QTest>
#include <span>
#include <utility>
#include <vector>

#include "control/interface/VisuProperties.h"
#include "platform/host/EventSink.h"

namespace qttest {

// Generous: the tests wait for what must happen, never for a speed.
inline constexpr int kDeadlineMs = 10000;

// Runs the event loop until the predicate holds or the deadline passes; true when it holds.
template <typename Predicate>
bool waitUntil(Predicate predicate, int deadlineMs = kDeadlineMs) {
  return QTest::qWaitFor(predicate, deadlineMs);
}

struct EventRecorder : host::EventSink {
  std::vector<std::pair<int, std::vector<host::Variant>>> events;

  void invoke(int dispid, std::span<const host::Variant> args) override {
    events.emplace_back(dispid, std::vector<host::Variant>(args.begin(), args.end()));
  }
  // The identifiers of every event but FramesPerSecond, in order.
  std::vector<int> inputEvents() const {
    std::vector<int> out;
    for (const auto& [id, args] : events)
      if (id != kDispidFramesPerSecond) out.push_back(id);
    return out;
  }
  // The optFps of every FramesPerSecond event, in order.
  std::vector<int> framesPerSecond() const {
    std::vector<int> out;
    for (const auto& [id, args] : events)
      if (id == kDispidFramesPerSecond && args.size() == 1 && args[0].isLong())
        out.push_back(args[0].asLong());
    return out;
  }
};

}  // namespace qttest
