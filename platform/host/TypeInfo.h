// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// How a component library describes its classes, interfaces, events and enumerations to
// hosts: the host reads it to list a control's members (the stock colour page lists the
// colour-typed properties from it).
namespace typelib {

// What a control hands out from ControlObject::queryInterface besides its own interfaces: its
// library's description (a const Library*), and its property-page list (a
// std::span<const std::string_view>* of page class identifiers, kStandardColorPage naming the
// host's stock colour page).
inline constexpr std::string_view kTypeLibraryInterfaceId = "TypeLibrary";
inline constexpr std::string_view kPropertyPagesId = "PropertyPages";
inline constexpr std::string_view kStandardColorPage = "StandardColor";

enum class EntryKind {
  DualInterface,
  Interface,
  DispatchInterface,
  Class,
  ControlClass,
  Enumeration
};
enum class MemberKind { PropertyGet, PropertyPut, PropertyPutRef, Event };

struct Parameter {
  std::string_view name;
  std::string_view type;
};

struct Member {
  MemberKind kind;
  std::string_view name;
  std::int32_t dispid;
  std::string_view type;              // of the property, or "" for an event
  std::span<const Parameter> params;  // of an event
};

struct EnumValue {
  std::string_view name;
  std::int32_t value;
};

struct Entry {
  EntryKind kind;
  std::string_view name;
  std::string_view id;
  std::span<const Member> members;    // interfaces, in slot order
  std::span<const EnumValue> values;  // enumerations
  std::string_view defaultInterface;  // classes
  std::string_view sourceInterface;   // classes that raise events
};

struct Library {
  std::string_view name;
  std::string_view id;
  int majorVersion, minorVersion;
  std::string_view helpString;
  std::span<const Entry> entries;
};

}  // namespace typelib
