// SPDX-License-Identifier: MIT
// Whole frames of the control on the raster surface.
#include <gtest/gtest.h>

#include <QImage>

#include "headless/HeadlessControl.h"
#include "platform/qt/RasterSurface.h"
#include "tests/unit/AllocationCounter.h"
#include "tests/unit/VisuTestAccess.h"

namespace {

class RasterFrame : public ::testing::Test {
 protected:
  void start(int widthPx, int heightPx) {
    c.site.setPrintMessages(false);
    c.site.setSurfaceFactory(
        [](std::string_view, bool) { return std::make_unique<qthost::RasterSurface>(15); });
    c.start(widthPx * 15, heightPx * 15);
  }
  const QImage& shown() const {
    return static_cast<const qthost::RasterSurface&>(c.visu->picMainSurface()).qimage();
  }
  HeadlessControl c;
};

TEST_F(RasterFrame, YellowStyleDrawsAYellowSpectrumOnBlack) {
  start(200, 100);
  c.visu->put_GraficStyle(d_Style::YellowStyle);
  c.device->setReading(0);  // silence still draws the band rule's vector
  c.clock.advance(100);
  const QImage& image = shown();
  ASSERT_EQ(image.size(), QSize(200, 100));
  EXPECT_EQ(image.pixel(199, 0), qRgb(0, 0, 0));  // background
  // Band 3 stands at 66: its peak is at x = 10, y = 34 (one pixel per unit here), where its
  // peak markers (0x00C0C0) sit; its left leg, in the gradient colour for 66 (yellow faded to
  // 88), crosses column 9.
  EXPECT_EQ(image.pixel(10, 34), qRgb(192, 192, 0));
  int legPixels = 0;
  for (int y = 34; y < 100; ++y) legPixels += image.pixel(9, y) == qRgb(88, 88, 0);
  EXPECT_GT(legPixels, 0);
}

TEST_F(RasterFrame, AGradientBackgroundShowsUnderTheBands) {
  start(200, 100);
  c.visu->put_BackColor(0x800000);
  c.visu->put_BackgroundType(d_back_type::GradientBackground);
  c.clock.advance(100);
  const QImage& image = shown();
  EXPECT_EQ(image.pixel(199, 0), qRgb(251, 251, 253));  // strip 1 of the vertical gradient
  EXPECT_EQ(image.pixel(199, 60), qRgb(0, 0, 128));     // strip 61 is the colour itself
}

TEST_F(RasterFrame, EveryTypeDrawsItsFramesWithoutAllocating) {
  start(100, 33);
  c.visu->put_ColorDrawType(d_type_drawcolor::Gradient);
  c.visu->put_BackgroundType(d_back_type::GradientBackground);
  c.device->setReading(16384);
  for (std::int32_t type = 1; type <= 9; ++type) {
    c.visu->put_VisualizationType(d_visu_type{type});
    c.clock.advance(100);
    const std::uint64_t before = testing_support::allocationCount();
    for (int frame = 0; frame < 50; ++frame) VisuTestAccess::RunFrame(*c.visu);
    EXPECT_EQ(testing_support::allocationCount() - before, 0u) << "type " << type;
  }
}

}  // namespace
