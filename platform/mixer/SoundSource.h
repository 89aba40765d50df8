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

}  // namespace mixer
