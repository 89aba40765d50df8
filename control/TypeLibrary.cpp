// SPDX-License-Identifier: MIT
#include "control/TypeLibrary.h"

#include <cstdio>

namespace typelib {
namespace {

using K = MemberKind;
// Type names are kept as plain text: nothing here resolves them, and describe prints them exactly
// as spelled.
constexpr std::string_view kColour = "OLE_COLOR";
constexpr std::string_view kLong = "long";
constexpr std::string_view kBoolean = "VARIANT_BOOL";
constexpr std::string_view kPicture = "IPictureDisp*";

// The dual interface in slot order; each property's get and put are operations of their own.
constexpr Member kVisuMembers[] = {
    {K::PropertyPut, "BackColor", 0x68030012, kColour, {}},
    {K::PropertyGet, "BackColor", 0x68030012, kColour, {}},
    {K::PropertyPut, "PeakColor", 0x68030011, kColour, {}},
    {K::PropertyGet, "GradientColor", 0x68030010, kColour, {}},
    {K::PropertyPut, "GradientColor", 0x68030010, kColour, {}},
    {K::PropertyGet, "PeakColor", 0x68030011, kColour, {}},
    {K::PropertyPut, "LineColor", 0x6803000F, kColour, {}},
    {K::PropertyGet, "CustomColor1", 0x6803000E, kColour, {}},
    {K::PropertyPut, "CustomColor1", 0x6803000E, kColour, {}},
    {K::PropertyGet, "CustomColor2", 0x6803000D, kColour, {}},
    {K::PropertyPut, "CustomColor2", 0x6803000D, kColour, {}},
    {K::PropertyGet, "CustomColor3", 0x6803000C, kColour, {}},
    {K::PropertyPut, "CustomColor3", 0x6803000C, kColour, {}},
    {K::PropertyGet, "CustomColor4", 0x6803000B, kColour, {}},
    {K::PropertyPut, "CustomColor4", 0x6803000B, kColour, {}},
    {K::PropertyGet, "LineColor", 0x6803000F, kColour, {}},
    {K::PropertyGet, "RefreshType", 0x6803000A, "d_type_refresh", {}},
    {K::PropertyPut, "RefreshType", 0x6803000A, "d_type_refresh", {}},
    {K::PropertyGet, "RefreshSpeed", 0x68030009, kLong, {}},
    {K::PropertyPut, "RefreshSpeed", 0x68030009, kLong, {}},
    {K::PropertyPutRef, "BackgroundPicture", 0x68030008, kPicture, {}},
    {K::PropertyGet, "BackgroundPicture", 0x68030008, kPicture, {}},
    {K::PropertyGet, "VisualizationType", 0x68030007, "d_visu_type", {}},
    {K::PropertyPut, "VisualizationType", 0x68030007, "d_visu_type", {}},
    {K::PropertyGet, "GraficStyle", 0x68030006, "d_Style", {}},
    {K::PropertyPut, "GraficStyle", 0x68030006, "d_Style", {}},
    {K::PropertyGet, "ColorDrawType", 0x68030005, "d_type_drawcolor", {}},
    {K::PropertyPut, "ColorDrawType", 0x68030005, "d_type_drawcolor", {}},
    {K::PropertyGet, "BackgroundType", 0x68030004, "d_back_type", {}},
    {K::PropertyPut, "BackgroundType", 0x68030004, "d_back_type", {}},
    {K::PropertyGet, "BackgroundGradientType", 0x68030003, "d_gra_type", {}},
    {K::PropertyPut, "BackgroundGradientType", 0x68030003, "d_gra_type", {}},
    {K::PropertyPut, "Enabled", 0x68030002, kBoolean, {}},
    {K::PropertyGet, "PeaksON", 0x68030001, kBoolean, {}},
    {K::PropertyPut, "PeaksON", 0x68030001, kBoolean, {}},
    {K::PropertyGet, "Enabled", 0x68030002, kBoolean, {}},
    {K::PropertyPut, "PeaksFallOf", 0x68030000, kLong, {}},
    {K::PropertyGet, "PeaksFallOf", 0x68030000, kLong, {}},
};

constexpr Parameter kFpsParams[] = {{"optFps", kLong}};
// Events carry no type text, only parameters, so describe prints a parameter list where a property
// shows its type. The third row comes out as "   3  0x00000003  event  FramesPerSecond(long
// optFps)", the first with empty parentheses.
constexpr Member kEventMembers[] = {
    {K::Event, "Click", 1, "", {}},
    {K::Event, "DoubleClick", 2, "", {}},
    {K::Event, "FramesPerSecond", 3, "", kFpsParams},
};

// The values are literals, not taken from the d_visu_type that the setters use, so a change to
// that enumeration does not reach this table by itself. The same holds for the enumeration tables
// below.
constexpr EnumValue kVisuTypes[] = {
    {"Spectrum", 1},
    {"Bar", 2},
    {"BarFilled", 3},
    {"Osciliscope", 4},
    {"DoubleOsciliscope", 5},
    {"SpecOsciliscope", 6},
    {"Sonar", 7},
    {"RoomFC", 8},
    {"Curve", 9},
};
constexpr EnumValue kRefreshTypes[] = {{"FrequencyRefresh", 1}, {"WaveVolumeRefresh", 2}};
constexpr EnumValue kDrawColours[] = {
    {"Normal", 1}, {"Spec4Colors", 2}, {"RandomColor", 3}, {"Gradient", 4}, {"RealFire", 5}};
constexpr EnumValue kBackTypes[] = {
    {"ColorBackground", 1}, {"GradientBackground", 2}, {"Picture", 3}};
constexpr EnumValue kStyles[] = {{"Custom", 1}, {"YellowStyle", 2}, {"XrayStyle", 3}};
constexpr EnumValue kGradientTypes[] = {{"VerticalGradient", 1}, {"HorizonatalGradient", 2}};

// Row order is both the order of the printed text and the search order of findEntry. The last two
// columns link a class to its default and source interface by name alone, so renaming an interface
// means changing its own row and each row that refers to it. "_Visu" and "__Visu" differ by one
// underscore and are separate entries. Enumerations have an empty id, which describe leaves out.
constexpr Entry kEntries[] = {
    {EntryKind::DualInterface, "_Visu", kVisuInterfaceId, kVisuMembers, {}, "", ""},
    {EntryKind::ControlClass, "Visu", kVisuClassId, {}, {}, "_Visu", "__Visu"},
    {EntryKind::Interface, "_General", kGeneralInterfaceId, {}, {}, "", ""},
    {EntryKind::Class, "General", kGeneralClassId, {}, {}, "_General", ""},
    {EntryKind::Interface, "_About", kAboutInterfaceId, {}, {}, "", ""},
    {EntryKind::Class, "About", kAboutClassId, {}, {}, "_About", ""},
    {EntryKind::DispatchInterface, "__Visu", kVisuEventsId, kEventMembers, {}, "", ""},
    {EntryKind::Enumeration, "d_visu_type", "", {}, kVisuTypes, "", ""},
    {EntryKind::Enumeration, "d_type_refresh", "", {}, kRefreshTypes, "", ""},
    {EntryKind::Enumeration, "d_type_drawcolor", "", {}, kDrawColours, "", ""},
    {EntryKind::Enumeration, "d_back_type", "", {}, kBackTypes, "", ""},
    {EntryKind::Enumeration, "d_Style", "", {}, kStyles, "", ""},
    {EntryKind::Enumeration, "d_gra_type", "", {}, kGradientTypes, "", ""},
};

constexpr Library kLibrary{"Visualization", kLibraryId, 1, 0, "Visualization", kEntries};

// There is no default case, so a compiler that checks switches can point out a kind added later
// without a name here.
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
  // Reached only by a value that is none of the listed enumerators.
  return "";
}

// The longest of these words is "putref" with six characters, the width describe pads this column
// to; a longer word would push its row out of line.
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

// A string_view can't be relied on to join with + or to end in a null character, so describe
// copies each view into a string before joining it or handing it to %s.
std::string str(std::string_view s) {
  return std::string(s);
}

}  // namespace

// The reference is to a constant with static storage, so callers may keep it and own nothing.
const Library& visualization() {
  return kLibrary;
}

// The match is exact, case and leading underscores included, and the first one wins. The pointer
// leads into the library's own entries, so it is good only as long as they are; an unknown name
// gives nullptr.
const Entry* findEntry(const Library& library, std::string_view name) {
  for (const Entry& e : library.entries)
    if (e.name == name) return &e;
  return nullptr;
}

std::string describe(const Library& library) {
  std::string out = "library " + str(library.name) + " " + std::to_string(library.majorVersion) +
                    "." + std::to_string(library.minorVersion) + " " + str(library.id) + " \"" +
                    str(library.helpString) + "\"\n";
  // Holds one member row at a time. The longest row of the present tables, the put of
  // BackgroundGradientType, takes 61 characters with its newline; snprintf would cut a row beyond
  // 159, newline included.
  char line[160];
  for (const Entry& e : library.entries) {
    out += "\n" + str(kindName(e.kind)) + " " + str(e.name);
    if (!e.id.empty()) out += " " + str(e.id);
    if (!e.defaultInterface.empty()) out += " default " + str(e.defaultInterface);
    if (!e.sourceInterface.empty()) out += " source " + str(e.sourceInterface);
    out += "\n";
    // The slot number isn't stored: it is the row's position, counted afresh from 1 in each entry.
    // Moving a row in a member table therefore changes the slot numbers printed.
    int slot = 0;
    for (const Member& m : e.members) {
      std::string args;
      for (const Parameter& p : m.params)
        args += (args.empty() ? "" : ", ") + str(p.type) + " " + str(p.name);
      // The temporary strings behind the c_str() pointers live until the end of this full
      // expression, so they outlast the call. The cast gives %X the unsigned argument it expects.
      std::snprintf(line, sizeof line, "  %2d  0x%08X  %-6s %s%s%s%s\n", ++slot,
                    static_cast<unsigned>(m.dispid), str(memberKindName(m.kind)).c_str(),
                    str(m.name).c_str(), m.kind == MemberKind::Event ? "(" : " : ",
                    m.kind == MemberKind::Event ? (args + ")").c_str() : str(m.type).c_str(), "");
      out += line;
    }
    // In kEntries no row has both members and values, so at most one of the two loops prints
    // anything; "_General" has neither and yields just its heading.
    for (const EnumValue& v : e.values)
      out += "  " + str(v.name) + " = " + std::to_string(v.value) + "\n";
  }
  return out;
}

}  // namespace typelib
