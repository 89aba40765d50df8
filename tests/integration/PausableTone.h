// SPDX-License-Identifier: MIT
// A player of the test's own that can pause as a media player does: pacat cannot be paused
// from outside, and a paused player's stream is corked, not gone.
#pragma once

#include <pulse/pulseaudio.h>

#include <string>

namespace testing_pulse {

// A 440 Hz stereo sine of one amplitude, played from this process into the default output of
// the server at `address` by the application `client`, for as long as the object lives. The
// client library's own thread feeds it; every call here holds that thread's lock.
class PausableTone {
 public:
  PausableTone(const std::string& address, const std::string& client, double amplitude);
  ~PausableTone();
  PausableTone(const PausableTone&) = delete;
  PausableTone& operator=(const PausableTone&) = delete;

  // Whether the stream was set up on the server (within a few seconds of the construction).
  bool started() const { return started_; }
  // Pauses (corks) or resumes the stream; whether the server said it did, within a few seconds.
  bool pause(bool paused);

 private:
  // Waits, the lock held, until `done` holds or a few seconds have passed; whether it held.
  template <class Done>
  bool await(Done&& done);
  static void onWrite(pa_stream* s, size_t bytes, void* self);

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  const double amplitude_;
  long frame_ = 0;  // the next frame's index in the sine, on the library's thread
  bool started_ = false;
};

}  // namespace testing_pulse
