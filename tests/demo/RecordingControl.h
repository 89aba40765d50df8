// SPDX-License-Identifier: MIT
// A stand-in control for testing hosts: a component library that registers itself as
// "Visualization.Visu" and records what its host does to it. When it is enabled it raises
// FramesPerSecond(40) at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/Variant.h"

namespace recording_control {

// The interface identifier under which the control hands out its log.
inline constexpr const char* kLogInterfaceId = "RecordingControlLog";

struct Put {
  std::int32_t dispid;
  host::Variant value;
  bool byReference;
};

struct Log {
  std::vector<std::string> lifecycle;  // "Initialize", "ReadProperties", "Resize 1500x500", ...
  std::vector<std::pair<std::string, host::Variant>> bagRead;  // what ReadProperties found
  std::vector<Put> puts;
  std::vector<std::int32_t> gets;
};

}  // namespace recording_control
