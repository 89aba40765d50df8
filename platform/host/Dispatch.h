// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "platform/host/Variant.h"

namespace host {

// A name or identifier the object does not have, or a kind of assignment its member does not
// take. The message names what was asked for.
class DispatchError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  ~DispatchError() override;  // in Errors.cpp
};

// Late-bound access to an object's properties, as hosts and property pages use it: a member's
// identifier by name, and get, put and put-by-reference by identifier. A put applies the host's
// standard conversion (Conversion.h) to the value before the setter runs, so a conversion
// error reaches the caller before anything changes; errors of the setter itself reach the
// caller as they are.
class DispatchObject {
 public:
  virtual ~DispatchObject() = default;
  // Matches names without regard to letter case.
  virtual std::int32_t idOfName(std::string_view name) const = 0;
  virtual Variant get(std::int32_t dispid) const = 0;
  virtual void put(std::int32_t dispid, const Variant& value) = 0;
  virtual void putRef(std::int32_t dispid, const Variant& value) = 0;

  Variant getByName(std::string_view name) const { return get(idOfName(name)); }
  void putByName(std::string_view name, const Variant& value) { put(idOfName(name), value); }
};

}  // namespace host
