// SPDX-License-Identifier: MIT
// The embedded control at the screen's scale factor (run at QT_SCALE_FACTOR 1, 1.5 and 2): it
// draws in device pixels, so its lines are one device pixel wide and equal bars come out equal,
// and the widget shows the surface's pixels one to one. What the control draws stays on its
// logical grid; only the pixels it lands on are finer. Writes what it saw to hidpi-SCALE.png in
// the working folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <cmath>
#include <map>
#include <memory>

#include "platform/mixer/Mixer.h"
#include "platform/mixer/ScriptedMixerDevice.h"
#include "platform/qt/ControlWidget.h"
#include "tests/QtTestRunner.h"
#include "tests/qt/QtTesting.h"

namespace {

using qttest::waitUntil;

constexpr QRgb kBlack = qRgb(0, 0, 0), kYellow = qRgb(255, 255, 0);

class HiDpi : public ::testing::Test {
 protected:
  HiDpi() {
    device->setReading(20000);
    widget.createControl("Visualization.Visu");
    // Yellow lines on plain black, without peak markers: only the bands' own figures show.
    put("BackgroundType", 1);
    put("BackColor", 0);
    put("ColorDrawType", 1);
    put("LineColor", 0x00FFFF);
    widget.dispatch().putByName("PeaksON", host::Variant::boolean(host::False));
    // 2 logical pixels a unit of the control's 200 by 100 scale.
    widget.resize(400, 200);
    widget.show();
  }
  void put(const char* name, std::int32_t value) {
    widget.dispatch().putByName(name, host::Variant(value));
  }
  double ratio() const { return widget.devicePixelRatioF(); }
  QImage shown() { return widget.grab().toImage().convertToFormat(QImage::Format_RGB32); }
  // The picture once the control has drawn bars into it.
  QImage drawn() {
    QImage image;
    EXPECT_TRUE(waitUntil([&] {
      image = shown();
      return countOf(image, kYellow) > 0;
    }));
    return image;
  }
  static int countOf(const QImage& image, QRgb colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) == colour;
    return n;
  }
  // The widths of the runs of non-black pixels along row y, by where they start.
  static std::map<int, int> runsOfRow(const QImage& image, int y) {
    std::map<int, int> runs;
    for (int x = 0; x < image.width();) {
      if (image.pixel(x, y) == kBlack) {
        ++x;
        continue;
      }
      const int start = x;
      while (x < image.width() && image.pixel(x, y) != kBlack) ++x;
      runs[start] = x - start;
    }
    return runs;
  }

  std::shared_ptr<mixer::ScriptedMixerDevice> device = mixer::ScriptedMixerDevice::create();
  mixer::ScopedMixerDevice installed{0, device};
  qthost::ControlWidget widget;
};

TEST_F(HiDpi, TheWidgetShowsTheSurfacesDevicePixelsOneToOne) {
  put("VisualizationType", 1);  // Spectrum: slanted lines, a pixel off shows
  const QImage image = drawn();
  const qthost::RasterSurface* surface = widget.site().visibleSurface();
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(surface->devicePixelRatio(), ratio());
  const QSize device(int(std::lround(400 * ratio())), int(std::lround(200 * ratio())));
  EXPECT_EQ(surface->qimage().size(), device);
  ASSERT_EQ(image.size(), device);
  // The frames go on while the picture is taken: compare with the surface as it is now.
  ASSERT_TRUE(waitUntil(
      [&] { return shown() == surface->qimage().convertToFormat(QImage::Format_RGB32); }));
  image.save(QString("hidpi-spectrum-%1.png").arg(ratio()));
}

TEST_F(HiDpi, BarsAreOneDevicePixelWideAndEvenlySpaced) {
  put("VisualizationType", 2);  // Bar: one vertical line a band, every 4 units from unit 2
  const QImage image = drawn();
  image.save(QString("hidpi-bar-%1.png").arg(ratio()));
  // Each bar's column is where its unit lands in device pixels: 2 logical pixels a unit.
  const double perUnit = 2 * ratio();
  std::map<int, int> columns;  // device column -> rows it is drawn in
  int wider = 0;
  QString first;
  for (int y = 0; y < image.height(); ++y) {
    for (const auto& [start, width] : runsOfRow(image, y)) {
      if (width != 1 && wider++ == 0)
        first = QString("%1 wide at %2, %3").arg(width).arg(start).arg(y);
      ++columns[start];
    }
  }
  EXPECT_EQ(wider, 0) << "runs wider than a device pixel, the first " << first.toStdString();
  ASSERT_GT(columns.size(), 10u);
  for (const auto& [column, rows] : columns) {
    const double unit = column / perUnit;
    const long band = std::lround((unit - 2) / 4);
    EXPECT_EQ(column, int(std::floor((2 + 4 * band) * perUnit))) << "a bar off its band's place";
  }
}

TEST_F(HiDpi, FilledBarsOfTheSameBandsAreEquallyWide) {
  put("VisualizationType", 3);  // BarFilled: four strokes a band, whole units apart
  const QImage image = drawn();
  image.save(QString("hidpi-barfilled-%1.png").arg(ratio()));
  // In the bottom row every band stands; each stroke is a device pixel, and the pattern of a
  // band repeats every 4 units, which is a whole number of device pixels at these scales.
  const int period = int(std::lround(8 * ratio()));
  const std::map<int, int> runs = runsOfRow(image, image.height() - 1);
  ASSERT_GT(runs.size(), 10u);
  std::map<int, int> widthsByPhase;
  for (const auto& [start, width] : runs) {
    EXPECT_EQ(width, 1) << "column " << start;
    const auto it = widthsByPhase.emplace(start % period, width).first;
    EXPECT_EQ(it->second, width) << "column " << start << " differs from the same stroke "
                                 << "of another band";
  }
}

}  // namespace

int main(int argc, char** argv) {
  return runQtTests(argc, argv, "visu_hidpi_tests", VISU_LIBRARY_PATH);
}
