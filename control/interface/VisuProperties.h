// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "control/interface/VisuEnums.h"
#include "platform/host/Picture.h"
#include "platform/host/Text.h"
#include "platform/host/Types.h"

// The control's interface in the form code reads it, all taken from VisuInterface.def: the
// properties with their dispatch identifiers, bag keys, defaults and orders, and the events.

// The 19 properties in the order of their dispatch identifiers.
enum class VisuProperty : int {
#define VISU_PROPERTY(Name, ...) Name,
#include "control/interface/VisuInterface.def"
};

inline constexpr std::int32_t kFirstPropertyDispid = 0x68030000;
inline constexpr int kPropertyCount = 0
#define VISU_PROPERTY(...) +1
#include "control/interface/VisuInterface.def"
    ;

// The C++ type of each property, as its getter returns it and its setter takes it.
template <VisuProperty P>
struct VisuPropertyType;
#define VISU_PROPERTY(Name, Type, ...)          \
  template <>                                   \
  struct VisuPropertyType<VisuProperty::Name> { \
    using type = Type;                          \
  };
#include "control/interface/VisuInterface.def"
template <VisuProperty P>
using VisuPropertyT = typename VisuPropertyType<P>::type;

// How each kind of value is named in the type library.
template <typename T>
inline constexpr std::string_view kTypeLibraryType = "";
template <>
inline constexpr std::string_view kTypeLibraryType<std::int32_t> = "long";
template <>
inline constexpr std::string_view kTypeLibraryType<host::OLE_COLOR> = "OLE_COLOR";
template <>
inline constexpr std::string_view kTypeLibraryType<host::Boolean> = "VARIANT_BOOL";
template <>
inline constexpr std::string_view kTypeLibraryType<host::PictureRef> = "IPictureDisp*";
#define VISU_ENUM(E) \
  template <>        \
  inline constexpr std::string_view kTypeLibraryType<E> = #E;
#include "control/interface/VisuInterface.def"

// A property's default: a whole number, a Boolean, or no picture. It is handed to the bag with
// every read and write, and a new control's member starts from it.
struct PropertyDefault {
  enum class Kind { Whole, Flag, NoPicture };
  Kind kind;
  std::int32_t value;
};
template <typename T>
constexpr PropertyDefault Whole(T v) {
  return {PropertyDefault::Kind::Whole, static_cast<std::int32_t>(v)};
}
constexpr PropertyDefault Flag(host::Boolean b) {
  return {PropertyDefault::Kind::Flag, b};
}
constexpr PropertyDefault NoPicture() {
  return {PropertyDefault::Kind::NoPicture, 0};
}

struct VisuPropertyInfo {
  VisuProperty id;
  std::string_view name;
  std::string_view key;  // in the bag, and as the setter notifies it
  std::string_view typeName;
  bool byReference;  // assigned by reference only, never by value
  PropertyDefault defaultValue;
  int readOrder, writeOrder;  // 1 for the first key read or written
};

inline constexpr VisuPropertyInfo kVisuProperties[kPropertyCount] = {
#define VISU_PROPERTY(Name, Type, Key, Default, ReadOrder, WriteOrder) \
  {VisuProperty::Name, #Name, Key, kTypeLibraryType<Type>, false, Default, ReadOrder, WriteOrder},
#define VISU_REF_PROPERTY(Name, Type, Key, Default, ReadOrder, WriteOrder) \
  {VisuProperty::Name, #Name, Key, kTypeLibraryType<Type>, true, Default, ReadOrder, WriteOrder},
#include "control/interface/VisuInterface.def"
};

constexpr const VisuPropertyInfo& propertyInfo(VisuProperty p) {
  return kVisuProperties[static_cast<int>(p)];
}
constexpr std::string_view bagKey(VisuProperty p) {
  return propertyInfo(p).key;
}
constexpr std::int32_t dispidOf(VisuProperty p) {
  return kFirstPropertyDispid + static_cast<std::int32_t>(p);
}

// The property of that name in any letter case, or null.
inline const VisuPropertyInfo* findProperty(std::string_view name) {
  for (const VisuPropertyInfo& info : kVisuProperties)
    if (host::equalsIgnoringCase(info.name, name)) return &info;
  return nullptr;
}

// The properties in the order a bag reads or writes their keys.
namespace visu_detail {
template <int VisuPropertyInfo::*Order>
constexpr std::array<VisuProperty, kPropertyCount> inOrder() {
  std::array<VisuProperty, kPropertyCount> out{};
  std::array<bool, kPropertyCount> seen{};
  for (const VisuPropertyInfo& info : kVisuProperties) {
    const int at = info.*Order - 1;
    // A number outside 1..19, or given twice, stops the build here.
    if (at < 0 || at >= kPropertyCount || seen[at]) throw "the orders must number 1 to 19 once";
    seen[at] = true;
    out[at] = info.id;
  }
  return out;
}
}  // namespace visu_detail
inline constexpr std::array<VisuProperty, kPropertyCount> kReadOrder =
    visu_detail::inOrder<&VisuPropertyInfo::readOrder>();
inline constexpr std::array<VisuProperty, kPropertyCount> kWriteOrder =
    visu_detail::inOrder<&VisuPropertyInfo::writeOrder>();

// Identifiers of the events the control raises.
#define VISU_EVENT(Name, Dispid) inline constexpr int kDispid##Name = Dispid;
#define VISU_EVENT_LONG(Name, Dispid, Parameter) VISU_EVENT(Name, Dispid)
#include "control/interface/VisuInterface.def"
