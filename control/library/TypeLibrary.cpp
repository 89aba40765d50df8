// SPDX-License-Identifier: MIT
#include "control/library/TypeLibrary.h"

#include <cstdio>

#include "control/interface/VisuProperties.h"

namespace typelib {
namespace {

using K = MemberKind;
// The names end in the access words get, put and putref because VISU_SLOT pastes its Access
// argument onto kSlotKind_ to choose the member kind.
constexpr MemberKind kSlotKind_get = K::PropertyGet;
constexpr MemberKind kSlotKind_put = K::PropertyPut;
constexpr MemberKind kSlotKind_putref = K::PropertyPutRef;

// The dual interface in slot order; each property's get and put are operations of their own.
constexpr Member kVisuMembers[] = {
#define VISU_SLOT(Access, Name)               \
  {kSlotKind_##Access,                        \
   #Name,                                     \
   dispidOf(VisuProperty::Name),              \
   propertyInfo(VisuProperty::Name).typeName, \
   {}},
#include "control/interface/VisuInterface.def"
};

// A first pass over the list makes one parameter array for each event with an argument, since the
// event table below refers to these arrays by name and needs them declared already.
#define VISU_EVENT_LONG(Name, Dispid, Arg) \
  constexpr Parameter k##Name##Params[] = {{#Arg, kTypeLibraryType<std::int32_t>}};
#include "control/interface/VisuInterface.def"
constexpr Member kEventMembers[] = {
#define VISU_EVENT(Name, Dispid) {K::Event, #Name, Dispid, "", {}},
#define VISU_EVENT_LONG(Name, Dispid, Arg) {K::Event, #Name, Dispid, "", k##Name##Params},
#include "control/interface/VisuInterface.def"
};

// The three macros together write one array for each enumeration: VISU_ENUM opens k_ plus its
// name, each VISU_ENUM_VALUE adds a row, and VISU_ENUM_END closes it.
#define VISU_ENUM(E) constexpr EnumValue k_##E[] = {
#define VISU_ENUM_VALUE(E, Name, Value) {#Name, Value},
#define VISU_ENUM_END(E) \
  }                      \
  ;
#include "control/interface/VisuInterface.def"

// Entries refer to each other by name: the control class Visu names _Visu as its default interface
// and __Visu as its event source. A renamed entry must be renamed in those fields too. describe()
// lists the entries in this order.
constexpr Entry kEntries[] = {
    {EntryKind::DualInterface, "_Visu", kVisuInterfaceId, kVisuMembers, {}, "", ""},
    {EntryKind::ControlClass, "Visu", kVisuClassId, {}, {}, "_Visu", "__Visu"},
    {EntryKind::Interface, "_General", kGeneralInterfaceId, {}, {}, "", ""},
    {EntryKind::Class, "General", kGeneralClassId, {}, {}, "_General", ""},
    {EntryKind::Interface, "_About", kAboutInterfaceId, {}, {}, "", ""},
    {EntryKind::Class, "About", kAboutClassId, {}, {}, "_About", ""},
    {EntryKind::DispatchInterface, "__Visu", kVisuEventsId, kEventMembers, {}, "", ""},
#define VISU_ENUM(E) {EntryKind::Enumeration, #E, "", {}, k_##E, "", ""},
#include "control/interface/VisuInterface.def"
};

// Version 1.0, as major and minor number. DllRegisterServer writes the same version as literal
// text, so the two must change together.
constexpr Library kLibrary{"Visualization", kLibraryId, 1, 0, "Visualization", kEntries};

// The switch has no default, so a compiler can warn when a new kind lacks a name; the return after
// it serves only values outside the enumeration.
std::string_view kindName(EntryKind k) {
  switch (k) {
    case EntryKind::DualInterface:
      return "dual interface";
    case EntryKind::Interface:
      return "interface";
    case EntryKind::DispatchInterface:
      return "event interface";
    case EntryKind::Class:
      return "class";
    case EntryKind::ControlClass:
      return "control class";
    case EntryKind::Enumeration:
      return "enumeration";
  }
  return "";
}

// The longest name, putref, has six characters, which is the width of the kind column in
// describe().
std::string_view memberKindName(MemberKind k) {
  switch (k) {
    case MemberKind::PropertyGet:
      return "get";
    case MemberKind::PropertyPut:
      return "put";
    case MemberKind::PropertyPutRef:
      return "putref";
    case MemberKind::Event:
      return "event";
  }
  return "";
}

std::string str(std::string_view s) {
  return std::string(s);
}

}  // namespace

// The library is a constant with static storage, so its address stays good while the code is
// loaded; VisuObject::queryInterface hands that address to hosts.
const Library& visualization() {
  return kLibrary;
}

// Exact, case-sensitive comparison, so Visu, _Visu and __Visu are three different entries. The
// result points into the library's own table and is not to be freed.
const Entry* findEntry(const Library& library, std::string_view name) {
  for (const Entry& e : library.entries)
    if (e.name == name) return &e;
  return nullptr;
}

// Builds one header line, then a block for each entry: its heading, its numbered members and its
// enumeration values.
std::string describe(const Library& library) {
  std::string out = "library " + str(library.name) + " " + std::to_string(library.majorVersion) +
                    "." + std::to_string(library.minorVersion) + " " + str(library.id) + " \"" +
                    str(library.helpString) + "\"\n";
  char line[160];
  for (const Entry& e : library.entries) {
    out += "\n" + str(kindName(e.kind)) + " " + str(e.name);
    if (!e.id.empty()) out += " " + str(e.id);
    if (!e.defaultInterface.empty()) out += " default " + str(e.defaultInterface);
    if (!e.sourceInterface.empty()) out += " source " + str(e.sourceInterface);
    out += "\n";
    // Slot numbers start again at 1 for each entry, since the row increments before it prints.
    int slot = 0;
    for (const Member& m : e.members) {
      std::string args;
      for (const Parameter& p : m.params)
        args += (args.empty() ? "" : ", ") + str(p.type) + " " + str(p.name);
      // The views are copied into strings because %s needs a terminating null; these temporaries
      // live until the call ends. The cast prints a negative dispid as its 32-bit pattern, so -4
      // appears as 0xFFFFFFFC. Events show their arguments in parentheses, properties their type
      // after a colon.
      std::snprintf(line, sizeof line, "  %2d  0x%08X  %-6s %s%s%s%s\n", ++slot,
                    static_cast<unsigned>(m.dispid), str(memberKindName(m.kind)).c_str(),
                    str(m.name).c_str(), m.kind == MemberKind::Event ? "(" : " : ",
                    m.kind == MemberKind::Event ? (args + ")").c_str() : str(m.type).c_str(), "");
      out += line;
    }
    for (const EnumValue& v : e.values)
      out += "  " + str(v.name) + " = " + std::to_string(v.value) + "\n";
  }
  return out;
}

}  // namespace typelib
