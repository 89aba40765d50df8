// SPDX-License-Identifier: MIT
#include "platform/mixer/PulseSampleStream.h"

#include <algorithm>
#include <cstring>

namespace mixer {

void PulseSampleStream::opened(pa_context* context, const char* device, const pa_sample_spec& spec,
                               const pa_channel_map& channels, std::uint32_t sinkInput) {
  if (!window_ || !device) return;
  context_ = context;
  failed_ = false;
  places_.push_back({sinkInput, device, spec, channels});
}

void PulseSampleStream::dropped(std::uint32_t sinkInput) {
  if (!window_) return;
  const auto place = std::find_if(places_.begin(), places_.end(),
                                  [&](const Place& p) { return p.sinkInput == sinkInput; });
  if (place == places_.end()) return;
  if (place == places_.begin()) stop();
  places_.erase(place);
  failed_ = false;
}

void PulseSampleStream::droppedAll() {
  stop();
  places_.clear();
  context_ = nullptr;
  failed_ = false;
}

void PulseSampleStream::poll(bool hearing) {
  if (!window_) return;
  if (!window_->wanted() || places_.empty()) {
    stop();  // the band rule reads no samples: nothing more to do at each read
    return;
  }
  if (!stream_ && !failed_) record(places_.front());
  if (!hearing || corked_ || !stream_) window_->silence();
}

void PulseSampleStream::cork(bool corked) {
  corked_ = corked;
  applyCork();
}

void PulseSampleStream::applyCork() {
  // A stream still being set up starts as it should, and is seen to once it is ready.
  if (!stream_ || pa_stream_get_state(stream_) != PA_STREAM_READY) return;
  if ((pa_stream_is_corked(stream_) > 0) == corked_) return;
  if (pa_operation* op = pa_stream_cork(stream_, corked_ ? 1 : 0, nullptr, nullptr))
    pa_operation_unref(op);
}

void PulseSampleStream::record(const Place& place) {
  if (!context_ || pa_context_get_state(context_) != PA_CONTEXT_READY) return;
  // The place's own channels and rate: the spectrum mixes the channels itself, and a rate of
  // the server's choosing would only be resampled on the way.
  const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, place.spec.rate, place.channels.channels};
  if (!pa_sample_spec_valid(&spec) || !pa_channel_map_compatible(&place.channels, &spec)) {
    failed_ = true;
    return;
  }
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_MEDIA_NAME, "Spectrum");
  pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "peak-meter");
  pa_proplist_sets(props, "stream.monitor", "true");
  stream_ = pa_stream_new_with_proplist(context_, "Spectrum", &spec, &place.channels, props);
  pa_proplist_free(props);
  if (!stream_) {
    failed_ = true;
    return;
  }
  if (place.sinkInput != PA_INVALID_INDEX) pa_stream_set_monitor_stream(stream_, place.sinkInput);
  pa_stream_set_state_callback(stream_, onState, this);
  pa_stream_set_read_callback(stream_, onRead, this);
  frameBytes_ = pa_frame_size(&spec);
  // 10 ms a fragment, so each 20 ms poll finds the newest samples in; the server keeps no more
  // than two windows for a reader that stops reading.
  pa_buffer_attr attr;
  std::memset(&attr, 0, sizeof attr);
  attr.fragsize = std::uint32_t(std::max<std::size_t>(spec.rate / 100, 1) * frameBytes_);
  attr.maxlength = std::uint32_t(
      std::max<std::size_t>(2 * window_->frames() * frameBytes_, 2 * std::size_t(attr.fragsize)));
  attr.tlength = attr.prebuf = attr.minreq = std::uint32_t(-1);
  // As the meter's own stream: it follows the meter to a new output, and keeps none awake.
  auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE |
                                 PA_STREAM_DONT_INHIBIT_AUTO_SUSPEND);
  if (corked_) flags = pa_stream_flags_t(flags | PA_STREAM_START_CORKED);
  if (pa_stream_connect_record(stream_, place.device.c_str(), &attr, flags) < 0) {
    stop();
    failed_ = true;
    return;
  }
  window_->start(spec.channels, spec.rate);
}

void PulseSampleStream::stop() {
  if (!stream_) return;
  pa_stream_set_state_callback(stream_, nullptr, nullptr);
  pa_stream_set_read_callback(stream_, nullptr, nullptr);
  if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) pa_stream_disconnect(stream_);
  pa_stream_unref(stream_);
  stream_ = nullptr;
  window_->silence();
}

void PulseSampleStream::onState(pa_stream* s, void* self) {
  auto* p = static_cast<PulseSampleStream*>(self);
  if (s != p->stream_) return;
  const pa_stream_state_t state = pa_stream_get_state(s);
  if (state == PA_STREAM_READY) p->applyCork();
  // The meter's own stream fails with it, most likely, and the handle then opens both anew.
  if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
    p->stop();
    p->failed_ = true;
  }
}

void PulseSampleStream::onRead(pa_stream* s, size_t readable, void* self) {
  auto* p = static_cast<PulseSampleStream*>(self);
  if (s != p->stream_) return;
  const void* data = nullptr;
  size_t bytes = 0;
  // Up to what the library says is there, as the meter reads its own stream.
  while (readable > 0 && pa_stream_peek(s, &data, &bytes) == 0 && bytes > 0) {
    readable -= std::min(readable, bytes);
    // No data with a length is a hole in the stream: silence in its place. Fragments hold
    // whole frames; a partial one left over would only shift the channels.
    p->window_->write(static_cast<const float*>(data), bytes / p->frameBytes_);
    pa_stream_drop(s);
  }
}

}  // namespace mixer
