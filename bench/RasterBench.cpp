// SPDX-License-Identifier: MIT
// One spectrum-like frame (clear, then 100 segments on the 200 by 100 scale, a colour per band)
// at the control's smallest size and at full HD: the raster surface with a plain and with a
// picture background, the same frame through QPainter, and a bare QImage fill as the yardstick;
// then moving frames painted into a window's image beside a bare window's fill and paint.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/qt/RasterSurface.h"

namespace {

// The bands of a silent frame: a ragged picture with tall and empty bands.
constexpr double kBands[50] = {2,  1,  66, 45, 0,  24, 0,  16, 16, 14, 0,  11, 11, 10, 0,  0, 95,
                               86, 80, 66, 58, 49, 44, 0,  32, 28, 24, 22, 0,  16, 10, 5,  3, 2,
                               2,  1,  1,  1,  1,  1,  90, 83, 76, 71, 66, 0,  58, 55, 52, 0};

constexpr QRgb kBack = 0xFF102030;

host::OLE_COLOR bandColour(int i) {
  return host::OLE_COLOR(0x0000FF00u + 4u * unsigned(i));
}

QRgb bandRgb(int i) {
  return qRgb(0, 255, 4 * i);
}

// A full-size picture, as the gradient background hands over.
host::PictureRef gradient(int w, int h) {
  std::vector<std::uint32_t> argb(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) argb[size_t(y) * w + x] = qRgb(255 * x / w, 128, 255 * y / h);
  return std::make_shared<const host::Picture>(w, h, std::move(argb));
}

void BM_QImageFill(benchmark::State& state) {
  QImage image(int(state.range(0)), int(state.range(1)), QImage::Format_RGB32);
  for (auto _ : state) {
    image.fill(kBack);
    benchmark::DoNotOptimize(image.constBits());
    benchmark::ClobberMemory();
  }
}

// A surface of w by h pixels on the 200 by 100 scale of the frames below.
void setUp(qthost::RasterSurface& s, int w, int h) {
  s.move(0, 0, w * 15, h * 15);
  s.setScaleWidth(200);
  s.setScaleHeight(100);
  s.setBackColor(0x00302010);
}

void BM_RasterFrame(benchmark::State& state, bool withPicture) {
  const int w = int(state.range(0)), h = int(state.range(1));
  qthost::RasterSurface s;
  setUp(s, w, h);
  if (withPicture) s.setPicture(gradient(w, h));
  for (auto _ : state) {
    s.cls();
    for (int i = 1; i <= 50; ++i) {
      const float b = float(kBands[i - 1]);
      s.line(4.0f * (i - 1), 100, 4.0f * i - 2, 100 - b, bandColour(i));
      s.line(4.0f * i - 2, 100 - b, 4.0f * i, 100, bandColour(i));
    }
    benchmark::DoNotOptimize(s.qimage().constBits());
    benchmark::ClobberMemory();
  }
}

// A painter per frame, as a QPainter-based surface would open one for each cls.
void BM_PainterFrame(benchmark::State& state, bool drawBackground) {
  const int w = int(state.range(0)), h = int(state.range(1));
  QImage image(w, h, QImage::Format_RGB32);
  QImage background(w, h, QImage::Format_RGB32);
  {
    const host::PictureRef g = gradient(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) background.setPixel(x, y, g->pixels()[size_t(y) * w + x]);
  }
  for (auto _ : state) {
    if (!drawBackground) image.fill(kBack);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    if (drawBackground) p.drawImage(0, 0, background);
    p.scale(w / 200.0, h / 100.0);
    for (int i = 1; i <= 50; ++i) {
      const double b = kBands[i - 1];
      p.setPen(QPen(QColor(bandRgb(i)), 0));  // width 0: cosmetic, one pixel
      p.drawLine(QLineF(4.0 * (i - 1), 100, 4.0 * i - 2, 100 - b));
      p.drawLine(QLineF(4.0 * i - 2, 100 - b, 4.0 * i, 100));
    }
    p.end();
    benchmark::DoNotOptimize(image.constBits());
    benchmark::ClobberMemory();
  }
}

// Frames as a live full HD control shows them, each one painted into a window's image the way
// the widget paints (the changed rectangle through QPainter): the bands move every frame and a
// peak dot falls in each, so the old lines are erased and new ones drawn all over the image. The
// floor beside it fills its whole image and paints it, a bare window's frame.
class Moving {
 public:
  explicit Moving(int seed) : state_(std::uint32_t(seed) * 2654435761u | 1u) {}
  // The bands and peaks of the next frame: a random walk, as music moves the level.
  void step() {
    for (int i = 0; i < 50; ++i) {
      const int move = int(next() % 31) - 15;
      bands_[i] = std::clamp(bands_[i] + move, 0, 99);
      peaks_[i] = bands_[i] >= peaks_[i] ? bands_[i] : std::max(peaks_[i] - 1, 0);
    }
  }
  int band(int i) const { return bands_[i]; }
  int peak(int i) const { return peaks_[i]; }

 private:
  std::uint32_t next() {
    state_ ^= state_ << 13, state_ ^= state_ >> 17, state_ ^= state_ << 5;
    return state_;
  }
  std::uint32_t state_;
  int bands_[50] = {}, peaks_[50] = {};
};

void BM_LiveFrame(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  qthost::RasterSurface s;
  setUp(s, w, h);
  QImage window(w, h, QImage::Format_RGB32);
  Moving level(1);
  for (auto _ : state) {
    level.step();
    s.cls();
    for (int i = 1; i <= 50; ++i) {
      const float b = float(level.band(i - 1));
      s.line(4.0f * (i - 1), 100, 4.0f * i - 2, 100 - b, bandColour(i));
      s.line(4.0f * i - 2, 100 - b, 4.0f * i, 100, bandColour(i));
      s.pset(4.0f * i - 2, 99 - float(level.peak(i - 1)), 0x00FFFFFF);
    }
    const QRect changed = s.takeChanges();
    QPainter p(&window);
    p.drawImage(changed, s.qimage(), changed);
    p.end();
    benchmark::DoNotOptimize(window.constBits());
    benchmark::ClobberMemory();
  }
}

void BM_FloorFrame(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  QImage image(w, h, QImage::Format_RGB32), window(w, h, QImage::Format_RGB32);
  QRgb colour = 0;
  for (auto _ : state) {
    image.fill(QColor::fromRgb(colour += 0x010203));
    QPainter p(&window);
    p.drawImage(QPoint(0, 0), image);
    p.end();
    benchmark::DoNotOptimize(window.constBits());
    benchmark::ClobberMemory();
  }
}

void sizes(benchmark::internal::Benchmark* b) {
  b->Args({100, 33})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_QImageFill)->Apply(sizes);
BENCHMARK_CAPTURE(BM_RasterFrame, plain, false)->Apply(sizes);
BENCHMARK_CAPTURE(BM_RasterFrame, picture, true)->Apply(sizes);
BENCHMARK_CAPTURE(BM_PainterFrame, fill, false)->Apply(sizes);
BENCHMARK_CAPTURE(BM_PainterFrame, drawImage, true)->Apply(sizes);
BENCHMARK(BM_LiveFrame)->Apply(sizes);
BENCHMARK(BM_FloorFrame)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
