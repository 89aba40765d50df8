// SPDX-License-Identifier: MIT
#include "platform/mixer/PulseSampleStream.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "platform/mixer/PulseContext.h"

namespace mixer {
namespace {

// Below this a sample is silence (-60 dB, the spectrum's floor).
constexpr float kAudible = 0.001f;
// How long the window's stream must have been silent before another that plays takes its place.
constexpr std::int64_t kQuietNs = 300'000'000;
// How long after a recording failed it is tried again (the server may have been moving the
// output's streams just then), while the meter listens on.
constexpr std::int64_t kRetryNs = 1'000'000'000;

}  // namespace

void PulseSampleStream::opened(pa_context* context, const char* device, const pa_sample_spec& spec,
                               const pa_channel_map& channels, std::uint32_t sinkInput) {
  if (!window_ || !device) return;
  context_ = context;
  changePlaces([&] { places_.push_back({sinkInput, device, spec, channels}); });
}

void PulseSampleStream::dropped(std::uint32_t sinkInput) {
  if (!window_) return;
  const auto place = std::find_if(places_.begin(), places_.end(),
                                  [&](const Place& p) { return p.sinkInput == sinkInput; });
  if (place == places_.end()) return;
  stop(*place);
  changePlaces([&] { places_.erase(place); });
}

template <typename Change>
void PulseSampleStream::changePlaces(Change change) {
  // taken_ points into the vector: it is found again, by its sink input, once that changed.
  const bool taken = taken_ != nullptr;
  const std::uint32_t sinkInput = taken ? taken_->sinkInput : PA_INVALID_INDEX;
  change();
  taken_ = nullptr;
  if (taken)
    for (const Place& p : places_)
      if (p.sinkInput == sinkInput) taken_ = &p;
}

void PulseSampleStream::droppedAll() {
  for (Place& p : places_) stop(p);
  places_.clear();
  context_ = nullptr;
}

void PulseSampleStream::poll(bool hearing) {
  if (!window_) return;
  if (!window_->wanted()) {
    // The band rule reads no samples: nothing more to do at each read.
    for (Place& p : places_) stop(p);
    return;
  }
  for (Place& p : places_)
    if (!p.stream && (p.failedNs < 0 || nowNs() - p.failedNs > kRetryNs)) record(p);
  if (!hearing || corked_ || !taken_) window_->silence();
}

void PulseSampleStream::cork(bool corked) {
  corked_ = corked;
  for (Place& p : places_) applyCork(p);
}

PulseSampleStream::Place* PulseSampleStream::find(pa_stream* s) {
  for (Place& p : places_)
    if (p.stream == s) return &p;
  return nullptr;
}

void PulseSampleStream::applyCork(Place& place) {
  setCorked(place.stream, corked_);
}

void PulseSampleStream::record(Place& place) {
  if (!context_ || pa_context_get_state(context_) != PA_CONTEXT_READY) return;
  // The place's own channels and rate: the spectrum mixes the channels itself, and a rate of
  // the server's choosing would only be resampled on the way.
  const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, place.spec.rate, place.channels.channels};
  if (!pa_sample_spec_valid(&spec) || !pa_channel_map_compatible(&place.channels, &spec)) {
    place.failedNs = nowNs();
    return;
  }
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_MEDIA_NAME, "Spectrum");
  pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "peak-meter");
  pa_proplist_sets(props, "stream.monitor", "true");
  pa_stream* s = pa_stream_new_with_proplist(context_, "Spectrum", &spec, &place.channels, props);
  pa_proplist_free(props);
  if (!s) {
    place.failedNs = nowNs();
    return;
  }
  place.stream = s;
  place.frameBytes = pa_frame_size(&spec);
  if (place.sinkInput != PA_INVALID_INDEX) pa_stream_set_monitor_stream(s, place.sinkInput);
  pa_stream_set_state_callback(s, onState, this);
  pa_stream_set_read_callback(s, onRead, this);
  // 10 ms a fragment, so each 20 ms poll finds the newest samples in; the server keeps no more
  // than two windows for a reader that stops reading.
  pa_buffer_attr attr;
  std::memset(&attr, 0, sizeof attr);
  attr.fragsize = std::uint32_t(std::max<std::size_t>(spec.rate / 100, 1) * place.frameBytes);
  attr.maxlength = std::uint32_t(std::max<std::size_t>(2 * window_->frames() * place.frameBytes,
                                                       2 * std::size_t(attr.fragsize)));
  attr.tlength = attr.prebuf = attr.minreq = std::uint32_t(-1);
  // As the meter's own stream: it follows the meter to a new output, and keeps none awake.
  auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE |
                                 PA_STREAM_DONT_INHIBIT_AUTO_SUSPEND);
  if (corked_) flags = pa_stream_flags_t(flags | PA_STREAM_START_CORKED);
  if (pa_stream_connect_record(s, place.device.c_str(), &attr, flags) < 0) {
    stop(place);
    place.failedNs = nowNs();
  }
}

void PulseSampleStream::stop(Place& place) {
  if (&place == taken_) forget(place);
  closeStream(place.stream);
  place.loudNs = -1;
}

void PulseSampleStream::take(Place& place) {
  taken_ = &place;
  window_->start(place.channels.channels, place.spec.rate);
}

void PulseSampleStream::forget(const Place& place) {
  if (&place != taken_) return;
  taken_ = nullptr;
  window_->silence();
}

void PulseSampleStream::onState(pa_stream* s, void* self) {
  auto* p = static_cast<PulseSampleStream*>(self);
  Place* place = p->find(s);
  if (!place) return;
  const pa_stream_state_t state = pa_stream_get_state(s);
  if (state == PA_STREAM_READY) p->applyCork(*place);
  // The meter's own stream fails with it, most likely, and the handle then opens both anew.
  if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
    p->stop(*place);
    place->failedNs = nowNs();
  }
}

void PulseSampleStream::onRead(pa_stream* s, size_t readable, void* self) {
  auto* p = static_cast<PulseSampleStream*>(self);
  Place* place = p->find(s);
  if (!place) return;
  const void* data = nullptr;
  size_t bytes = 0;
  // Up to what the library says is there, as the meter reads its own stream.
  while (readable > 0 && pa_stream_peek(s, &data, &bytes) == 0 && bytes > 0) {
    readable -= std::min(readable, bytes);
    const auto* samples = static_cast<const float*>(data);
    const std::size_t frames = bytes / place->frameBytes;
    float peak = 0;
    if (samples)
      for (std::size_t i = 0; i < frames * place->channels.channels; ++i)
        peak = std::max(peak, std::fabs(samples[i]));
    const std::int64_t now = nowNs();
    if (peak > kAudible) place->loudNs = now;
    // The first stream that sends anything, or one that plays in place of one gone quiet.
    const bool quiet = !p->taken_ || p->taken_->loudNs < 0 || now - p->taken_->loudNs > kQuietNs;
    if (place != p->taken_ && (!p->taken_ || (quiet && peak > kAudible))) p->take(*place);
    // No data with a length is a hole in the stream: silence in its place. Fragments hold
    // whole frames; a partial one left over would only shift the channels.
    if (place == p->taken_) p->window_->write(samples, frames);
    pa_stream_drop(s);
  }
}

}  // namespace mixer
