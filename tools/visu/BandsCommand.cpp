// SPDX-License-Identifier: MIT
// visu bands: the band values a real control computes for given meter readings.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include "headless/HeadlessControl.h"
#include "tools/visu/Arguments.h"
#include "tools/visu/Commands.h"
#include "tools/visu/Help.h"
#include "tools/visu/Readings.h"
#include "tools/visu/SampleSignal.h"

namespace {

// A reading's line is short; a longer one (a stream without line ends) is refused, so that it
// never fills memory.
constexpr std::size_t kMaxLineBytes = 1024;

// Like std::getline, but a line stops growing one byte past kMaxLineBytes.
bool readLine(std::istream& in, std::string& line) {
  line.clear();
  for (int c; (c = in.get()) != std::char_traits<char>::eof();) {
    if (c == '\n') return true;
    line += char(c);
    if (line.size() > kMaxLineBytes) return true;
  }
  return !line.empty();
}

// Runs the control until a frame has seen the reading: the first poll after the reading is set
// stores it, the second hands it to the bands, and the next frame fills them.
class BandRunner {
 public:
  BandRunner() {
    control_.site.setPrintMessages(true);
    control_.start();
  }

  void run(std::int32_t reading) {
    control_.device->setReading(reading);
    auto* poll = control_.site.timer("Timer1");
    auto* frame = control_.site.timer("Timer3");
    for (auto polls = poll->ticks() + 2; poll->ticks() < polls;) control_.clock.step();
    for (auto frames = frame->ticks() + 1; frame->ticks() < frames;) control_.clock.step();
    control_.site.clearRecords();
  }

  // The 50 bands, each the shortest text that reads back to the same double.
  void print(std::string& out) const { printBands(control_.visu->state(), out); }

  static void printBands(const VisuState& s, std::string& out) {
    char buffer[32];
    for (int k = 1; k <= VisuState::kBands; ++k) {
      auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, s.BandLevels[k]);
      if (k > 1) out += ' ';
      out.append(buffer, end);
    }
    out += '\n';
  }

 private:
  HeadlessControl control_;
};

int fail(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "visu bands: %s\n", message.c_str());
  return 2;
}

// How long a generated signal plays before its line is taken: a tone's band rises at once, but
// the splash of its start in the other bands takes most of a second to fall away.
constexpr std::int64_t kSettleMs = 1000;

// The spectrum a control draws for each signal: one line for a generated one, after it has
// played for kSettleMs; one line a frame for a sound file, over the whole file.
int spectrumBands(std::span<const std::string_view> signals) {
  if (signals.empty())
    return fail("give one or more signals (tone:HZ[:DB], noise[:DB], silence or a sound file).");
  std::string out;
  for (std::string_view written : signals) {
    HeadlessControl control;
    control.site.setPrintMessages(true);
    control.start();
    std::unique_ptr<SampleSignal> signal = SampleSignal::open(written);
    const std::optional<std::int64_t> duration = signal->durationMs();
    control.device->setReadings(signal->readings(duration.value_or(kSettleMs)));
    SignalSpectrum spectrum(std::move(signal), control.clock);
    control.visu->setBandSource(&spectrum.source());
    if (duration) {
      control.site.setTickObserver([&](std::string_view timer) {
        if (timer == "Timer3") BandRunner::printBands(control.visu->state(), out);
      });
      control.clock.advance(*duration);
      control.site.setTickObserver(nullptr);
    } else {
      control.clock.advance(kSettleMs);
      BandRunner::printBands(control.visu->state(), out);
    }
    control.visu->setBandSource(nullptr);
    std::fwrite(out.data(), 1, out.size(), stdout);
    out.clear();
  }
  return std::fflush(stdout) == 0 ? 0 : fail("could not write the output.");
}

}  // namespace

int bandsCommand(std::span<const std::string_view> args) {
  if (!args.empty() && args[0] == "--bands") {
    try {
      if (args.size() < 2) throw UsageError("--bands needs a value.");
      if (parseBandsOption(args[1]) == BandsOption::Spectrum) return spectrumBands(args.subspan(2));
    } catch (...) {
      return reportFailure("bands");
    }
    args = args.subspan(2);
  }
  if (args.empty())
    return fail("give one or more meter readings, or - to read them from standard input.");
  for (std::string_view a : args)
    if (looksLikeOption(a)) {
      std::fputs(unknownOption("bands", a).c_str(), stderr);
      return 2;
    }
  BandRunner runner;
  std::string out;
  auto flush = [&out] {
    std::fwrite(out.data(), 1, out.size(), stdout);
    out.clear();
  };

  if (args.size() == 1 && args[0] == "-") {
    std::string line;
    for (long number = 1; readLine(std::cin, line); ++number) {
      if (line.size() > kMaxLineBytes) {
        flush();
        return fail("line " + std::to_string(number) + " is longer than " +
                    std::to_string(kMaxLineBytes) + " bytes; a reading is a 32-bit integer.");
      }
      std::optional<std::int32_t> reading = parseReading(line);
      if (!reading) {
        flush();
        return fail("line " + std::to_string(number) + " is not a 32-bit integer: \"" + line +
                    "\".");
      }
      runner.run(*reading);
      runner.print(out);
      if (out.size() > (1 << 16)) flush();
    }
    flush();
    if (std::cin.bad()) return fail("could not read standard input.");
    return std::fflush(stdout) == 0 ? 0 : fail("could not write the output.");
  }

  for (std::size_t i = 0; i < args.size(); ++i) {
    std::optional<std::int32_t> reading = parseReading(args[i]);
    if (!reading) {
      flush();
      return fail("argument " + std::to_string(i + 1) + " is not a 32-bit integer: \"" +
                  std::string(args[i]) + "\".");
    }
    runner.run(*reading);
    runner.print(out);
  }
  flush();
  return std::fflush(stdout) == 0 ? 0 : fail("could not write the output.");
}
