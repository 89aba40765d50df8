// SPDX-License-Identifier: MIT
#include "platform/mixer/SoundSource.h"

#include <unistd.h>

#include <charconv>

namespace mixer {

// Turns the one-line spellings of a sound source and of a latency into their structs, and a source
// back into text. Parsing a source splits it at the first colon and tries the kinds in turn; a
// text that fits none returns nothing and sets `error`, which is left untouched on success. This
// help text, the parser, its closing error message and describeSoundSource each list the kinds
// separately, so a new kind has to be added to all of them.
const char* const kSoundSourceHelp =
    "  (empty), output   the default output, followed when it changes\n"
    "  output:NAME       the output of that name (pactl list sinks short)\n"
    "  input             the default input\n"
    "  input:NAME        the input of that name (pactl list sources short)\n"
    "  app:NAME          what the application of that name plays, all its streams\n"
    "  pid:N             what the process N plays\n"
    "  self              what this program plays\n"
    "  pushed            samples the program hands in itself\n";

std::optional<SoundSource> parseSoundSource(std::string_view text, std::string& error) {
  // Only the first colon splits, so a name may hold more of them: "app:a:b" is the application
  // "a:b". Without a colon, `kind` is the whole text.
  const std::size_t colon = text.find(':');
  const std::string_view kind = text.substr(0, colon);
  const bool hasValue = colon != std::string_view::npos;
  const std::string_view value = hasValue ? text.substr(colon + 1) : std::string_view();
  const std::string quoted = "\"" + std::string(text) + "\"";
  using Kind = SoundSource::Kind;
  if (text.empty() || text == "output") return SoundSource{};
  if (kind == "output" || kind == "input") {
    // "output:" and "input:" are the default ones, as the bare words are.
    return SoundSource{kind == "output" ? Kind::Output : Kind::Input, std::string(value)};
  }
  if (kind == "app") {
    // Catches the bare word "app" as well as "app:", since both leave the value empty.
    if (value.empty()) {
      error = "the source " + quoted + " names no application; write app:NAME";
      return std::nullopt;
    }
    return SoundSource{Kind::Application, std::string(value)};
  }
  if (kind == "pid") {
    long pid = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), pid);
    // from_chars stops at the first character that is no digit, so the end must be checked too:
    // "12x" parses as 12 but is refused. A number too large for a long comes back in `ec`.
    if (value.empty() || ec != std::errc() || end != value.data() + value.size() || pid <= 0) {
      error = "the source " + quoted + " needs a process id, a whole number above 0: pid:N";
      return std::nullopt;
    }
    return SoundSource{Kind::Process, {}, pid};
  }
  // Compares the whole text, not `kind`, so "self:1" falls through to the error below.
  if (text == "self") return SoundSource{Kind::Process, {}, long(getpid())};
  if (text == "pushed") return SoundSource{Kind::Pushed};
  error = "the source " + quoted +
          " is not one of output, output:NAME, input, input:NAME, app:NAME, pid:N, self, pushed";
  return std::nullopt;
}

std::optional<Latency> parseLatency(std::string_view text, std::string& error) {
  if (text == "off") return Latency{};
  if (text == "auto") return Latency{Latency::Mode::Auto};
  int ms = -1;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ms);
  // "200" is taken, "200ms" and "2001" are not. "0" gives the mode Fixed with 0 ms, which does not
  // compare equal to "off".
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || ms < 0 ||
      ms > kMaxLatencyMs) {
    error = "the latency \"" + std::string(text) +
            "\" is not off, auto or a whole number of milliseconds from 0 to " +
            std::to_string(kMaxLatencyMs);
    return std::nullopt;
  }
  return Latency{Latency::Mode::Fixed, ms};
}

std::string describeSoundSource(const SoundSource& source) {
  switch (source.kind) {
    case SoundSource::Kind::Output:
      // The default output becomes the empty text, which parseSoundSource reads back as the same
      // source.
      return source.name.empty() ? std::string() : "output:" + source.name;
    case SoundSource::Kind::Input:
      return source.name.empty() ? std::string("input") : "input:" + source.name;
    case SoundSource::Kind::Application:
      return "app:" + source.name;
    case SoundSource::Kind::Process:
      return "pid:" + std::to_string(source.pid);
    case SoundSource::Kind::Pushed:
      return "pushed";
  }
  return {};
}

}  // namespace mixer
