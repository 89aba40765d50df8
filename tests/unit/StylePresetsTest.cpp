// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "headless/HeadlessControl.h"
#include "platform/host/RecordingSurface.h"
#include "tests/unit/VisuTestAccess.h"

namespace {

using Strings = std::vector<std::string>;

// Checks what put_GraficStyle does to a started headless control: which state values a preset
// writes, which keys it announces and in what order, and what it paints. The fixture clears the
// site's records after start(), so the notifications a test reads come from its own calls. The
// tests seed the state directly through s(), apply a style, then compare state, notifications and
// surfaces.
class StylePresets : public ::testing::Test {
 protected:
  StylePresets() {
    c.site.setPrintMessages(false);
    c.start();
    c.site.clearRecords();
  }
  VisuState& s() { return VisuTestAccess::state(*c.visu); }
  HeadlessControl c;
};

TEST_F(StylePresets, YellowWritesEightValuesAndNotifiesNineKeysInOrder) {
  // The seeded type, refresh and peak values differ from the preset's, so the checks below prove
  // real writes; LineColor is seeded to show what a preset must leave alone.
  s().VisualizationType = d_visu_type::Sonar;
  s().RefreshType = d_type_refresh::WaveVolumeRefresh;
  s().PeaksON = host::False;
  s().LineColor = 0x123456;
  c.visu->put_GraficStyle(d_Style::YellowStyle);
  EXPECT_EQ(c.site.notifications(),
            (Strings{"Type_Refresh", "PeakColor", "BackColor", "Draw_Typ", "Visu_Typ", "Thick_Fall",
                     "PeaksON", "Style", "GradientColor"}));
  EXPECT_EQ(s().VisualizationType, d_visu_type::Spectrum);
  EXPECT_EQ(s().RefreshType, d_type_refresh::FrequencyRefresh);
  EXPECT_EQ(s().BackColor, 0x000000u);
  EXPECT_EQ(s().ColorDrawType, d_type_drawcolor::Gradient);
  EXPECT_EQ(s().PeaksFallOf, 4);
  EXPECT_EQ(s().PeakColor, 0x00C0C0u);
  EXPECT_EQ(s().GradientColor, 0x00FFFFu);
  EXPECT_EQ(s().PeaksON, host::True);
  EXPECT_EQ(s().LineColor, 0x123456u);  // not part of the preset
  EXPECT_EQ(s().GradientTable[0], 0x00FFFFu);
  // The table fades from the gradient colour at index 0 to nearly black at 100: 0xFF falls to
  // 0x03, and a channel at 0 stays 0.
  EXPECT_EQ(s().GradientTable[100], 0x000303u);
  // With the colour background the surface turns black.
  EXPECT_EQ(c.visu->picMainSurface().backColor(), 0x000000u);
}

TEST_F(StylePresets, XrayAnnouncesThirteenKeysAndPaintsAWhiteGradient) {
  // Only with a gradient background does this test expect the preset to draw on the back surface.
  // The calls recorded so far are dropped, so the 100 counted below belong to the preset.
  s().BackgroundType = d_back_type::GradientBackground;
  s().BackgroundGradientType = d_gra_type::VerticalGradient;
  auto& back = static_cast<host::RecordingSurface&>(c.visu->picBackSurface());
  back.clearCalls();
  c.visu->put_GraficStyle(d_Style::XrayStyle);
  EXPECT_EQ(c.site.notifications(), (Strings{"GradientColor", "Type_Refresh", "Fire1", "Fire2",
                                             "Fire3", "Fire4", "PeakColor", "BackColor", "Draw_Typ",
                                             "Visu_Typ", "Thick_Fall", "PeaksON", "Style"}));
  EXPECT_EQ(s().BackColor, 0xFFFFFFu);
  EXPECT_EQ(s().PeakColor, 0x800000u);
  EXPECT_EQ(s().GradientTable[0], 0xFF0000u);
  EXPECT_EQ(s().GradientTable[100], 0x030000u);
  ASSERT_EQ(back.calls().size(), 100u);
  // Call 60 is still full white; the last one is down to 0x06 in each channel, not quite black.
  EXPECT_EQ(back.calls()[60].colour, 0xFFFFFFu);
  EXPECT_EQ(back.calls()[99].colour, 0x060606u);
}

TEST_F(StylePresets, OtherValuesAreStoredWithoutAnyEffect) {
  for (std::int32_t v : {1, 7, 0}) {
    c.visu->put_GraficStyle(d_Style{v});
    EXPECT_EQ(c.visu->get_GraficStyle(), d_Style{v});
  }
  EXPECT_TRUE(c.site.notifications().empty());
  // Still the colours the control had after start().
  EXPECT_EQ(s().BackColor, 0x800000u);
  EXPECT_EQ(s().GradientTable[0], 0x0000FFu);
}

TEST_F(StylePresets, ThePresetKeepsItsNameWhenItsValuesChangeLater) {
  c.visu->put_GraficStyle(d_Style::YellowStyle);
  c.visu->put_PeakColor(0x00FF00);
  EXPECT_EQ(c.visu->get_GraficStyle(), d_Style::YellowStyle);
}

}  // namespace
