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
  // The longest stretch read, so that a header claiming days (or a stream without end) costs
  // neither memory nor hours: a day, as visu run's longest --ms.
  static constexpr std::int64_t kMaxMs = 86'400'000;

  // Opens the file (any format libsndfile reads; "-" is standard input, which may be a pipe).
  // Throws std::runtime_error naming the file and the cause when it cannot.
  explicit SoundLevels(const std::string& path);
  ~SoundLevels();
  SoundLevels(const SoundLevels&) = delete;
  SoundLevels& operator=(const SoundLevels&) = delete;

  struct Stretch {
    std::vector<std::int32_t> readings;
    std::int64_t lengthMs = 0;  // how much of the asked stretch the file holds
  };

  // One meter reading per 20 ms poll over [fromMs, fromMs + lengthMs), or up to where the
  // file's samples end when that is earlier, whatever its header claims, as MeterWindows cuts
  // them. A last, shorter stretch gives a reading too.
  // Reads forward from the start when the file cannot seek (a pipe).
  Stretch readings(std::int64_t fromMs, std::int64_t lengthMs);

 private:
  std::string name() const;  // as messages say it

  struct File;
  std::unique_ptr<File> file_;
  std::string path_;
};
