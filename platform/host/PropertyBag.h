// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/host/Text.h"
#include "platform/host/Variant.h"

namespace host {

// A control's stored settings: named values. Keys match without regard to letter case; a
// missing key reads as the default handed with the read; a value equal to the default handed
// with a write may be left out.
class PropertyBag {
 public:
  virtual ~PropertyBag() = default;
  virtual Variant read(std::string_view key, const Variant& defaultValue) = 0;
  virtual void write(std::string_view key, const Variant& value, const Variant& defaultValue) = 0;
};

// A bag in memory, keeping its entries in the order they were first written.
class MemoryPropertyBag : public PropertyBag {
 public:
  MemoryPropertyBag() = default;
  MemoryPropertyBag(std::initializer_list<std::pair<std::string, Variant>> entries);

  Variant read(std::string_view key, const Variant& defaultValue) override;
  void write(std::string_view key, const Variant& value, const Variant& defaultValue) override;

  void set(std::string_view key, Variant value);
  const Variant* find(std::string_view key) const;
  const std::vector<std::pair<std::string, Variant>>& entries() const { return entries_; }

 private:
  std::vector<std::pair<std::string, Variant>> entries_;
};

}  // namespace host
