// SPDX-License-Identifier: MIT
#include "tools/visu/SampleSignal.h"

#include <sndfile.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <numbers>

#include "headless/MeterWindows.h"
#include "tools/visu/Arguments.h"
#include "tools/visu/SoundLevels.h"

namespace {

// The tool's Arguments.cpp is not part of this library; its errors quote values alike.
std::string quote(std::string_view s) {
  return "\"" + std::string(s) + "\"";
}

}  // namespace

// The match is exact, so "Rule" or an empty text ends in the error too.
BandsOption parseBandsOption(std::string_view text) {
  if (text == "rule") return BandsOption::Rule;
  if (text == "spectrum") return BandsOption::Spectrum;
  throw UsageError("--bands takes rule or spectrum, not " + quote(text) + ".");
}

namespace {

// Has to agree with SoundLevels::kPollMs, or generated sound would give a different number of
// readings than a file of the same length.
constexpr int kPollMs = 20;

// The library's reason, as the end of our own sentence.
std::string reason(SNDFILE* file) {
  std::string_view text = sf_strerror(file);
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.remove_suffix(1);
  // Copied, because the view only points into text that the library owns.
  return std::string(text);
}

[[noreturn]] void badSignal(std::string_view written) {
  throw UsageError("a signal is tone:HZ[:DB], noise[:DB], silence or a sound file, not " +
                   quote(written) + ".");
}

// The whole of text as a finite number, or the usage error for written.
double number(std::string_view text, std::string_view written) {
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // from_chars stops at the first character it cannot use: "440Hz" gives 440 with end short of the
  // text, and is refused. It also accepts "inf" and "nan", hence the test for a finite value.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v))
    badSignal(written);
  return v;
}

// Decibels at or below full scale, as an amplitude.
double amplitudeOf(std::string_view db, std::string_view written) {
  const double v = number(db, written);
  if (v > 0)
    throw UsageError("a signal's level is at most 0 dB (full scale), not " + quote(db) + ".");
  // 0 dB gives 1, and -20 dB gives 10^-1 = 0.1.
  return std::pow(10, v / 20);
}

// Base of the generated sounds. A subclass supplies only next() at full scale; read() scales it by
// the amplitude and writes the same value to both channels.
class GeneratedSignal : public SampleSignal {
 public:
  explicit GeneratedSignal(double amplitude) : amplitude_(amplitude) {}
  int rate() const override { return kGeneratedRate; }
  int channels() const override { return 2; }
  std::optional<std::int64_t> durationMs() const override { return std::nullopt; }
  void read(float* interleaved, std::size_t frames) override {
    // n_ runs on from one call to the next, so blocks of any size join without a jump.
    for (std::size_t f = 0; f < frames; ++f, ++n_)
      interleaved[2 * f] = interleaved[2 * f + 1] = float(amplitude_ * next(n_));
  }
  // The count is rounded up, so a last, partial poll has a reading too: 50 ms gives (50 + 19) / 20
  // = 3. The value comes from the amplitude alone, so no samples are drawn and read() is not
  // disturbed.
  std::vector<std::int32_t> readings(std::int64_t lengthMs) override {
    return std::vector<std::int32_t>(std::size_t((lengthMs + kPollMs - 1) / kPollMs),
                                     peakToReading(float(amplitude_)));
  }

 protected:
  // Sample n at full scale.
  virtual double next(std::int64_t n) = 0;

 private:
  double amplitude_;
  std::int64_t n_ = 0;
};

class Tone final : public GeneratedSignal {
 public:
  Tone(double hz, double amplitude) : GeneratedSignal(amplitude), hz_(hz) {}

 private:
  double next(std::int64_t n) override {
    // The phase is taken modulo one period first, so it stays exact over long runs.
    const double cycles = std::fmod(double(n) * hz_, double(kGeneratedRate)) / kGeneratedRate;
    // At 12000 Hz, sample 1 is 12000 / 48000 = 0.25 of a period, so the sine is at 1. Sample 5 has
    // 60000 mod 48000 = 12000 and gives the same value.
    return std::sin(2 * std::numbers::pi * cycles);
  }
  double hz_;
};

// The same noise on every run and every machine: a 32-bit linear congruential generator.
class Noise final : public GeneratedSignal {
 public:
  using GeneratedSignal::GeneratedSignal;

 private:
  double next(std::int64_t) override {
    // Unsigned arithmetic wraps modulo 2^32, which the generator relies on. The sample index is
    // ignored: each call moves the state on by one step.
    state_ = state_ * 1664525u + 1013904223u;
    // Maps the state to [-1, 1): 0 becomes -1, 2147483648 becomes 0, and the largest state stays
    // just below 1.
    return double(state_) / 2147483648.0 - 1;
  }
  std::uint32_t state_ = 25;
};

class Silence final : public GeneratedSignal {
 public:
  Silence() : GeneratedSignal(0) {}

 private:
  double next(std::int64_t) override { return 0; }
};

// The samples come from this object's own handle, the levels from a SoundLevels opened for the
// purpose. The two have separate file positions, so asking for readings does not move the place
// where read() goes on.
class FileSignal final : public SampleSignal {
 public:
  FileSignal(const std::string& path, std::int64_t fromMs) : path_(path), fromMs_(fromMs) {
    // The level and the samples each read the file from its start, so it must be one that
    // can be read twice.
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    // A path that does not exist passes this test on purpose: the open below then reports it with
    // the library's reason.
    if (path == "-" ||
        (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)))
      throw std::runtime_error(
          "the spectrum reads the sound a second time, so it must be a regular file, not " +
          (path == "-" ? std::string("standard input") : quote(path)) + ".");
    handle_ = sf_open(path.c_str(), SFM_READ, &info_);
    if (!handle_)
      throw std::runtime_error("cannot read the sound file " + quote(path) + ": " +
                               reason(nullptr) + ".");
    if (info_.samplerate < 1000 || info_.channels <= 0)
      throw std::runtime_error("the sound file " + quote(path) +
                               " has no samples at 1000 Hz or more to analyse.");
    // Multiplying before dividing keeps the part below a second: 1500 ms at 44100 Hz is frame
    // 66150. A start beyond the end is held to the end for the seek, and left_ becomes 0.
    const sf_count_t first = fromMs * info_.samplerate / 1000;
    if (first > 0 && sf_seek(handle_, std::min(first, info_.frames), SEEK_SET) < 0)
      throw std::runtime_error("cannot seek in the sound file " + quote(path) + ": " +
                               reason(handle_) + ".");
    left_ = std::max<sf_count_t>(0, info_.frames - first);
  }
  ~FileSignal() override { sf_close(handle_); }

  int rate() const override { return info_.samplerate; }
  int channels() const override { return info_.channels; }
  std::optional<std::int64_t> durationMs() const override {
    return std::int64_t(left_) * 1000 / info_.samplerate;
  }
  void read(float* interleaved, std::size_t frames) override {
    sf_count_t got = 0;
    // With nothing left the handle is not read at all, and a negative result counts as 0 frames.
    // If 1000 of 1024 stereo frames arrive, floats 2000 to 2047 are set to zero below.
    if (left_ > 0)
      got = std::max<sf_count_t>(0, sf_readf_float(handle_, interleaved, sf_count_t(frames)));
    // A file shorter than its header said ends in silence, as its end does.
    std::fill(interleaved + got * info_.channels,
              interleaved + frames * std::size_t(info_.channels), 0.0f);
  }
  // Opens the file again on every call. The list is shorter than lengthMs asks for when the file
  // ends first.
  std::vector<std::int32_t> readings(std::int64_t lengthMs) override {
    return SoundLevels(path_).readings(fromMs_, lengthMs).readings;
  }

 private:
  std::string path_;
  std::int64_t fromMs_;
  SF_INFO info_{};
  SNDFILE* handle_ = nullptr;
  // Frames from fromMs_ to the end by the header. Set once and not counted down by read(), so
  // durationMs() keeps its value during playback.
  sf_count_t left_ = 0;
};

}  // namespace

std::unique_ptr<SampleSignal> SampleSignal::open(std::string_view written, std::int64_t fromMs) {
  // Field i of the text between colons, or none if there are fewer. For "tone:440:-6", field 1
  // drops "tone:" and cuts the rest at its next colon, leaving "440". Field 0 exists even in an
  // empty text, so kind can be taken without a test.
  const auto field = [&](std::size_t i) -> std::optional<std::string_view> {
    std::string_view rest = written;
    for (; i > 0; --i) {
      const std::size_t colon = rest.find(':');
      if (colon == std::string_view::npos) return std::nullopt;
      rest.remove_prefix(colon + 1);
    }
    return rest.substr(0, rest.find(':'));
  };
  const std::string_view kind = *field(0);
  // Counted first, so that the branches below take only fields that exist. "tone:" has two fields;
  // the second is empty, and number() refuses it.
  const auto fields = std::size_t(std::count(written.begin(), written.end(), ':')) + 1;
  if (kind == "tone") {
    if (fields < 2 || fields > 3) badSignal(written);
    const double hz = number(*field(1), written);
    // The upper bound is half the sample rate; a sine at or above it could not be told from a
    // lower one.
    if (!(hz > 0 && hz < kGeneratedRate / 2))
      throw UsageError("a tone's frequency lies above 0 and below 24000 Hz, not " +
                       quote(*field(1)) + ".");
    return std::make_unique<Tone>(hz, fields == 3 ? amplitudeOf(*field(2), written) : 1.0);
  }
  if (kind == "noise") {
    if (fields > 2) badSignal(written);
    return std::make_unique<Noise>(fields == 2 ? amplitudeOf(*field(1), written) : 1.0);
  }
  if (kind == "silence") {
    if (fields > 1) badSignal(written);
    return std::make_unique<Silence>();
  }
  if (written.empty()) badSignal(written);
  // Whatever is not one of the three words is a path, colons included. A file that is itself
  // called "tone" can be given as "./tone".
  return std::make_unique<FileSignal>(std::string(written), fromMs);
}

// signal_ has to be declared before block_ and source_, which use it as they are built. The
// callback captures this, so the object must stay at its address while source_ can call it, and
// the clock, held by reference, must outlive it.
SignalSpectrum::SignalSpectrum(std::unique_ptr<SampleSignal> signal,
                               const host::VirtualClock& clock,
                               const spectrum::SpectrumSettings& settings)
    : signal_(std::move(signal)),
      clock_(clock),
      startMs_(clock.now()),
      block_(std::size_t(spectrum::kWindow) * std::size_t(signal_->channels())),
      source_(
          signal_->rate(), [this](spectrum::SpectrumAnalyzer& a) { feed(a); }, settings) {}

void SignalSpectrum::feed(spectrum::SpectrumAnalyzer& analyzer) {
  // Counted from the start, not from the last poll, so rounding does not add up: at 11025 Hz, 20
  // ms makes 220 frames due and 40 ms makes 441, so the second poll pushes 221.
  const std::int64_t due = (clock_.now() - startMs_) * signal_->rate() / 1000;
  while (fed_ < due) {
    // block_ holds kWindow frames, so a longer gap between polls is pushed in several pieces.
    const auto frames = std::size_t(std::min<std::int64_t>(due - fed_, spectrum::kWindow));
    signal_->read(block_.data(), frames);
    analyzer.push(block_.data(), frames, signal_->channels());
    fed_ += std::int64_t(frames);
  }
}
