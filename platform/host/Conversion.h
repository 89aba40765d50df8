// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/host/Variant.h"

namespace host {

// A value that cannot be turned into the kind a property or key needs.
class ConversionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The host's standard conversions. `what` names the property or key in the error.
std::int32_t toLong(const Variant& value, std::string_view what);
Boolean toBool(const Variant& value, std::string_view what);
PictureRef toPicture(const Variant& value, std::string_view what);

}  // namespace host
