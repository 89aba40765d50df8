// SPDX-License-Identifier: MIT
// The latest samples of a live source, for a host that analyses them (the spectrum): a handle
// of the pulse device records them beside its meter as its caller reads the meter, and the host
// takes them at its own poll, on the same thread or another.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace mixer {

// Holds the latest `frames` frames written, interleaved floats of -1..1, and what came new since
// the reader's last read. A handle records into it only while the host wants the samples, so a
// host that may ask for them later hands the window over from the start and turns it on and off
// with want(). One handle at a time writes into a window.
class SampleWindow {
 public:
  explicit SampleWindow(std::size_t frames) : frames_(std::max<std::size_t>(frames, 1)) {}
  SampleWindow(const SampleWindow&) = delete;
  SampleWindow& operator=(const SampleWindow&) = delete;

  std::size_t frames() const { return frames_; }

  // Whether the host wants the samples now (off at first). A handle opens or closes its
  // recording at its next read of the meter.
  void want(bool on) { wanted_ = on; }
  bool wanted() const { return wanted_; }

  // How many polls the writer holds its meter's level back (its latency option): a reader
  // that analyses the samples holds what it makes of them back as many polls, so that the two
  // stay in step. 0 by default.
  void setDelayPolls(int polls) { delayPolls_ = polls; }
  int delayPolls() const { return delayPolls_; }

  // The writer's side.
  // A new recording of `channels` channels at `rate` frames a second: what the window held
  // goes, and it is silence until the first write. Allocates only when it needs more room.
  void start(unsigned channels, unsigned rate) {
    std::lock_guard guard(lock_);
    channels_ = channels;
    rate_ = rate;
    ring_.assign(frames_ * channels, 0.0f);
    head_ = fresh_ = 0;
    restart();
  }
  // Interleaved frames of the recording; null writes that many frames of silence (a hole in
  // the stream). Of more than the window's length, only the last window's worth stays.
  void write(const float* interleaved, std::size_t frames) {
    std::lock_guard guard(lock_);
    if (channels_ == 0) return;
    silent_ = false;
    fresh_ = std::min(fresh_ + frames, frames_);
    if (frames > frames_) {
      if (interleaved) interleaved += (frames - frames_) * channels_;
      frames = frames_;
    }
    while (frames > 0) {
      const std::size_t run = std::min(frames, frames_ - head_);
      float* at = ring_.data() + head_ * channels_;
      if (interleaved) {
        std::memcpy(at, interleaved, run * channels_ * sizeof(float));
        interleaved += run * channels_;
      } else {
        std::fill(at, at + run * channels_, 0.0f);
      }
      head_ = (head_ + run) % frames_;
      frames -= run;
    }
  }
  // Nothing is heard now (no recording, the server gone, the output asleep): the reader starts
  // again from silence, once for each stretch of it.
  void silence() {
    std::lock_guard guard(lock_);
    if (!silent_) restart();
  }

  // The reader's side: begin(restarted, channels, rate) first, restarted saying that what was
  // read before is not to be heard any longer (silence came, or a new recording with perhaps
  // another format); then take(interleaved, frames) for the frames written since the last
  // read, oldest first, at most the window's length, in one or two runs. Allocates nothing.
  template <typename Begin, typename Take>
  void read(Begin&& begin, Take&& take) {
    std::lock_guard guard(lock_);
    begin(std::exchange(restarted_, false), channels_, rate_);
    if (fresh_ == 0 || channels_ == 0) return;
    const std::size_t oldest = (head_ + frames_ - fresh_) % frames_;
    const std::size_t first = std::min(fresh_, frames_ - oldest);
    take(static_cast<const float*>(ring_.data() + oldest * channels_), first);
    if (fresh_ > first) take(static_cast<const float*>(ring_.data()), fresh_ - first);
    fresh_ = 0;
  }

 private:
  void restart() {
    silent_ = restarted_ = true;
    fresh_ = 0;
  }

  const std::size_t frames_;
  std::atomic<bool> wanted_{false};
  std::atomic<int> delayPolls_{0};
  std::mutex lock_;
  std::vector<float> ring_;
  unsigned channels_ = 0, rate_ = 0;
  std::size_t head_ = 0;   // where the next frame goes
  std::size_t fresh_ = 0;  // frames written since the last read
  bool silent_ = true, restarted_ = false;
};

}  // namespace mixer
