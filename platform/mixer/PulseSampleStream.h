// SPDX-License-Identifier: MIT
// The samples a handle of the pulse device records beside its meter, for a host's spectrum.
#pragma once

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/mixer/SampleWindow.h"

namespace mixer {

// A PCM record stream on the very place the handle's meter stream listens to (an input, an
// output's monitor, or one application's stream on it): float32 in that place's own channels
// and rate, 10 ms fragments, no peak detection, written into the host's SampleWindow. It runs
// only while the host wants the samples, and lives and dies with the meter stream: the handle
// says when it opened one and when it dropped one, and at each read of the meter whether that
// meter hears anything. Like the handle it has no thread: its data is taken in on the caller's
// read. Of an application's several streams each is recorded, and the window takes one of them
// (two streams' samples cannot be told apart once interleaved into one window): the first that
// sends anything, until it has been silent for a while and another plays.
class PulseSampleStream {
 public:
  // No window: nothing is ever recorded, and every call returns at once.
  explicit PulseSampleStream(std::shared_ptr<SampleWindow> window) : window_(std::move(window)) {}
  ~PulseSampleStream() { droppedAll(); }
  PulseSampleStream(const PulseSampleStream&) = delete;
  PulseSampleStream& operator=(const PulseSampleStream&) = delete;

  // The meter opened a stream on `device` (a source: an input or an output's monitor) in the
  // given format and channels; of one sink input alone when `sinkInput` is a valid index.
  void opened(pa_context* context, const char* device, const pa_sample_spec& spec,
              const pa_channel_map& channels, std::uint32_t sinkInput = PA_INVALID_INDEX);
  // The meter dropped its stream of that sink input.
  void dropped(std::uint32_t sinkInput);
  // The meter dropped every stream: the output changed or went, the server went, the handle
  // closes. Everything is freed before the handle's connection is.
  void droppedAll();
  // At every read of the meter, whether it hears its source now (the server there, the output
  // awake, values coming in): opens or closes the recording as the host wants it or not, and
  // silences the window while nothing is heard, so that the spectrum falls to 0 with the level.
  void poll(bool hearing);
  // Corked while the meter's stream is (the host's control asleep, or the meter waiting for a
  // player so that the output may suspend): an uncorked recording would keep the output awake.
  // The window is silence until it runs again. The handle calls this wherever it corks or
  // uncorks its meter's stream.
  void cork(bool corked);
  // Whether a recording is open: its data comes through the library's connection.
  bool recording() const {
    for (const Place& place : places_)
      if (place.stream) return true;
    return false;
  }
  // The meter's level is held back `polls` polls: so is the spectrum made of the window.
  void setDelayPolls(int polls) {
    if (window_) window_->setDelayPolls(polls);
  }

 private:
  // What the meter listens to, and its recording.
  struct Place {
    std::uint32_t sinkInput;
    std::string device;
    pa_sample_spec spec;
    pa_channel_map channels;
    pa_stream* stream = nullptr;
    std::size_t frameBytes = 0;
    std::int64_t failedNs = -1;  // when the recording last failed: tried again a second later
    std::int64_t loudNs = -1;    // when it last sent something above silence
  };
  Place* find(pa_stream* s);
  template <typename Change>
  void changePlaces(Change change);
  void record(Place& place);
  void stop(Place& place);
  void applyCork(Place& place);
  // The window takes `place` from now on.
  void take(Place& place);
  void forget(const Place& place);
  static void onState(pa_stream* s, void* self);
  static void onRead(pa_stream* s, size_t bytes, void* self);

  const std::shared_ptr<SampleWindow> window_;
  pa_context* context_ = nullptr;  // the connection the meter's streams are on
  std::vector<Place> places_;
  const Place* taken_ = nullptr;  // the place the window takes, if any
  bool corked_ = false;
};

}  // namespace mixer
