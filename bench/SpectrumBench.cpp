// SPDX-License-Identifier: MIT
// One poll of the spectrum band source as a control makes it every 20 ms: the poll's 20 ms of
// 48 kHz stereo pushed in, mixed, and the latest 2048 samples analysed into 50 bands.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "control/spectrum/SpectrumAnalyzer.h"

namespace {

constexpr int kRate = 48000;
constexpr int kFramesPerPoll = kRate / 50;

void BM_SpectrumPoll(benchmark::State& state) {
  spectrum::SpectrumAnalyzer analyzer(kRate);
  // A second of music-like sound: three tones and a little noise, looped.
  std::vector<float> sound(std::size_t(2 * kRate));
  unsigned noise = 1;
  for (int n = 0; n < kRate; ++n) {
    const double t = double(n) / kRate;
    noise = noise * 1664525u + 1013904223u;
    const double v = 0.3 * std::sin(2 * std::numbers::pi * 110 * t) +
                     0.2 * std::sin(2 * std::numbers::pi * 880 * t) +
                     0.1 * std::sin(2 * std::numbers::pi * 5000 * t) + 0.05 * (noise / 4.3e9 - 0.5);
    sound[std::size_t(2 * n)] = float(v);
    sound[std::size_t(2 * n + 1)] = float(0.9 * v);
  }
  int at = 0;
  for (auto _ : state) {
    analyzer.push(sound.data() + 2 * at, kFramesPerPoll, 2);
    analyzer.poll(20);
    benchmark::DoNotOptimize(analyzer.band(1));
    at = (at + kFramesPerPoll) % (kRate - kFramesPerPoll);
  }
}

BENCHMARK(BM_SpectrumPoll)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
