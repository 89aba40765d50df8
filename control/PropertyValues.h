// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "platform/host/Types.h"
#include "platform/host/Variant.h"

// How the control's members travel as host values: Longs, colours and enumerations all as
// 32-bit integers (a colour keeps its bit pattern, so a system colour is negative).
namespace property_values {

inline host::Variant longValue(std::int32_t v) {
  return host::Variant(v);
}
inline host::Variant colourValue(host::OLE_COLOR c) {
  return host::Variant(static_cast<std::int32_t>(c));
}
template <typename E>
host::Variant enumValue(E e) {
  return host::Variant(static_cast<std::int32_t>(e));
}

}  // namespace property_values
