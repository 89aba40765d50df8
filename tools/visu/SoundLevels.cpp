// SPDX-License-Identifier: MIT
#include "tools/visu/SoundLevels.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>

struct SoundLevels::File {
  SNDFILE* handle = nullptr;
  SF_INFO info{};
  ~File() {
    if (handle) sf_close(handle);
  }
};

std::int32_t peakToReading(float peak) {
  constexpr float kFullScale = 32767;
  if (!(peak > 0.0f)) return 0;  // also NaN
  return std::int32_t(std::lround(std::min(peak, 1.0f) * kFullScale));
}

SoundLevels::SoundLevels(const std::string& path) : file_(std::make_unique<File>()), path_(path) {
  file_->handle = sf_open(path.c_str(), SFM_READ, &file_->info);
  if (!file_->handle)
    throw std::runtime_error("cannot read the sound file \"" + path +
                             "\": " + sf_strerror(nullptr) + ".");
  if (file_->info.samplerate <= 0 || file_->info.channels <= 0)
    throw std::runtime_error("the sound file \"" + path + "\" has no samples to play.");
}

SoundLevels::~SoundLevels() = default;

std::int64_t SoundLevels::durationMs() const {
  return file_->info.frames * 1000 / file_->info.samplerate;
}

std::vector<std::int32_t> SoundLevels::readings(std::int64_t fromMs, std::int64_t lengthMs) {
  const std::int64_t rate = file_->info.samplerate;
  const int channels = file_->info.channels;
  const std::int64_t first = fromMs * rate / 1000;
  const std::int64_t end =
      std::min<std::int64_t>((fromMs + lengthMs) * rate / 1000, file_->info.frames);
  if (sf_seek(file_->handle, first, SEEK_SET) < 0)
    throw std::runtime_error("cannot seek in the sound file \"" + path_ +
                             "\": " + sf_strerror(file_->handle) + ".");

  // Poll n covers the frames from n * rate / 50 on, so rates that do not divide into 20 ms
  // steps drift by no more than one frame.
  const std::int64_t polls = (lengthMs + kPollMs - 1) / kPollMs;
  std::vector<std::int32_t> out;
  out.reserve(std::size_t(polls));
  std::vector<float> block(std::size_t(4096) * std::size_t(channels));
  std::int64_t at = first, inBlock = 0, used = 0;
  for (std::int64_t n = 0; n < polls; ++n) {
    const std::int64_t stop = std::min(end, first + (n + 1) * rate * kPollMs / 1000);
    float peak = 0;
    while (at < stop) {
      if (used == inBlock) {
        inBlock = sf_readf_float(file_->handle, block.data(), 4096);
        used = 0;
        if (inBlock <= 0) break;  // shorter than its header said: the rest is silence
      }
      const std::int64_t take = std::min(inBlock - used, stop - at);
      const float* s = block.data() + used * channels;
      for (const float* e = s + take * channels; s < e; ++s) peak = std::max(peak, std::fabs(*s));
      used += take;
      at += take;
    }
    if (at < stop) at = stop;
    out.push_back(peakToReading(peak));
  }
  return out;
}
