// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// A sound file read for its level: what the live meter would read while it plays.
class SoundLevels {
 public:
  static constexpr int kPollMs = 20;

  // Opens the file (any format libsndfile reads). Throws std::runtime_error naming the file
  // and the cause when it cannot.
  explicit SoundLevels(const std::string& path);
  ~SoundLevels();
  SoundLevels(const SoundLevels&) = delete;
  SoundLevels& operator=(const SoundLevels&) = delete;

  std::int64_t durationMs() const;

  // One meter reading per 20 ms poll over [fromMs, fromMs + lengthMs): the loudest channel's
  // absolute peak in the poll's 20 ms, scaled so that full scale reads 32767 and rounded, as
  // the sound server's peak meter reports it. A last, shorter stretch gives a reading too.
  std::vector<std::int32_t> readings(std::int64_t fromMs, std::int64_t lengthMs);

 private:
  struct File;
  std::unique_ptr<File> file_;
  std::string path_;
};

// A peak of 0..1 (more is clipped) as a meter reading.
std::int32_t peakToReading(float peak);
