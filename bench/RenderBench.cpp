// SPDX-License-Identifier: MIT
// visu render's speed: ten seconds of a generated sound rendered by a 100x33 control into each
// kind of output, reported as seconds of sound per second of CPU time (x real time).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/visu/SoundRender.h"

namespace {

constexpr int kRate = 44100;
constexpr double kSeconds = 10;

// A stereo tone whose loudness swells and falls twice a second, so the bands keep moving.
const std::string& soundFile() {
  static const std::string path = [] {
    const std::string p = (std::filesystem::temp_directory_path() /
                           ("visu-render-bench-" + std::to_string(::getpid()) + ".wav"))
                              .string();
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(p.c_str(), SFM_WRITE, &info);
    std::vector<float> samples(std::size_t(kRate * kSeconds) * 2);
    for (std::size_t i = 0; i < samples.size() / 2; ++i) {
      const double t = double(i) / kRate;
      const double v = std::sin(2 * M_PI * 440 * t) * (0.5 + 0.5 * std::sin(2 * M_PI * 2 * t));
      samples[2 * i] = samples[2 * i + 1] = float(v);
    }
    sf_writef_float(f, samples.data(), sf_count_t(samples.size() / 2));
    sf_close(f);
    std::atexit([] { std::filesystem::remove(soundFile()); });
    return p;
  }();
  return path;
}

enum Output { Apng, Gif, Frames };

void BM_Render(benchmark::State& state) {
  const auto output = Output(state.range(0));
  RenderJob job;
  job.sound = soundFile();
  job.width = 100;
  job.height = 33;
  job.settings = {{"VisualizationType", "Bar"}};
  const std::filesystem::path out =
      std::filesystem::temp_directory_path() / ("visu-render-bench-" + std::to_string(::getpid()));
  for (auto _ : state) {
    SoundRender render(job);
    std::unique_ptr<FrameWriter> writer;
    if (output == Frames) {
      std::filesystem::create_directory(out);
      writer = folderWriter(out.string());
    } else {
      const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      writer = output == Apng ? apngWriter(fd, render.frames()) : gifWriter(fd, 100, 33);
    }
    render.run(*writer, [](std::int64_t) { return true; });
    writer.reset();
    std::filesystem::remove_all(out);
  }
  state.counters["x_real_time"] =
      benchmark::Counter(kSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
  static const char* const kNames[] = {"apng", "gif", "png frames"};
  state.SetLabel(std::string("100x33, ") + kNames[output]);
}
BENCHMARK(BM_Render)->Arg(Apng)->Arg(Gif)->Arg(Frames)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
