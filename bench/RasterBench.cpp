// SPDX-License-Identifier: MIT
// One spectrum-like frame (clear, then 100 segments on the 200 by 100 scale, a colour per band)
// at the control's smallest size and at full HD: the raster surface with a plain and with a
// picture background, the same frame through QPainter, and a bare QImage fill as the yardstick.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QPen>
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

void BM_RasterFrame(benchmark::State& state, bool withPicture) {
  const int w = int(state.range(0)), h = int(state.range(1));
  qthost::RasterSurface s;
  s.move(0, 0, w * 15, h * 15);
  s.setScaleWidth(200);
  s.setScaleHeight(100);
  s.setBackColor(0x00302010);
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

void sizes(benchmark::internal::Benchmark* b) {
  b->Args({100, 33})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_QImageFill)->Apply(sizes);
BENCHMARK_CAPTURE(BM_RasterFrame, plain, false)->Apply(sizes);
BENCHMARK_CAPTURE(BM_RasterFrame, picture, true)->Apply(sizes);
BENCHMARK_CAPTURE(BM_PainterFrame, fill, false)->Apply(sizes);
BENCHMARK_CAPTURE(BM_PainterFrame, drawImage, true)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
