// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "control/Palettes.h"
#include "headless/HeadlessControl.h"
#include "platform/host/RecordingSurface.h"
#include "tests/unit/VisuTestAccess.h"

namespace {

using host::RecordingSurface;
using Op = RecordingSurface::Op;

// Checks what the control paints as its background by reading back the calls that its two surfaces
// record. A gradient is drawn strip by strip as boxes on the back surface, and the result is then
// set as the main surface's picture; a plain colour or a user's picture shows up on the main
// surface. Tests usually prepare fields through s() and then trigger painting with a setter or a
// resize, so the order of setup and trigger matters.
class Backgrounds : public ::testing::Test {
 protected:
  // Clearing comes after start(), so whatever is recorded during startup does not count towards a
  // test's calls.
  Backgrounds() {
    c.site.setPrintMessages(false);
    c.start();
    main().clearCalls();
    back().clearCalls();
  }
  // Writing a field here bypasses the setters: nothing is painted or notified until the test calls
  // one or forces a layout.
  VisuState& s() { return VisuTestAccess::state(*c.visu); }
  // The cast is unchecked, so the control must be running on recording surfaces.
  RecordingSurface& main() { return static_cast<RecordingSurface&>(c.visu->picMainSurface()); }
  RecordingSurface& back() { return static_cast<RecordingSurface&>(c.visu->picBackSurface()); }
  // Strips come back in drawing order and add up since the last clear, so a second gradient in the
  // same test would double the count.
  std::vector<RecordingSurface::Call> boxes() {
    std::vector<RecordingSurface::Call> out;
    for (const auto& call : back().calls())
      if (call.op == Op::Box) out.push_back(call);
    return out;
  }
  HeadlessControl c;
};

TEST_F(Backgrounds, ColourBackgroundClearsThePictureThenSetsTheColour) {
  c.visu->put_BackColor(0x123456);
  ASSERT_GE(main().calls().size(), 2u);
  EXPECT_EQ(main().calls()[0].op, Op::SetPicture);
  ASSERT_NE(main().calls()[0].picture, nullptr);
  EXPECT_TRUE(main().calls()[0].picture->isEmpty());
  EXPECT_EQ(main().calls()[1], RecordingSurface::call(Op::SetBackColor, 0, 0, 0, 0, 0x123456));
  EXPECT_EQ(main().calls()[2].op, Op::Cls);  // the setter's Spectrum picture follows
}

TEST_F(Backgrounds, HorizontalGradientHas200StripsReachingTheColourAt125) {
  s().BackColor = 0x800000;
  s().BackgroundGradientType = d_gra_type{7};  // anything but 1 is horizontal
  c.visu->put_BackgroundType(d_back_type::GradientBackground);
  auto strips = boxes();
  ASSERT_EQ(strips.size(), 200u);
  // Takes strip numbers from 1, while the vector counts from 0.
  auto rgb = [&](int strip) { return palette::SplitColor(strips[strip - 1].colour); };
  // One of 125 steps from white to the colour: red is 255 - 255/125 = 252.96, so 253, and blue is
  // 255 - 127/125 = 253.98, so 254.
  EXPECT_EQ(rgb(1), (palette::Rgb{253, 253, 254}));
  EXPECT_EQ(rgb(124), (palette::Rgb{2, 2, 129}));
  EXPECT_EQ(rgb(125), (palette::Rgb{0, 0, 128}));
  EXPECT_EQ(rgb(126), (palette::Rgb{0, 0, 126}));
  // Past strip 125 the expected values fall by 1/76 of the colour a strip: 128 - 75 * 128/76 =
  // 1.7, so blue ends at 2 and not at 0.
  EXPECT_EQ(rgb(200), (palette::Rgb{0, 0, 2}));
  // The strip's own colour is passed back in, so this compares the geometry alone.
  EXPECT_EQ(strips[0], RecordingSurface::call(Op::Box, 0, 0, 1, 100, strips[0].colour));
  EXPECT_EQ(strips[199], RecordingSurface::call(Op::Box, 199, 0, 200, 100, strips[199].colour));
  // The painted buffer becomes the visible surface's picture; the colour stays as it was.
  ASSERT_FALSE(main().calls().empty());
  EXPECT_EQ(main().calls().back().op, Op::SetPicture);
  EXPECT_NE(main().picture(), nullptr);
  for (const auto& call : main().calls()) EXPECT_NE(call.op, Op::SetBackColor);
  EXPECT_EQ(c.site.notifications(), (std::vector<std::string>{"Background"}));
}

TEST_F(Backgrounds, VerticalGradientOfWhiteIsWhiteFor61StripsThenGreys) {
  s().BackColor = 0xFFFFFF;
  s().BackgroundGradientType = d_gra_type::VerticalGradient;
  c.visu->put_BackgroundType(d_back_type::GradientBackground);
  auto strips = boxes();
  ASSERT_EQ(strips.size(), 100u);
  for (int p = 1; p <= 61; ++p) EXPECT_EQ(strips[p - 1].colour, 0xFFFFFFu) << p;
  EXPECT_EQ(strips[61].colour, 0xF9F9F9u);  // 255 - 255/40
  // 39 of the 40 steps down: 255 - 39 * 6.375 = 6.375, so 6.
  EXPECT_EQ(strips[99].colour, 0x060606u);
  EXPECT_EQ(strips[0], RecordingSurface::call(Op::Box, 0, 0, 200, 1, 0xFFFFFF));
  EXPECT_EQ(strips[99], RecordingSurface::call(Op::Box, 0, 99, 200, 100, 0x060606));
}

TEST_F(Backgrounds, BlackHorizontalGradientFadesFromNearWhiteAndIsBlackFrom125) {
  s().BackColor = 0;
  s().BackgroundGradientType = d_gra_type::HorizonatalGradient;
  c.visu->put_BackgroundType(d_back_type::GradientBackground);
  auto strips = boxes();
  ASSERT_EQ(strips.size(), 200u);
  EXPECT_EQ(strips[0].colour, 0xFDFDFDu);
  EXPECT_EQ(strips[123].colour, 0x020202u);
  for (int p = 125; p <= 200; ++p) ASSERT_EQ(strips[p - 1].colour, 0u) << p;
}

TEST_F(Backgrounds, ASystemColourShowsAsItselfButGradientsTreatItAsBlack) {
  c.visu->put_BackColor(0x80000005);
  EXPECT_EQ(main().backColor(), 0x80000005u);
  c.visu->put_BackgroundType(d_back_type::GradientBackground);
  auto strips = boxes();
  // The gradient type is left at its default here, and 100 strips means that it runs vertically.
  ASSERT_EQ(strips.size(), 100u);
  EXPECT_EQ(strips[60].colour, 0u);  // the strip that is the colour itself
}

TEST_F(Backgrounds, PictureBackgroundShowsTheUsersPictureOrKeepsTheColour) {
  auto picture =
      std::make_shared<const host::Picture>(2, 2, std::vector<std::uint32_t>(4, 0xFF00FF00));
  c.visu->putref_BackgroundPicture(picture);
  // The picture must still be null here, or the check after the type change would prove nothing.
  EXPECT_EQ(main().picture(), nullptr);  // only stored while the type is the colour
  c.visu->put_BackgroundType(d_back_type::Picture);
  EXPECT_EQ(main().picture(), picture);
  c.visu->putref_BackgroundPicture(nullptr);
  EXPECT_EQ(main().picture(), nullptr);
  EXPECT_EQ(main().backColor(), 0x800000u);  // the colour last set shows
  EXPECT_EQ(c.site.notifications(), (std::vector<std::string>{"Picture", "Background", "Picture"}));
}

TEST_F(Backgrounds, UnknownTypesLeaveTheSurfaceAlone) {
  for (std::int32_t type : {0, 4}) {
    c.visu->put_BackgroundType(d_back_type{type});
    EXPECT_TRUE(main().calls().empty()) << type;
    EXPECT_TRUE(back().calls().empty()) << type;
  }
}

TEST_F(Backgrounds, EveryLayoutAppliesTheBackgroundLast) {
  s().BackgroundType = d_back_type::GradientBackground;
  c.site.setExtent(3000, 1500);
  // Exactly 100 strips shows that the resize painted the gradient once; a second pass would make
  // 200.
  EXPECT_EQ(boxes().size(), 100u);
  ASSERT_FALSE(main().calls().empty());
  EXPECT_EQ(main().calls().back().op, Op::SetPicture);
}

}  // namespace
