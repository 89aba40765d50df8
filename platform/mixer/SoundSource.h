// SPDX-License-Identifier: MIT
// What a meter listens to, as one line of text that the widget, the QML type, the tool, the
// demo and the environment (VISU_SOURCE) all take alike:
//
//   ""  or "output"    the server's default output, following it when it changes
//   "output:NAME"      the output (sink) of that name
//   "input"            the server's default input (microphone or any capture device)
//   "input:NAME"       the input (source) of that name
//   "app:NAME"         what one application plays, by its application name: the loudest of
//                      its streams, as they come and go
//   "pid:N"            what the application with that process id plays, likewise
//   "self"             what this program plays
//   "pushed"           samples the host hands in itself, no sound server
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mixer {

struct SoundSource {
  enum class Kind { Output, Input, Application, Process, Pushed };
  Kind kind = Kind::Output;
  std::string name = {};  // of the output, input or application; empty for the default one
  long pid = 0;           // of Process

  bool operator==(const SoundSource&) const = default;
};

// The source a text describes, or nothing with the reason in `error` (one sentence without a
// full stop that names the text and what would be understood).
std::optional<SoundSource> parseSoundSource(std::string_view text, std::string& error);

// The text that describes a source, as parseSoundSource reads it back. "self" reads back as
// the pid of this process.
std::string describeSoundSource(const SoundSource& source);

// What `visu meter --help` and the README say about the spelling, one kind a line.
extern const char* const kSoundSourceHelp;

// How far the readings are held back, to be in step with what is heard: not at all ("off", the
// default: the meter's current reading), by the latency the server reports for the output
// metered ("auto", followed as it changes), or by a fixed number of milliseconds ("200").
// The control reads once every 20 ms, so a delay is a whole number of polls: N ms is N / 20
// polls, rounded to the nearest.
struct Latency {
  enum class Mode { Off, Auto, Fixed };
  Mode mode = Mode::Off;
  int ms = 0;  // of Fixed, 0..kMaxLatencyMs
  bool operator==(const Latency&) const = default;
};
inline constexpr int kMaxLatencyMs = 2000;
inline constexpr int kPollMs = 20;

// "off", "auto" or a whole number of milliseconds from 0 to kMaxLatencyMs; nothing, with the
// reason in `error`, for anything else.
std::optional<Latency> parseLatency(std::string_view text, std::string& error);

// A delay line of readings, one in and one out per poll, with no allocation: what comes out is
// what went in `polls` polls before (0 before that many came in).
class ReadingDelay {
 public:
  static constexpr int kCapacity = kMaxLatencyMs / kPollMs + 1;
  void setPolls(int polls) { polls_ = polls < 0 ? 0 : polls >= kCapacity ? kCapacity - 1 : polls; }
  int polls() const { return polls_; }
  // Forgets what passed: the next readings out are 0 until new ones come through.
  void clear() {
    for (int& r : ring_) r = 0;
  }
  int pass(int reading) {
    ring_[head_] = reading;
    const int out = ring_[(head_ + kCapacity - polls_) % kCapacity];
    head_ = (head_ + 1) % kCapacity;
    return out;
  }

 private:
  int ring_[kCapacity] = {};
  int head_ = 0;
  int polls_ = 0;
};

}  // namespace mixer
