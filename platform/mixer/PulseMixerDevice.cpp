// SPDX-License-Identifier: MIT
#include "platform/mixer/PulseMixerDevice.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#include "platform/mixer/PollLoop.h"

namespace mixer {
namespace {

constexpr DWORD kWaveOutLineId = 0x0001;
constexpr DWORD kPeakMeterId = 0x0001;  // not 0: that is what a control without a meter asks for
constexpr std::int32_t kNoPeak = -1;
constexpr std::int32_t kFullScale = 32767;

std::int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

pa_usec_t microseconds(std::chrono::milliseconds ms) {
  return pa_usec_t(std::max<std::int64_t>(ms.count(), 0)) * PA_USEC_PER_MSEC;
}

std::int32_t toReading(float peak) {
  if (!(peak > 0.0f)) return 0;  // also NaN
  return std::int32_t(std::lround(std::min(peak, 1.0f) * float(kFullScale)));
}

// One handle: a loop with one server connection and, while the output to meter is there, one
// peak-detecting record stream on that output's monitor. The loop has no thread of its own: each
// call on the handle first dispatches, without waiting, whatever the server has sent since the
// call before, on the caller's thread. So the server's 50 peak values a second cost no wakeups
// beyond the caller's own poll, and a read never waits for the server. The loop is a PollLoop,
// not the library's own, which would write to and drain a wakeup pipe of its own on every read.
class PulseConnection final : public MixerConnection {
 public:
  explicit PulseConnection(const PulseMixerOptions& options) : options_(options) {}
  ~PulseConnection() override;
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  // Connects and learns the output to meter; false, with the reason in `error`, when that did
  // not happen in time or the named output is not there.
  bool open(std::string& error);

  MMRESULT getLineInfo(MIXERLINE& line, DWORD flags) override;
  MMRESULT getLineControls(MIXERLINECONTROLS& request, DWORD flags) override;
  MMRESULT getControlDetails(MIXERCONTROLDETAILS& request, DWORD flags) override;

 private:
  // Everything from here on runs inside a call on the handle, with callLock_ held.
  pa_mainloop_api* api() { return loop_.api(); }
  // Dispatches everything that is ready, without waiting.
  void catchUp();
  std::string where() const;
  void newContext();
  void connect();
  void dropContext();
  void lose();
  void queryServer();
  void lookedUp();
  void openStream(const pa_sink_info& sink);
  void dropStream();
  void freeTimer(pa_time_event*& timer);
  void startTimer(pa_time_event*& timer, std::chrono::milliseconds delay,
                  pa_time_event_cb_t callback);

  static void onContextState(pa_context* c, void* self);
  static void onEvent(pa_context* c, pa_subscription_event_type_t type, uint32_t index, void* self);
  static void onServerInfo(pa_context* c, const pa_server_info* info, void* self);
  static void onSinkInfo(pa_context* c, const pa_sink_info* info, int eol, void* self);
  static void onStreamState(pa_stream* s, void* self);
  static void onSuspended(pa_stream* s, void* self);
  static void onRead(pa_stream* s, size_t bytes, void* self);
  static void onRetry(pa_mainloop_api* api, pa_time_event* e, const struct timeval*, void* self);
  static void onRequery(pa_mainloop_api* api, pa_time_event* e, const struct timeval*, void* self);
  static void onDeadline(pa_mainloop_api* api, pa_time_event* e, const struct timeval*, void* self);

  const PulseMixerOptions options_;
  PollLoop loop_;        // outlives the connection and the stream, which are dropped before it
  std::mutex callLock_;  // one call on the handle at a time, should callers share it
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  pa_time_event* retry_ = nullptr;    // the next attempt to reach the server
  pa_time_event* requery_ = nullptr;  // a look-up after the meter stream failed
  pa_time_event* deadline_ = nullptr;
  std::string wantedSink_;  // the default output as the server last named it
  std::string streamSink_;  // the output the meter stream listens to
  int lookups_ = 0;         // look-ups sent and not yet answered
  bool opening_ = true;
  bool closing_ = false;
  bool resolved_ = false;  // the default output is known, or known to be missing
  bool failed_ = false;    // the open gave up
  std::string why_;        // why it gave up, when it knows better than "no answer in time"

  std::mutex nameLock_;
  std::string outputName_;

  std::atomic<bool> online_{false};             // the connection is ready
  std::atomic<bool> hasOutput_{false};          // the server has a default output
  std::atomic<bool> listening_{false};          // the meter stream runs and its output is awake
  std::atomic<std::int32_t> pending_{kNoPeak};  // highest reading since the last poll
  std::atomic<std::int32_t> latest_{0};         // the reading of the newest value
  std::atomic<std::int64_t> lastDataNs_{0};     // when the newest value came
};

PulseConnection::~PulseConnection() {
  closing_ = true;
  freeTimer(retry_);
  freeTimer(requery_);
  freeTimer(deadline_);
  dropContext();
}

bool PulseConnection::open(std::string& error) {
  newContext();
  if (!context_) {
    error = "the sound client library could not make a connection";
    return false;
  }
  startTimer(deadline_, options_.connectTimeout, onDeadline);
  connect();
  // The one place that waits: the deadline timer ends the wait at the latest.
  while (!failed_ && !(online_ && resolved_)) loop_.iterate(true);
  freeTimer(deadline_);
  if (!failed_ && !options_.sink.empty() && !hasOutput_) {
    failed_ = true;
    why_ = "the sound server has no output named \"" + options_.sink + "\"";
  }
  if (failed_) {
    error = !why_.empty() ? why_
            : online_     ? "the sound server at " + where() + " did not name its outputs within " +
                            std::to_string(options_.connectTimeout.count()) + " ms"
                      : "no sound server answers at " + where() + " within " +
                            std::to_string(options_.connectTimeout.count()) + " ms";
    return false;
  }
  opening_ = false;
  return true;
}

std::string PulseConnection::where() const {
  return options_.server.empty() ? "the usual address (PULSE_SERVER, else the runtime folder)"
                                 : options_.server;
}

void PulseConnection::newContext() {
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Visualization");
  pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "visualization.peakmeter");
  context_ = pa_context_new_with_proplist(api(), "Visualization peak meter", props);
  pa_proplist_free(props);
  if (!context_) return;
  pa_context_set_state_callback(context_, onContextState, this);
  pa_context_set_subscribe_callback(context_, onEvent, this);
}

void PulseConnection::connect() {
  const char* server = options_.server.empty() ? nullptr : options_.server.c_str();
  // Starting a server on the user's behalf is the desktop's business, not a meter's.
  if (pa_context_connect(context_, server, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) lose();
}

void PulseConnection::dropContext() {
  dropStream();
  if (!context_) return;
  pa_context_set_state_callback(context_, nullptr, nullptr);
  pa_context_set_subscribe_callback(context_, nullptr, nullptr);
  pa_context_disconnect(context_);
  pa_context_unref(context_);
  context_ = nullptr;
}

// The server went away or never answered.
void PulseConnection::lose() {
  if (opening_ && why_.empty() && context_)
    why_ = std::string(online_ ? "the sound server at " + where() + " went away ("
                               : "no sound server answers at " + where() + " (") +
           pa_strerror(pa_context_errno(context_)) + ")";
  online_ = false;
  hasOutput_ = false;
  lookups_ = 0;
  wantedSink_.clear();
  freeTimer(requery_);
  dropContext();
  if (opening_) {
    failed_ = true;
    return;
  }
  if (closing_) return;
  // A fresh context per attempt: a failed one cannot connect again.
  newContext();
  if (context_) startTimer(retry_, options_.reconnectInterval, onRetry);
}

void PulseConnection::queryServer() {
  if (!context_ || pa_context_get_state(context_) != PA_CONTEXT_READY) return;
  if (pa_operation* op = pa_context_get_server_info(context_, onServerInfo, this)) {
    ++lookups_;
    pa_operation_unref(op);
  }
}

void PulseConnection::lookedUp() {
  if (lookups_ > 0) --lookups_;
  if (lookups_ == 0) resolved_ = true;
}

void PulseConnection::catchUp() {
  // Each round dispatches what was ready when it polled; a handle that was not read for a
  // long while has a backlog in its socket, and it all counts as heard since the last read.
  // A round that took in only the shared-memory channel, drained at once, needs no second
  // poll to find nothing. The bound only guards against a source that is always ready.
  for (int round = 0; round < 10000; ++round) {
    loop_.iterate(false);
    if (loop_.settled()) return;  // so is a round that found nothing
  }
}

void PulseConnection::openStream(const pa_sink_info& sink) {
  {
    std::lock_guard guard(nameLock_);
    outputName_ = sink.description ? sink.description : sink.name;
  }
  hasOutput_ = true;
  // The output's own channels: recorded with fewer, the server would mix them down, and a tone
  // on one side would read half its level, one in antiphase nothing at all. Each fragment is
  // then one frame holding every channel's peak since the one before.
  const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, options_.peakRate, sink.channel_map.channels};
  pa_stream* s = pa_stream_new(context_, "Peak meter", &spec, &sink.channel_map);
  if (!s) return;
  pa_stream_set_state_callback(s, onStreamState, this);
  pa_stream_set_suspended_callback(s, onSuspended, this);
  pa_stream_set_read_callback(s, onRead, this);
  // One value per fragment: left at its default the fragment would hold about two seconds.
  pa_buffer_attr attr;
  std::memset(&attr, 0, sizeof attr);
  attr.maxlength = std::uint32_t(-1);
  attr.fragsize = std::uint32_t(pa_frame_size(&spec));
  // DONT_MOVE: when the default output changes, this meter opens a new stream on purpose.
  const auto flags = pa_stream_flags_t(PA_STREAM_PEAK_DETECT | PA_STREAM_ADJUST_LATENCY |
                                       PA_STREAM_DONT_MOVE | PA_STREAM_DONT_INHIBIT_AUTO_SUSPEND);
  if (pa_stream_connect_record(s, sink.monitor_source_name, &attr, flags) < 0) {
    pa_stream_set_state_callback(s, nullptr, nullptr);
    pa_stream_set_suspended_callback(s, nullptr, nullptr);
    pa_stream_set_read_callback(s, nullptr, nullptr);
    pa_stream_unref(s);
    return;
  }
  stream_ = s;
  streamSink_ = sink.name;
}

void PulseConnection::dropStream() {
  listening_ = false;
  pending_ = kNoPeak;
  streamSink_.clear();
  if (!stream_) return;
  pa_stream_set_state_callback(stream_, nullptr, nullptr);
  pa_stream_set_suspended_callback(stream_, nullptr, nullptr);
  pa_stream_set_read_callback(stream_, nullptr, nullptr);
  if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) pa_stream_disconnect(stream_);
  pa_stream_unref(stream_);
  stream_ = nullptr;
}

void PulseConnection::freeTimer(pa_time_event*& timer) {
  if (timer) api()->time_free(timer);
  timer = nullptr;
}

void PulseConnection::startTimer(pa_time_event*& timer, std::chrono::milliseconds delay,
                                 pa_time_event_cb_t callback) {
  freeTimer(timer);
  // On the monotonic clock, so a change of the wall clock neither hurries nor stalls it.
  timer = pa_context_rttime_new(context_, pa_rtclock_now() + microseconds(delay), callback, this);
}

void PulseConnection::onContextState(pa_context* c, void* self) {
  auto* p = static_cast<PulseConnection*>(self);
  if (c != p->context_) return;
  switch (pa_context_get_state(c)) {
    case PA_CONTEXT_READY:
      p->online_ = true;
      if (pa_operation* op = pa_context_subscribe(
              c, pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SINK),
              nullptr, nullptr))
        pa_operation_unref(op);
      p->queryServer();
      break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
      p->lose();
      break;
    default:
      break;
  }
}

void PulseConnection::onEvent(pa_context* c, pa_subscription_event_type_t type, uint32_t,
                              void* self) {
  auto* p = static_cast<PulseConnection*>(self);
  if (c != p->context_) return;
  const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
  const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
  // A new default output comes as a server change; an output that comes or goes may be or
  // become the default. Changes of an output's volume and the like do not matter here.
  if (facility == PA_SUBSCRIPTION_EVENT_SERVER ||
      (facility == PA_SUBSCRIPTION_EVENT_SINK && kind != PA_SUBSCRIPTION_EVENT_CHANGE))
    p->queryServer();
}

void PulseConnection::onServerInfo(pa_context* c, const pa_server_info* info, void* self) {
  auto* p = static_cast<PulseConnection*>(self);
  if (c != p->context_) return;
  if (info) {
    if (!p->options_.sink.empty())
      p->wantedSink_ = p->options_.sink;
    else
      p->wantedSink_ = info->default_sink_name ? info->default_sink_name : "";
    if (p->streamSink_ != p->wantedSink_) p->dropStream();
    if (p->wantedSink_.empty()) {
      p->hasOutput_ = false;
    } else if (!p->stream_) {
      if (pa_operation* op =
              pa_context_get_sink_info_by_name(c, p->wantedSink_.c_str(), onSinkInfo, self)) {
        ++p->lookups_;
        pa_operation_unref(op);
      }
    }
  }
  p->lookedUp();
}

void PulseConnection::onSinkInfo(pa_context* c, const pa_sink_info* info, int eol, void* self) {
  auto* p = static_cast<PulseConnection*>(self);
  if (c != p->context_) return;
  if (info) {
    // An answer for a default that has changed since, or for one already listened to.
    if (p->stream_ || p->wantedSink_ != info->name) return;
    p->openStream(*info);
    return;
  }
  // The output vanished between the two answers; the event of its removal asks again.
  if (eol < 0 && !p->stream_) p->hasOutput_ = false;
  p->lookedUp();
}

void PulseConnection::onStreamState(pa_stream* s, void* self) {
  auto* p = static_cast<PulseConnection*>(self);
  if (s != p->stream_) return;
  switch (pa_stream_get_state(s)) {
    case PA_STREAM_READY:
      p->listening_ = !pa_stream_is_suspended(s);
      break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
      // Its output was removed, most likely, and the events of that ask the server again.
      // The late look-up covers any other cause without spinning on a stream that keeps
      // failing.
      p->dropStream();
      p->startTimer(p->requery_, p->options_.reconnectInterval, onRequery);
      break;
    default:
      break;
  }
}

void PulseConnection::onSuspended(pa_stream* s, void* self) {
  auto* p = static_cast<PulseConnection*>(self);
  if (s != p->stream_) return;
  const bool suspended = pa_stream_is_suspended(s) > 0;
  // A suspended output sends nothing: without this the last level would stand.
  if (suspended) p->pending_ = kNoPeak;
  p->listening_ = !suspended;
}

void PulseConnection::onRead(pa_stream* s, size_t readable, void* self) {
  auto* p = static_cast<PulseConnection*>(self);
  if (s != p->stream_) return;
  float peak = -1.0f;
  const void* data = nullptr;
  size_t bytes = 0;
  // Up to what the library says is there: one more peek would only find nothing, at the cost
  // of its check for a fork, a system call.
  while (readable > 0 && pa_stream_peek(s, &data, &bytes) == 0 && bytes > 0) {
    readable -= std::min(readable, bytes);
    if (data) {  // no data with a length is a hole in the stream: nothing to read
      const auto* at = static_cast<const unsigned char*>(data);
      for (size_t i = 0; i + sizeof(float) <= bytes; i += sizeof(float)) {
        float v;
        std::memcpy(&v, at + i, sizeof v);
        peak = std::max(peak, std::fabs(v));
      }
    }
    pa_stream_drop(s);
  }
  if (peak < 0.0f) return;
  const std::int32_t reading = toReading(peak);
  p->latest_ = reading;
  std::int32_t seen = p->pending_.load();
  while (reading > seen && !p->pending_.compare_exchange_weak(seen, reading)) {
  }
  p->lastDataNs_ = nowNs();
}

void PulseConnection::onRetry(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
  auto* p = static_cast<PulseConnection*>(self);
  p->freeTimer(p->retry_);
  if (p->context_) p->connect();
}

void PulseConnection::onRequery(pa_mainloop_api*, pa_time_event*, const struct timeval*,
                                void* self) {
  auto* p = static_cast<PulseConnection*>(self);
  p->freeTimer(p->requery_);
  if (!p->stream_) p->queryServer();
}

void PulseConnection::onDeadline(pa_mainloop_api*, pa_time_event*, const struct timeval*,
                                 void* self) {
  auto* p = static_cast<PulseConnection*>(self);
  p->freeTimer(p->deadline_);
  p->failed_ = true;
}

MMRESULT PulseConnection::getLineInfo(MIXERLINE& line, DWORD) {
  if (line.dwComponentType != MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT) return MIXERR_INVALLINE;
  std::lock_guard call(callLock_);
  catchUp();
  if (!online_) return MMSYSERR_ERROR;
  if (!hasOutput_) return MIXERR_INVALLINE;
  line.dwLineID = kWaveOutLineId;
  line.cControls = 1;
  std::lock_guard guard(nameLock_);
  std::memset(line.szName, 0, sizeof line.szName);
  outputName_.copy(line.szName, sizeof line.szName - 1);
  return MMSYSERR_NOERROR;
}

MMRESULT PulseConnection::getLineControls(MIXERLINECONTROLS& request, DWORD) {
  if (request.dwLineID != kWaveOutLineId) return MIXERR_INVALLINE;
  if (request.dwControlType != MIXERCONTROL_CONTROLTYPE_PEAKMETER) return MIXERR_INVALCONTROL;
  MIXERCONTROL control{};
  control.cbStruct = sizeof(MIXERCONTROL);
  control.dwControlID = kPeakMeterId;
  control.dwControlType = MIXERCONTROL_CONTROLTYPE_PEAKMETER;
  control.cMultipleItems = 0;
  control.lMinimum = -32768;
  control.lMaximum = 32767;
  std::strncpy(control.szName, "Peak meter", sizeof control.szName - 1);
  std::memcpy(request.pamxctrl, &control, sizeof control);
  return MMSYSERR_NOERROR;
}

MMRESULT PulseConnection::getControlDetails(MIXERCONTROLDETAILS& request, DWORD) {
  if (request.dwControlID != kPeakMeterId) return MIXERR_INVALCONTROL;
  std::lock_guard call(callLock_);
  catchUp();
  if (!online_) return MMSYSERR_ERROR;
  const std::int32_t pending = pending_.exchange(kNoPeak);
  std::int32_t reading = 0;
  const auto silence = std::chrono::nanoseconds(options_.silenceAfter).count();
  if (listening_ && nowNs() - lastDataNs_ <= silence)
    reading = pending != kNoPeak ? pending : latest_.load();
  std::memcpy(request.paDetails, &reading, sizeof reading);
  return MMSYSERR_NOERROR;
}

class PulseDevice final : public PulseMixerDevice {
 public:
  explicit PulseDevice(PulseMixerOptions options) : options_(std::move(options)) {}

  std::unique_ptr<MixerConnection> open(MMRESULT& error) override {
    auto connection = std::make_unique<PulseConnection>(options_);
    std::string why;
    const bool opened = connection->open(why);
    {
      std::lock_guard guard(errorLock_);
      lastError_ = opened ? std::string() : why;
    }
    if (!opened) {
      error = MMSYSERR_ERROR;
      return nullptr;
    }
    error = MMSYSERR_NOERROR;
    return connection;
  }

  std::string lastError() const override {
    std::lock_guard guard(errorLock_);
    return lastError_;
  }

 private:
  const PulseMixerOptions options_;
  mutable std::mutex errorLock_;
  std::string lastError_;
};

}  // namespace

std::shared_ptr<PulseMixerDevice> createPulseMixerDevice(PulseMixerOptions options) {
  return std::make_shared<PulseDevice>(std::move(options));
}

}  // namespace mixer
