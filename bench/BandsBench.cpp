// SPDX-License-Identifier: MIT
// One fill of the 50 bands per frame: the level 0 of silence is the dearest (5124 additions of 1
// one at a time), a middle level the common case, and the literal stepwise form the reference.
// A frame's fill through the memo: a level it saw last (most frames of a look between two polls,
// and every frame of silence), and a new level each time.
#include "control/BandSynthesis.h"

#include <benchmark/benchmark.h>

namespace {

constexpr double kSilence = 0;
constexpr double kMiddle = 16384 / 327.67;  // 50.0015259254738

void BM_FillFrequencyBands(benchmark::State& state, double level) {
  double levels[bands::kBandCount + 1] = {};
  for (auto _ : state) {
    benchmark::DoNotOptimize(level);
    bands::FillFrequencyBands(level, levels);
    benchmark::DoNotOptimize(levels);
    benchmark::ClobberMemory();
  }
}

void BM_FillFrequencyBandsStepwise(benchmark::State& state, double level) {
  double levels[bands::kBandCount + 1] = {};
  for (auto _ : state) {
    benchmark::DoNotOptimize(level);
    for (int k = 1; k <= bands::kBandCount; ++k) levels[k] = bands::ComputeBandStepwise(level, k);
    benchmark::DoNotOptimize(levels);
    benchmark::ClobberMemory();
  }
}

void BM_BandMemo(benchmark::State& state, bool sameLevel) {
  double levels[bands::kBandCount + 1] = {};
  bands::BandMemo memo;
  int reading = 16384;
  for (auto _ : state) {
    if (!sameLevel) reading = reading == 16384 ? 16385 : 16384;
    const double level = reading / 327.67;
    memo.FillFrequencyBands(level, levels);
    benchmark::DoNotOptimize(levels);
    benchmark::ClobberMemory();
  }
}

void BM_NumberText(benchmark::State& state) {
  double v = 0.0016666666666667052;
  for (auto _ : state) {
    benchmark::DoNotOptimize(v);
    bands::NumberTextBuffer text = bands::NumberText(v);
    benchmark::DoNotOptimize(text);
  }
}

BENCHMARK_CAPTURE(BM_FillFrequencyBands, level0, kSilence)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FillFrequencyBandsStepwise, level0, kSilence)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FillFrequencyBands, level50, kMiddle)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FillFrequencyBandsStepwise, level50, kMiddle)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BandMemo, sameLevel, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BandMemo, newLevel, false)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NumberText);

}  // namespace

BENCHMARK_MAIN();
