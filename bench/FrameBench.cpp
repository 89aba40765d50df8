// SPDX-License-Identifier: MIT
// One whole frame of each visualization type on the raster surface, with a gradient
// background and gradient colouring, beside the cost of filling an image of the same size, and
// one frame of Demoshell's control met with cold caches.
#include <benchmark/benchmark.h>

#include <QImage>
#include <vector>

#include "headless/HeadlessControl.h"
#include "platform/qt/RasterSurface.h"
#include "tests/unit/VisuTestAccess.h"

namespace {

constexpr int kTwipsPerPixel = 15;

struct Size {
  int width, height;
};
constexpr Size kSizes[] = {{100, 33}, {1920, 1080}};

void BM_ImageFill(benchmark::State& state) {
  const Size size = kSizes[state.range(0)];
  QImage image(size.width, size.height, QImage::Format_RGB32);
  unsigned colour = 0;
  for (auto _ : state) {
    image.fill(QColor::fromRgb(++colour & 0xFFFFFF));
    benchmark::DoNotOptimize(image.constBits());
  }
  state.SetLabel(std::to_string(size.width) + "x" + std::to_string(size.height));
}

void BM_RunFrame(benchmark::State& state) {
  const auto type = d_visu_type{std::int32_t(state.range(0))};
  const Size size = kSizes[state.range(1)];
  HeadlessControl c(kTwipsPerPixel);
  c.site.setPrintMessages(false);
  c.site.setSurfaceFactory([](std::string_view, bool) {
    return std::make_unique<qthost::RasterSurface>(kTwipsPerPixel);
  });
  c.device->setReading(16384);
  c.start(size.width * kTwipsPerPixel, size.height * kTwipsPerPixel);
  c.visu->put_ColorDrawType(d_type_drawcolor::Gradient);
  c.visu->put_BackgroundType(d_back_type::GradientBackground);
  c.visu->put_VisualizationType(type);
  c.clock.advance(100);  // the level reaches the bands
  for (auto _ : state) VisuTestAccess::RunFrame(*c.visu);
  state.SetLabel(std::to_string(size.width) + "x" + std::to_string(size.height));
}

// One frame of a control in its default look (Demoshell's at 107x33 pixels, or a full HD one),
// the level changing each frame, with the caches emptied before it, as a live program's frame meets
// them 25 ms after the last one: the frame's drawing, then the surfaces' changes as the host takes
// them.
void BM_ColdFrame(benchmark::State& state) {
  HeadlessControl c(kTwipsPerPixel);
  c.site.setPrintMessages(false);
  std::vector<qthost::RasterSurface*> surfaces;
  c.site.setSurfaceFactory([&](std::string_view, bool) {
    auto s = std::make_unique<qthost::RasterSurface>(kTwipsPerPixel);
    surfaces.push_back(s.get());
    return s;
  });
  c.device->setReading(16384);
  const Size size = state.range(0) ? kSizes[1] : Size{107, 33};
  c.start(size.width * kTwipsPerPixel, size.height * kTwipsPerPixel);
  c.clock.advance(100);
  std::vector<char> junk(48 << 20);  // more than the last-level cache
  unsigned seed = 1;
  for (auto _ : state) {
    state.PauseTiming();
    seed = seed * 1103515245 + 12345;
    c.device->setReading(int(seed >> 17) & 32767);
    c.clock.advance(25);
    for (size_t i = 0; i < junk.size(); i += 64) junk[i] = char(i + seed);
    benchmark::ClobberMemory();
    state.ResumeTiming();
    VisuTestAccess::RunFrame(*c.visu);
    for (auto* s : surfaces) benchmark::DoNotOptimize(s->takeChanges());
  }
  state.SetLabel(std::to_string(size.width) + "x" + std::to_string(size.height));
}
BENCHMARK(BM_ColdFrame)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(300)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ImageFill)->Arg(0)->Arg(1);
BENCHMARK(BM_RunFrame)->ArgsProduct({benchmark::CreateDenseRange(1, 9, 1), {0, 1}});

}  // namespace

BENCHMARK_MAIN();
