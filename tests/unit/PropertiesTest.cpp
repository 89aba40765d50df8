// SPDX-License-Identifier: MIT
// The setters as hosts see them through dispatch: what each stores, what it does at once, and
// what it notifies, in order.
#include <gtest/gtest.h>

#include "control/interface/VisuEvents.h"
#include "headless/HeadlessControl.h"
#include "platform/host/Conversion.h"
#include "platform/host/PropertyBag.h"
#include "platform/host/RecordingSurface.h"
#include "tests/unit/VisuTestAccess.h"

namespace {

using host::RecordingSurface;
using host::Variant;
using Strings = std::vector<std::string>;

// Starts a full control and then clears the site's records and the surface's calls, so a test sees
// only what its own actions notify and draw, not the traces of start-up.
class Properties : public ::testing::Test {
 protected:
  Properties() {
    c.site.setPrintMessages(false);
    c.start();
    c.site.clearRecords();
    main().clearCalls();
  }
  RecordingSurface& main() { return static_cast<RecordingSurface&>(c.visu->picMainSurface()); }
  // A recorded Cls stands for a spectrum draw. Other calls on the surface do not count, so a
  // setter may touch the surface and still pass as not drawing.
  bool drewSpectrum() {
    for (const auto& call : main().calls())
      if (call.op == RecordingSurface::Op::Cls) return true;
    return false;
  }
  // Goes by name through dispatch, as a host does, so the value is converted to the property's
  // type before the setter runs. Tests that need the bare setter call c.visu directly.
  void put(std::string_view name, Variant v) { c.dispatch().putByName(name, std::move(v)); }
  Variant get(std::string_view name) { return c.dispatch().getByName(name); }
  HeadlessControl c;
};

// All cases run on one control that is not reset between them, so a stored value stays in force
// for the cases after it. Each value is read back straight after its own put, before a later case
// can change it.
TEST_F(Properties, EverySetterStoresNotifiesItsKeyAndDrawsOnlyWhereItShould) {
  struct Case {
    const char* name;
    Variant value;
    Strings notifications;
    bool drawsSpectrum;
  };
  // Each row gives the whole list of keys expected. The empty list for GraficStyle means that it
  // notifies nothing, and GradientColor is the one colour here that stores and notifies without a
  // spectrum draw.
  const Case cases[] = {
      {"PeaksFallOf", Variant(std::int32_t{9}), {"Thick_Fall"}, false},
      {"PeaksON", Variant::boolean(host::False), {"PeaksON"}, false},
      {"ColorDrawType", Variant(std::int32_t{3}), {"Draw_Typ"}, false},
      {"RefreshSpeed", Variant(std::int32_t{30}), {"RefreshSpeed"}, false},
      {"RefreshType", Variant(std::int32_t{2}), {"Type_Refresh"}, true},
      {"CustomColor4", Variant(std::int32_t{0x010203}), {"Fire4"}, true},
      {"CustomColor3", Variant(std::int32_t{0x010204}), {"Fire3"}, true},
      {"CustomColor2", Variant(std::int32_t{0x010205}), {"Fire2"}, true},
      {"CustomColor1", Variant(std::int32_t{0x010206}), {"Fire1"}, true},
      {"LineColor", Variant(std::int32_t{0x010207}), {"LineColor"}, true},
      {"GradientColor", Variant(std::int32_t{0x010208}), {"GradientColor"}, false},
      {"PeakColor", Variant(std::int32_t{0x010209}), {"PeakColor"}, true},
      {"BackColor", Variant(std::int32_t{0x01020A}), {"BackColor"}, true},
      {"GraficStyle", Variant(std::int32_t{1}), {}, false},
      {"BackgroundType", Variant(std::int32_t{1}), {"Background"}, false},
      {"BackgroundGradientType", Variant(std::int32_t{2}), {"BackVH"}, false},
      {"Enabled", Variant::boolean(host::True), {"Enabled"}, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Without clearing both logs here, the keys and the Cls of the previous case would be counted
    // for this one. The lists are compared whole, so an extra or repeated notification fails too.
    c.site.clearRecords();
    main().clearCalls();
    put(k.name, k.value);
    EXPECT_EQ(get(k.name), k.value);
    EXPECT_EQ(c.site.notifications(), k.notifications);
    EXPECT_EQ(drewSpectrum(), k.drawsSpectrum);
  }
}

TEST_F(Properties, BackgroundSettersApplyBeforeNotifyingAndColourOnesAfter) {
  // What the surface shows at the moment each key is notified.
  std::vector<std::pair<std::string, host::OLE_COLOR>> seen;
  // The observer runs while the setter is still at work, which is what lets it tell the two orders
  // apart; looking at the surface after the setter returned would show the same colour either way.
  c.site.setRecordObserver([&](const host::SiteRecord& r) {
    if (r.kind == host::SiteRecord::Kind::PropertyChanged)
      seen.emplace_back(r.text, main().backColor());
  });
  c.visu->put_BackColor(0x00FF00);  // notifies, then applies
  // Written past the setter, so the state holds 0x0000FF while the surface still shows 0x00FF00.
  // Whichever of the two the observer sees next tells whether the background was applied before
  // the notification.
  VisuTestAccess::state(*c.visu).BackColor = 0x0000FF;
  c.visu->put_BackgroundType(d_back_type::ColorBackground);  // applies, then notifies
  using Seen = std::vector<std::pair<std::string, host::OLE_COLOR>>;
  // 0x800000 is the colour from before put_BackColor, so that key went out first and the surface
  // changed afterwards. Had put_BackgroundType notified first, the second entry would be 0x00FF00.
  EXPECT_EQ(seen, (Seen{{"BackColor", 0x800000}, {"Background", 0x0000FF}}));
  EXPECT_EQ(main().backColor(), 0x0000FFu);
}

// A refused value must leave the stored value, the timer and the notifications as they were, and
// it raises no error to the host. The lowest accepted values are tried as well: 0 for PeaksFallOf
// and 1 for RefreshSpeed.
TEST_F(Properties, RangeChecksRefuseWithoutAnyTrace) {
  put("RefreshSpeed", Variant(std::int32_t{40}));
  c.site.clearRecords();
  for (std::int32_t v : {0, -5}) put("RefreshSpeed", Variant(v));
  EXPECT_EQ(get("RefreshSpeed"), Variant(std::int32_t{40}));
  // The stored speed is used unchanged as the interval of Timer3, so a refused value must not
  // reach the timer either.
  EXPECT_EQ(c.site.timer("Timer3")->interval(), 40);
  put("PeaksFallOf", Variant(std::int32_t{-1}));
  EXPECT_EQ(get("PeaksFallOf"), Variant(std::int32_t{5}));
  EXPECT_TRUE(c.site.notifications().empty());
  put("PeaksFallOf", Variant(std::int32_t{0}));
  put("RefreshSpeed", Variant(std::int32_t{1}));
  // The records were last cleared before the refused values, so exactly these two keys also prove
  // that 0, -5 and -1 notified nothing.
  EXPECT_EQ(c.site.notifications(), (Strings{"Thick_Fall", "RefreshSpeed"}));
  EXPECT_EQ(c.site.timer("Timer3")->interval(), 1);
}

// Going to 7 or 9 sets the refresh type to 2 and notifies it ahead of the type itself, even when
// it was 2 already, as in 7 to 9. Going from 7 back to 2 sets it to 1 without a Type_Refresh key,
// so a host that listens only to notifications does not hear of that change.
TEST_F(Properties, VisualizationTypeCouplesTheRefreshType) {
  struct Case {
    std::int32_t from, refreshBefore, to;
    std::int32_t refreshAfter;
    Strings notifications;
  };
  const Case cases[] = {
      {1, 1, 7, 2, {"Type_Refresh", "Visu_Typ"}},
      {7, 2, 2, 1, {"Visu_Typ"}},
      {7, 2, 9, 2, {"Type_Refresh", "Visu_Typ"}},
      {7, 1, 2, 1, {"Visu_Typ"}},  // the host set the band rule back meanwhile
      {1, 2, 3, 2, {"Visu_Typ"}},  // a host's choice among the first six types stays
      {1, 1, 12, 1, {"Visu_Typ"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.from) + " -> " + std::to_string(k.to));
    VisuState& s = VisuTestAccess::state(*c.visu);
    // Both members are set directly: going through the setters would run the coupling under test
    // while the starting point is still being laid.
    s.VisualizationType = d_visu_type{k.from};
    s.RefreshType = d_type_refresh{k.refreshBefore};
    c.site.clearRecords();
    main().clearCalls();
    put("VisualizationType", Variant(k.to));
    EXPECT_EQ(get("VisualizationType"), Variant(k.to));
    EXPECT_EQ(get("RefreshType"), Variant(k.refreshAfter));
    EXPECT_EQ(c.site.notifications(), k.notifications);
    EXPECT_TRUE(main().calls().empty());  // the setter draws nothing
  }
}

// Timer2 must keep running while the control is disabled. The values also pass through conversion:
// the text "False" becomes a boolean, and 5 reads back as True, not as 5.
TEST_F(Properties, EnabledSwitchesTheLevelAndFrameTimersOnly) {
  put("Enabled", Variant("False"));
  EXPECT_FALSE(c.site.timer("Timer1")->isEnabled());
  EXPECT_FALSE(c.site.timer("Timer3")->isEnabled());
  EXPECT_TRUE(c.site.timer("Timer2")->isEnabled());
  put("Enabled", Variant(std::int32_t{5}));  // any non-zero integer is True
  EXPECT_EQ(get("Enabled"), Variant::boolean(host::True));
  EXPECT_TRUE(c.site.timer("Timer3")->isEnabled());
}

// Names match in any letter case, and an unknown name or identifier throws. The kind of assignment
// matters too: the picture is refused by put and a plain colour by putRef.
TEST_F(Properties, DispatchNamesIdentifiersAndAssignmentKinds) {
  host::DispatchObject& d = c.dispatch();
  EXPECT_EQ(d.idOfName("peaksfallof"), 0x68030000);
  EXPECT_EQ(d.idOfName("BACKCOLOR"), 0x68030012);
  EXPECT_THROW(d.idOfName("Colour"), host::DispatchError);
  // One past the identifier of BackColor, checked just above; the next line tries one from below
  // the range.
  EXPECT_THROW(d.get(0x68030013), host::DispatchError);
  EXPECT_THROW(d.put(0x67FFFFFF, Variant(std::int32_t{1})), host::DispatchError);
  EXPECT_THROW(d.put(d.idOfName("BackgroundPicture"), Variant(host::makeEmptyPicture())),
               host::DispatchError);
  EXPECT_THROW(d.putRef(d.idOfName("LineColor"), Variant(std::int32_t{1})), host::DispatchError);
  // The standard conversion runs before the setter: text, hex and fractions.
  d.put(d.idOfName("RefreshSpeed"), Variant(" 40 "));
  d.put(d.idOfName("LineColor"), Variant("&H00FFFF"));
  // A fraction is accepted for an integer property: 2.5 is stored as 2, not 3.
  d.put(d.idOfName("PeaksFallOf"), Variant(2.5));
  EXPECT_EQ(get("RefreshSpeed"), Variant(std::int32_t{40}));
  EXPECT_EQ(get("LineColor"), Variant(std::int32_t{0xFFFF}));
  EXPECT_EQ(get("PeaksFallOf"), Variant(std::int32_t{2}));
  c.site.clearRecords();
  // Conversion fails before the setter is entered, so the 40 stored earlier survives and no key is
  // notified.
  EXPECT_THROW(d.put(d.idOfName("RefreshSpeed"), Variant("fast")), host::ConversionError);
  EXPECT_EQ(get("RefreshSpeed"), Variant(std::int32_t{40}));
  EXPECT_TRUE(c.site.notifications().empty());
}

// The shared pointers are compared, not the pixels, so a copy of the picture would fail. Assigning
// an empty Variant by reference takes the picture away, and the property then reads as empty.
TEST_F(Properties, PicturesGoByReferenceAndComeBackAsTheSameObject) {
  auto picture =
      std::make_shared<const host::Picture>(1, 1, std::vector<std::uint32_t>{0xFF0000FF});
  host::DispatchObject& d = c.dispatch();
  d.putRef(d.idOfName("BackgroundPicture"), Variant(picture));
  EXPECT_EQ(get("BackgroundPicture").asPicture(), picture);
  d.putRef(d.idOfName("BackgroundPicture"), Variant());
  EXPECT_TRUE(get("BackgroundPicture").isEmpty());
}

// Leaves the control unstarted, so each test chooses between create(), followed by reading a bag,
// and the ordinary start().
class Persistence : public ::testing::Test {
 protected:
  Persistence() { c.site.setPrintMessages(false); }
  // Builds, attaches and initialises the control but loads no properties; the test calls
  // ReadProperties itself. The site gets a plain pointer, and c.visu stays the owner.
  void create() {
    c.visu = std::make_unique<Visu>(c.site);
    c.site.attach(c.visu.get());
    c.visu->Initialize();
  }
  HeadlessControl c;
};

TEST_F(Persistence, AnEmptyBagGivesTheDefaultsButNoPicture) {
  create();
  host::MemoryPropertyBag empty;
  c.visu->ReadProperties(empty);
  // A second control, started the ordinary way, supplies the expected defaults, so they need not
  // be listed here and a new entry in kVisuProperties is compared without a change to this test.
  HeadlessControl fresh;
  fresh.site.setPrintMessages(false);
  fresh.start();
  for (const VisuPropertyInfo& info : kVisuProperties) {
    if (info.id == VisuProperty::BackgroundPicture) continue;
    EXPECT_EQ(VisuDispatch(*c.visu).get(dispidOf(info.id)), fresh.dispatch().get(dispidOf(info.id)))
        << info.name;
  }
  // The two ways of starting differ here: reading an empty bag leaves a null picture, while a
  // fresh control holds a picture object that is empty. Code that uses the property has to cope
  // with both.
  EXPECT_EQ(c.visu->get_BackgroundPicture(), nullptr);
  ASSERT_NE(fresh.visu->get_BackgroundPicture(), nullptr);
  EXPECT_TRUE(fresh.visu->get_BackgroundPicture()->isEmpty());
  EXPECT_TRUE(c.site.notifications().empty());
}

// Stored values bypass the setters, so the members can hold what a setter would refuse, such as
// speed 0 and fall -3, and the rest of the control must cope with them. The lower-case keys are
// found all the same.
TEST_F(Persistence, ReadingStoresMembersWithoutTheSettersEffects) {
  create();
  host::MemoryPropertyBag bag{{"style", std::int32_t{2}},
                              {"visu_typ", std::int32_t{8}},
                              {"refreshspeed", std::int32_t{0}},
                              {"thick_fall", std::int32_t{-3}}};
  c.visu->ReadProperties(bag);
  EXPECT_EQ(c.visu->get_GraficStyle(), d_Style::YellowStyle);
  EXPECT_EQ(c.visu->get_BackColor(), 0x800000u);  // the preset is not applied
  EXPECT_EQ(c.visu->get_VisualizationType(), d_visu_type::RoomFC);
  EXPECT_EQ(c.visu->get_RefreshType(), d_type_refresh::FrequencyRefresh);  // no coupling
  EXPECT_EQ(c.visu->get_RefreshSpeed(), 0);  // no range check; the frame timer stops
  EXPECT_EQ(c.site.timer("Timer3")->interval(), 0);
  EXPECT_EQ(c.visu->get_PeaksFallOf(), -3);
  EXPECT_TRUE(c.site.notifications().empty());
}

// The properties are read one after another with no rollback: an error leaves the control with the
// new values up to the failing key and the old ones after it.
TEST_F(Persistence, AConversionErrorKeepsWhatWasReadBefore) {
  create();
  host::MemoryPropertyBag bag{{"Enabled", host::Variant::boolean(host::False)},
                              {"RefreshSpeed", std::int32_t{33}},
                              {"Draw_Typ", "fire"},
                              {"PeakColor", std::int32_t{7}}};
  try {
    c.visu->ReadProperties(bag);
    ADD_FAILURE() << "a text for Draw_Typ was accepted";
  } catch (const host::ConversionError& e) {
    // The message must carry both the offending value and its key, which is why the exception is
    // caught here instead of merely being expected.
    EXPECT_NE(std::string(e.what()).find("\"fire\" for Draw_Typ"), std::string::npos) << e.what();
  }
  EXPECT_EQ(c.visu->get_Enabled(), host::False);
  EXPECT_EQ(c.visu->get_RefreshSpeed(), 33);
  EXPECT_EQ(c.visu->get_PeakColor(), 0u);  // read after the failure: never reached
}

TEST_F(Persistence, AnyNonZeroEnabledReadsAsTrue) {
  create();
  const std::pair<Variant, host::Boolean> cases[] = {
      {Variant(0.4), host::True},   {Variant(-0.4), host::True},
      {Variant("0.4"), host::True}, {Variant(0.0), host::False},
      {Variant("0"), host::False},  {Variant(std::int32_t{2}), host::True},
  };
  for (const auto& [stored, expected] : cases) {
    host::MemoryPropertyBag bag{{"Enabled", stored}};
    c.visu->ReadProperties(bag);
    EXPECT_EQ(c.visu->get_Enabled(), expected) << host::describeValue(stored);
  }
}

// A key missing from a bag reads as its default, so only differing values need storing. Enabled is
// the exception and is written even when True.
TEST_F(Persistence, WritingLeavesOutDefaultsButAlwaysStoresEnabled) {
  c.start();
  host::MemoryPropertyBag bag;
  c.visu->WriteProperties(bag);
  ASSERT_EQ(bag.entries().size(), 2u);
  EXPECT_EQ(bag.entries()[0].first, "Enabled");
  EXPECT_EQ(bag.entries()[0].second, Variant::boolean(host::True));
  EXPECT_EQ(bag.entries()[1].first, "Picture");  // an empty picture is not no picture

  c.visu->put_PeaksON(host::False);
  c.visu->put_BackColor(0x123456);
  host::MemoryPropertyBag changed;
  c.visu->WriteProperties(changed);
  Strings keys;
  // Entries keep the order in which they were written, so this comparison pins the order as well
  // as the set of keys.
  for (const auto& [k, v] : changed.entries()) keys.push_back(k);
  EXPECT_EQ(keys, (Strings{"Enabled", "PeaksON", "BackColor", "Picture"}));  // the write order
}

}  // namespace

namespace {

// Keeps every frame rate it receives, not just the last, so a test can check both the values and
// how often the event came.
struct CountingSink : VisuEventSink {
  int clicks = 0, doubleClicks = 0;
  std::vector<std::int32_t> fps;
  void Click() override { ++clicks; }
  void DoubleClick() override { ++doubleClicks; }
  void FramesPerSecond(std::int32_t optFps) override { fps.push_back(optFps); }
};

// Two sinks are connected through their own adapters, and one leaves halfway, to show that each
// raise goes to whoever is connected at that moment.
TEST(Events, ReachEveryConnectedSinkBeforeTheRaiseReturns) {
  HeadlessControl c;
  c.site.setPrintMessages(false);
  c.start();
  CountingSink first, second;
  VisuEventsAdapter a(first), b(second);
  c.site.connect(&a);
  c.site.connect(&b);
  c.visu->Click();
  EXPECT_EQ(first.clicks, 1);  // already delivered when Click returns
  EXPECT_EQ(second.clicks, 1);
  c.visu->DoubleClick();
  // Time passes only when the test advances the clock, so the rates are exact: 39 for the first
  // second and 40 for the next. The second sink is disconnected in between and keeps only the 39.
  c.clock.advance(1000);
  c.site.disconnect(&b);
  c.clock.advance(1000);
  EXPECT_EQ(first.doubleClicks, 1);
  EXPECT_EQ(first.fps, (std::vector<std::int32_t>{39, 40}));
  EXPECT_EQ(second.fps, (std::vector<std::int32_t>{39}));
}

}  // namespace
