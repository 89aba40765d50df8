// SPDX-License-Identifier: MIT
// The control's interface as published: names, dispatch identifiers, bag keys, defaults, the
// orders of reading and writing, the slot order, the events and the enumerations. Stored bags
// and hosts depend on every letter of it, so it is written out here once more and walked
// against the type library, a bag the control reads and writes, and a new control.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/PropertyValues.h"
#include "control/interface/VisuProperties.h"
#include "control/library/TypeLibrary.h"
#include "headless/HeadlessControl.h"
#include "platform/host/Conversion.h"
#include "platform/host/PropertyBag.h"

namespace {

using host::Variant;

// Checks the control's properties, events and enumerations against tables written out by hand.
// Rows of kPublished are matched by index against kVisuProperties, by name against the members of
// the type library, by readOrder and writeOrder against the traffic a RecordingBag collects, and
// by dispid against a running control. kSlots fixes the order of the members of _Visu, while the
// expected events and enumerations sit inside their own test. A change to a property therefore has
// to agree in its row, in its two slots and in the control's own table.
struct Row {
  const char* name;
  // Rises by one from row to row, 0x68030000 to 0x68030012 for the 19 properties.
  std::int32_t dispid;
  const char* type;
  // The name in a stored bag, which can differ from the property's own: PeaksFallOf is kept under
  // "Thick_Fall". The two are compared separately.
  const char* key;
  // The bag's default, not always in the property's own type: Enabled is a VARIANT_BOOL but has
  // the integer 1 here, while PeaksON has a boolean. That is why the tests below pass VARIANT_BOOL
  // rows through host::toBool.
  Variant defaultValue;
  // Positions counted from 1, so the tests subtract 1 to index the recorded accesses. The orders
  // differ: PeaksON is read seventh but written eighth.
  int readOrder, writeOrder;
};

// An empty Variant means no picture; the row that uses it takes the isEmpty branches of the tests.
const Variant kNoPicture;
// Row i must describe kVisuProperties[i], so a new row goes in at the same position as there. Each
// order column holds every number from 1 to 19 once; a repeated number would leave one recorded
// access unchecked.
const Row kPublished[] = {
    {"PeaksFallOf", 0x68030000, "long", "Thick_Fall", std::int32_t{5}, 6, 6},
    {"PeaksON", 0x68030001, "VARIANT_BOOL", "PeaksON", Variant::boolean(host::True), 7, 8},
    {"Enabled", 0x68030002, "VARIANT_BOOL", "Enabled", std::int32_t{1}, 1, 1},
    {"BackgroundGradientType", 0x68030003, "d_gra_type", "BackVH", std::int32_t{1}, 16, 9},
    {"BackgroundType", 0x68030004, "d_back_type", "Background", std::int32_t{1}, 18, 13},
    {"ColorDrawType", 0x68030005, "d_type_drawcolor", "Draw_Typ", std::int32_t{1}, 5, 5},
    {"GraficStyle", 0x68030006, "d_Style", "Style", std::int32_t{1}, 4, 4},
    {"VisualizationType", 0x68030007, "d_visu_type", "Visu_Typ", std::int32_t{1}, 3, 3},
    {"BackgroundPicture", 0x68030008, "IPictureDisp*", "Picture", kNoPicture, 19, 19},
    {"RefreshSpeed", 0x68030009, "long", "RefreshSpeed", std::int32_t{25}, 2, 2},
    {"RefreshType", 0x6803000A, "d_type_refresh", "Type_Refresh", std::int32_t{1}, 8, 7},
    {"CustomColor4", 0x6803000B, "OLE_COLOR", "Fire4", std::int32_t{0xFF}, 15, 17},
    {"CustomColor3", 0x6803000C, "OLE_COLOR", "Fire3", std::int32_t{0x80FF}, 14, 16},
    {"CustomColor2", 0x6803000D, "OLE_COLOR", "Fire2", std::int32_t{0xFFFF}, 13, 15},
    {"CustomColor1", 0x6803000E, "OLE_COLOR", "Fire1", std::int32_t{0xFF00}, 12, 14},
    {"LineColor", 0x6803000F, "OLE_COLOR", "LineColor", std::int32_t{0xFF}, 10, 11},
    {"GradientColor", 0x68030010, "OLE_COLOR", "GradientColor", std::int32_t{0xFF}, 17, 18},
    {"PeakColor", 0x68030011, "OLE_COLOR", "PeakColor", std::int32_t{0xFFFFFF}, 9, 10},
    {"BackColor", 0x68030012, "OLE_COLOR", "BackColor", std::int32_t{0x800000}, 11, 12},
};

// The operations of _Visu in slot order.
const char* const kSlots[] = {
    "put BackColor",
    "get BackColor",
    "put PeakColor",
    "get GradientColor",
    "put GradientColor",
    "get PeakColor",
    "put LineColor",
    "get CustomColor1",
    "put CustomColor1",
    "get CustomColor2",
    "put CustomColor2",
    "get CustomColor3",
    "put CustomColor3",
    "get CustomColor4",
    "put CustomColor4",
    "get LineColor",
    "get RefreshType",
    "put RefreshType",
    "get RefreshSpeed",
    "put RefreshSpeed",
    "putref BackgroundPicture",
    "get BackgroundPicture",
    "get VisualizationType",
    "put VisualizationType",
    "get GraficStyle",
    "put GraficStyle",
    "get ColorDrawType",
    "put ColorDrawType",
    "get BackgroundType",
    "put BackgroundType",
    "get BackgroundGradientType",
    "put BackgroundGradientType",
    "put Enabled",
    "get PeaksON",
    "put PeaksON",
    "get Enabled",
    "put PeaksFallOf",
    "get PeaksFallOf",
};

// Gives the word that starts a line of kSlots, so that kind and name can be compared as one string
// such as "putref BackgroundPicture".
std::string kindOf(typelib::MemberKind k) {
  switch (k) {
    case typelib::MemberKind::PropertyGet:
      return "get";
    case typelib::MemberKind::PropertyPut:
      return "put";
    case typelib::MemberKind::PropertyPutRef:
      return "putref";
    case typelib::MemberKind::Event:
      return "event";
  }
  // Reached only for a value outside the four kinds; "?" matches no slot, so the comparison fails
  // visibly.
  return "?";
}

// Throws instead of asserting because the fatal ASSERT macros need a function returning void.
// GoogleTest reports the exception as a failure of the running test, and callers can use the
// reference without a null check.
const typelib::Entry& entry(std::string_view name) {
  const typelib::Entry* e = typelib::findEntry(typelib::visualization(), name);
  if (!e) throw std::runtime_error("the type library has no " + std::string(name));
  return *e;
}

// Keeps every read and write in order, answering reads from what it holds.
class RecordingBag : public host::PropertyBag {
 public:
  // One call on the bag; its index in the vector is its place in the order.
  struct Access {
    std::string key;
    Variant value, defaultValue;
  };
  Variant read(std::string_view key, const Variant& defaultValue) override {
    // The value stays empty for a read, since only the key and the default come from the control.
    reads.push_back({std::string(key), Variant(), defaultValue});
    // Handing back the default makes this act as a bag with nothing stored, so after
    // ReadProperties the control should hold its defaults.
    return defaultValue;
  }
  void write(std::string_view key, const Variant& value, const Variant& defaultValue) override {
    writes.push_back({std::string(key), value, defaultValue});
  }
  std::vector<Access> reads, writes;
};

TEST(InterfaceTable, HoldsThePublishedPropertiesInDispatchOrder) {
  // Fatal, because the loop uses one index for both tables and would run past the shorter one.
  ASSERT_EQ(std::size(kVisuProperties), std::size(kPublished));
  for (std::size_t i = 0; i < std::size(kPublished); ++i) {
    const Row& row = kPublished[i];
    const VisuPropertyInfo& info = kVisuProperties[i];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(info.name, row.name);
    EXPECT_EQ(dispidOf(info.id), row.dispid);
    EXPECT_EQ(info.typeName, row.type);
    EXPECT_EQ(info.key, row.key);
    EXPECT_EQ(property_values::bagDefault(info), row.defaultValue);
    EXPECT_EQ(info.readOrder, row.readOrder);
    EXPECT_EQ(info.writeOrder, row.writeOrder);
    // The picture alone is set by reference, which agrees with its "putref" entry in kSlots.
    EXPECT_EQ(info.byReference, std::string_view(row.name) == "BackgroundPicture");
  }
}

TEST(InterfaceTable, TheTypeLibraryListsEverySlotWithItsPropertysIdentifierAndType) {
  const typelib::Entry& visu = entry("_Visu");
  ASSERT_EQ(visu.members.size(), std::size(kSlots));
  for (std::size_t slot = 0; slot < visu.members.size(); ++slot) {
    const typelib::Member& m = visu.members[slot];
    EXPECT_EQ(kindOf(m.kind) + " " + std::string(m.name), kSlots[slot]) << "slot " << slot + 1;
    // Found by name, so the get and the put of a property meet the same row and must share its
    // identifier and type. The pointer stays null for a member with no row, and the assertion
    // below stops the test before it is used.
    const Row* row = nullptr;
    for (const Row& r : kPublished)
      if (m.name == r.name) row = &r;
    ASSERT_NE(row, nullptr) << m.name;
    EXPECT_EQ(m.dispid, row->dispid) << m.name;
    EXPECT_EQ(m.type, row->type) << m.name;
  }
}

TEST(InterfaceTable, TheTypeLibraryHoldsTheEventsAndEnumerations) {
  const typelib::Entry& events = entry("__Visu");
  // Guards the fixed indexes 0 to 2 used below, as the check on params.size() does for params[0].
  ASSERT_EQ(events.members.size(), 3u);
  const std::pair<const char*, int> expected[] = {
      {"Click", 1}, {"DoubleClick", 2}, {"FramesPerSecond", 3}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(events.members[i].kind, typelib::MemberKind::Event);
    EXPECT_EQ(events.members[i].name, expected[i].first);
    EXPECT_EQ(events.members[i].dispid, expected[i].second);
  }
  ASSERT_EQ(events.members[2].params.size(), 1u);
  EXPECT_EQ(events.members[2].params[0].name, "optFps");
  EXPECT_EQ(events.members[2].params[0].type, "long");
  EXPECT_EQ(kDispidClick, 1);
  EXPECT_EQ(kDispidFramesPerSecond, 3);

  using Values = std::vector<std::pair<std::string, std::int32_t>>;
  // Names are compared letter for letter, so Osciliscope and HorizonatalGradient have to stay
  // spelled this way.
  const std::pair<const char*, Values> enums[] = {
      {"d_visu_type",
       {{"Spectrum", 1},
        {"Bar", 2},
        {"BarFilled", 3},
        {"Osciliscope", 4},
        {"DoubleOsciliscope", 5},
        {"SpecOsciliscope", 6},
        {"Sonar", 7},
        {"RoomFC", 8},
        {"Curve", 9}}},
      {"d_type_refresh", {{"FrequencyRefresh", 1}, {"WaveVolumeRefresh", 2}}},
      {"d_type_drawcolor",
       {{"Normal", 1}, {"Spec4Colors", 2}, {"RandomColor", 3}, {"Gradient", 4}, {"RealFire", 5}}},
      {"d_back_type", {{"ColorBackground", 1}, {"GradientBackground", 2}, {"Picture", 3}}},
      {"d_Style", {{"Custom", 1}, {"YellowStyle", 2}, {"XrayStyle", 3}}},
      {"d_gra_type", {{"VerticalGradient", 1}, {"HorizonatalGradient", 2}}},
  };
  // The order of the library's entries is checked too, not just their presence.
  std::vector<std::string> order;
  for (const typelib::Entry& e : typelib::visualization().entries)
    order.push_back(std::string(e.name));
  EXPECT_EQ(order,
            (std::vector<std::string>{"_Visu", "Visu", "_General", "General", "_About", "About",
                                      "__Visu", "d_visu_type", "d_type_refresh", "d_type_drawcolor",
                                      "d_back_type", "d_Style", "d_gra_type"}));
  for (const auto& [name, values] : enums) {
    // Rebuilding the whole list lets one comparison catch a missing, extra, renamed, renumbered or
    // moved value.
    Values listed;
    for (const typelib::EnumValue& v : entry(name).values)
      listed.emplace_back(std::string(v.name), v.value);
    EXPECT_EQ(listed, values) << name;
  }
  // The C++ enumerators are the same list.
  EXPECT_EQ(static_cast<int>(d_visu_type::Curve), 9);
  EXPECT_EQ(static_cast<int>(d_gra_type::HorizonatalGradient), 2);
}

TEST(InterfaceTable, TheControlReadsAndWritesEveryKeyInItsOrderWithItsDefault) {
  HeadlessControl c;
  c.site.setPrintMessages(false);
  c.start();
  RecordingBag bag;
  // Reading comes first: it loads the defaults from the bag, and the write that follows then shows
  // what the control made of them.
  c.visu->ReadProperties(bag);
  c.visu->WriteProperties(bag);
  // With both counts equal to the table's size, the order numbers minus 1 are valid indexes, and
  // an extra or missing access fails here.
  ASSERT_EQ(bag.reads.size(), std::size(kPublished));
  ASSERT_EQ(bag.writes.size(), std::size(kPublished));
  for (const Row& row : kPublished) {
    SCOPED_TRACE(row.name);
    const RecordingBag::Access& read = bag.reads[std::size_t(row.readOrder - 1)];
    EXPECT_EQ(read.key, row.key);
    EXPECT_EQ(read.defaultValue, row.defaultValue);
    const RecordingBag::Access& written = bag.writes[std::size_t(row.writeOrder - 1)];
    EXPECT_EQ(written.key, row.key);
    EXPECT_EQ(written.defaultValue, row.defaultValue);
    // What is written is what dispatch reports, after an empty bag: the default itself.
    EXPECT_EQ(written.value, c.dispatch().get(row.dispid));
    // The comparison depends on the kind of value: an empty picture default must be written as
    // empty, booleans are compared by truth because Enabled's default is the integer 1, and the
    // rest must be equal as they stand.
    if (row.defaultValue.isEmpty())
      EXPECT_TRUE(written.value.isEmpty());
    else if (std::string_view(row.type) == "VARIANT_BOOL")
      EXPECT_EQ(host::toBool(written.value, row.name), host::toBool(row.defaultValue, row.name));
    else
      EXPECT_EQ(written.value, row.defaultValue);
  }
}

// Nothing is read from a bag here, so the values are those start() leaves. They should equal the
// bag defaults except for the picture.
TEST(InterfaceTable, ANewControlStartsFromTheDefaults) {
  HeadlessControl c;
  c.site.setPrintMessages(false);
  c.start();
  for (const Row& row : kPublished) {
    SCOPED_TRACE(row.name);
    const Variant v = c.dispatch().get(row.dispid);
    if (row.defaultValue.isEmpty()) {
      // A new control holds an empty picture rather than none.
      ASSERT_TRUE(v.isPicture());
      EXPECT_TRUE(v.asPicture()->isEmpty());
    } else if (std::string_view(row.type) == "VARIANT_BOOL") {
      // Dispatch reports a boolean, so the row's default is first turned into one: Enabled's
      // integer 1 becomes Variant::boolean of true.
      EXPECT_EQ(v, Variant::boolean(host::toBool(row.defaultValue, row.name)));
    } else {
      EXPECT_EQ(v, row.defaultValue);
    }
  }
}

}  // namespace
