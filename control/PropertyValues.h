// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>

#include "control/interface/VisuProperties.h"
#include "platform/host/Conversion.h"
#include "platform/host/Types.h"
#include "platform/host/Variant.h"

// How the control's members travel as host values, for dispatch and for the bag alike: Longs,
// colours and enumerations all as 32-bit integers (a colour keeps its bit pattern, so a system
// colour is negative), Booleans as Booleans, a picture by reference or as the empty value.
namespace property_values {

inline host::Variant toVariant(std::int32_t v) {
  return host::Variant(v);
}
inline host::Variant toVariant(host::OLE_COLOR c) {
  return host::Variant(static_cast<std::int32_t>(c));
}
inline host::Variant toVariant(host::Boolean b) {
  return host::Variant::boolean(b);
}
inline host::Variant toVariant(const host::PictureRef& p) {
  return p ? host::Variant(p) : host::Variant();
}
template <typename E>
requires std::is_enum_v<E> host::Variant toVariant(E e) {
  return host::Variant(static_cast<std::int32_t>(e));
}

// The host's standard conversion of a value to a member of type T; `what` names the property
// or key in the error.
template <typename T>
T fromVariant(const host::Variant& value, std::string_view what) {
  if constexpr (std::is_same_v<T, host::Boolean>)
    return host::toBool(value, what);
  else if constexpr (std::is_same_v<T, host::PictureRef>)
    return host::toPicture(value, what);
  else
    return static_cast<T>(host::toLong(value, what));
}

// A property's default as the bag is handed it.
inline host::Variant bagDefault(const VisuPropertyInfo& info) {
  switch (info.defaultValue.kind) {
    case PropertyDefault::Kind::Whole:
      return host::Variant(info.defaultValue.value);
    case PropertyDefault::Kind::Flag:
      return host::Variant::boolean(static_cast<host::Boolean>(info.defaultValue.value));
    case PropertyDefault::Kind::NoPicture:
      return host::Variant();
  }
  return host::Variant();  // not reached: every kind is listed above
}

}  // namespace property_values
