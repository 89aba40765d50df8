// SPDX-License-Identifier: MIT
#include "platform/host/PropertyBag.h"

#include <algorithm>

namespace host {

// Keeps settings in a list searched from the front without regard to letter case. Every insertion
// goes through set(), so a key has one entry at most, and a key repeated in the initial list keeps
// its first place with its last value.
MemoryPropertyBag::MemoryPropertyBag(
    std::initializer_list<std::pair<std::string, Variant>> entries) {
  for (const auto& [key, value] : entries) set(key, value);
}

// The pointer leads into the vector: a later set() or write() may invalidate it.
const Variant* MemoryPropertyBag::find(std::string_view key) const {
  for (const auto& entry : entries_)
    if (equalsIgnoringCase(entry.first, key)) return &entry.second;
  return nullptr;
}

void MemoryPropertyBag::set(std::string_view key, Variant value) {
  for (auto& entry : entries_) {
    if (equalsIgnoringCase(entry.first, key)) {
      // The entry keeps its position and the key's first spelling.
      entry.second = std::move(value);
      return;
    }
  }
  entries_.emplace_back(std::string(key), std::move(value));
}

Variant MemoryPropertyBag::read(std::string_view key, const Variant& defaultValue) {
  const Variant* found = find(key);
  return found ? *found : defaultValue;
}

void MemoryPropertyBag::write(std::string_view key, const Variant& value,
                              const Variant& defaultValue) {
  // A value equal to its default is left out; one stored earlier under the key is dropped.
  if (value == defaultValue) {
    std::erase_if(entries_, [&](const auto& e) { return equalsIgnoringCase(e.first, key); });
    return;
  }
  set(key, value);
}

}  // namespace host
