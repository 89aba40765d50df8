// SPDX-License-Identifier: MIT
#include "tests/integration/PausableTone.h"

#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

namespace testing_pulse {
namespace {

// Plays a sine through the client library's threaded main loop. The constructor connects a
// context, then a stream, and waits for each to be ready; from then on the library's thread asks
// for samples through onWrite, while pause corks the stream from the caller's thread. Both threads
// share the stream and its state under the main loop's lock.
constexpr unsigned kRate = 48000;

}  // namespace

// A step that fails leaves started_ false and the later pointers null, which the destructor allows
// for.
PausableTone::PausableTone(const std::string& address, const std::string& client, double amplitude)
    : amplitude_(amplitude) {
  loop_ = pa_threaded_mainloop_new();
  if (!loop_ || pa_threaded_mainloop_start(loop_) < 0) return;
  pa_threaded_mainloop_lock(loop_);
  context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), client.c_str());
  // The connect call only begins the connection, so its success is not enough: the stream needs a
  // context that is READY.
  if (context_ &&
      pa_context_connect(context_, address.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0 &&
      await([this] { return pa_context_get_state(context_) == PA_CONTEXT_READY; })) {
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, kRate, 2};
    stream_ = pa_stream_new(context_, "Pausable tone", &spec, nullptr);
  }
  if (stream_) {
    pa_stream_set_write_callback(stream_, onWrite, this);
    // A tenth of a second ahead, so that a pause silences the output soon.
    pa_buffer_attr attr{};
    attr.maxlength = attr.prebuf = attr.minreq = attr.fragsize = std::uint32_t(-1);
    // 100 ms at 48000 frames of 8 bytes is 38400 bytes; the fields set to -1 above are left to the
    // server.
    attr.tlength =
        std::uint32_t(pa_usec_to_bytes(100 * PA_USEC_PER_MSEC, pa_stream_get_sample_spec(stream_)));
    started_ = pa_stream_connect_playback(stream_, nullptr, &attr, PA_STREAM_ADJUST_LATENCY,
                                          nullptr, nullptr) >= 0 &&
               await([this] { return pa_stream_get_state(stream_) == PA_STREAM_READY; });
  }
  pa_threaded_mainloop_unlock(loop_);
}

PausableTone::~PausableTone() {
  if (!loop_) return;
  pa_threaded_mainloop_lock(loop_);
  if (stream_) {
    // With the callback gone, the library's thread no longer reaches this object through the
    // stream.
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
  }
  if (context_) {
    pa_context_disconnect(context_);
    pa_context_unref(context_);
  }
  // Stopping joins the library's thread, which needs the lock to finish, so the lock must be
  // released first.
  pa_threaded_mainloop_unlock(loop_);
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
}

bool PausableTone::pause(bool paused) {
  if (!started_) return false;
  pa_threaded_mainloop_lock(loop_);
  pa_operation* op = pa_stream_cork(stream_, paused ? 1 : 0, nullptr, nullptr);
  const bool done = op && await([op] { return pa_operation_get_state(op) == PA_OPERATION_DONE; });
  if (op) pa_operation_unref(op);
  // A finished operation only means that the server answered; the stream's own state tells whether
  // it took the change.
  const bool corked = pa_stream_is_corked(stream_) > 0;
  pa_threaded_mainloop_unlock(loop_);
  return done && corked == paused;
}

template <class Done>
bool PausableTone::await(Done&& done) {
  // The library's thread wakes nobody on its own, so the wait looks again every few
  // milliseconds, with the lock let go meanwhile.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (pa_context_get_state(context_) == PA_CONTEXT_FAILED ||
        std::chrono::steady_clock::now() > end)
      return false;
    pa_threaded_mainloop_unlock(loop_);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    pa_threaded_mainloop_lock(loop_);
  }
  return true;
}

// Runs on the library's thread with the lock held.
void PausableTone::onWrite(pa_stream* s, size_t bytes, void* self) {
  auto* p = static_cast<PausableTone*>(self);
  void* data = nullptr;
  // May change `bytes` to the size of the buffer it hands out, so the frames are counted
  // afterwards.
  if (pa_stream_begin_write(s, &data, &bytes) < 0 || !data) return;
  auto* samples = static_cast<float*>(data);
  const size_t frames = bytes / (2 * sizeof(float));
  for (size_t i = 0; i < frames; ++i, ++p->frame_) {
    // One second holds 440 whole cycles, so wrapping the index at kRate leaves no jump in the
    // wave.
    const double v =
        p->amplitude_ * std::sin(2 * std::numbers::pi * 440.0 * double(p->frame_ % kRate) / kRate);
    samples[2 * i] = samples[2 * i + 1] = float(v);
  }
  pa_stream_write(s, data, frames * 2 * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE);
}

}  // namespace testing_pulse
