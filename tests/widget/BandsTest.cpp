// SPDX-License-Identifier: MIT
// The widget's bands: the band rule, untouched unless asked, or the spectrum of pushed samples,
// the same spectrum `visu bands --bands spectrum` computes for the same samples, or of what a
// live source plays, on each kind of private sound server.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "control/spectrum/SpectrumAnalyzer.h"
#include "tests/integration/OnEachServer.h"
#include "tests/integration/PulseServer.h"
#include "tests/qt/QtTesting.h"
#include "visualization/VisuWidget.h"

namespace {

using visualization::VisuWidget;
namespace vz = visualization;
using Bands = std::array<double, spectrum::kBands + 1>;

constexpr int kRate = 48000;

// The bands as the Bar look draws them on a 200x100 widget: band k is the column 4k - 2, as
// many pixels high as its value.
Bands bandsOf(const VisuWidget& widget) {
  const QImage frame = widget.frame();
  Bands out{};
  if (frame.width() != 200) return out;
  for (int k = 1; k <= spectrum::kBands; ++k) {
    int lit = 0;
    for (int y = 0; y < frame.height(); ++y) lit += (frame.pixel(4 * k - 2, y) & 0xFFFFFFu) != 0;
    out[std::size_t(k)] = lit;
  }
  return out;
}

double loudest(const Bands& b) {
  return *std::max_element(b.begin() + 1, b.end());
}

// A sine of hz, stereo, as `visu bands` generates tone:HZ:DB: the phase taken modulo a period.
std::vector<float> tone(double hz, double db, int frames, int rate = kRate) {
  std::vector<float> out(std::size_t(frames) * 2);
  const double amplitude = std::pow(10, db / 20);
  for (int n = 0; n < frames; ++n) {
    const double cycles = std::fmod(double(n) * hz, double(rate)) / rate;
    out[2 * std::size_t(n)] = out[2 * std::size_t(n) + 1] =
        float(amplitude * std::sin(2 * std::numbers::pi * cycles));
  }
  return out;
}

void drawBandsAsBars(VisuWidget& widget, const QString& source = QStringLiteral("pushed")) {
  widget.resize(200, 100);
  ASSERT_TRUE(widget.setSource(source));
  ASSERT_TRUE(widget.setVisualizationType(vz::VisualizationType::Bar));
  ASSERT_TRUE(widget.setRefreshType(vz::RefreshType::FrequencyRefresh));
  ASSERT_TRUE(widget.setPeaksON(false));
  ASSERT_TRUE(widget.setColorDrawType(vz::ColorDrawType::Normal));
  ASSERT_TRUE(widget.setLineColor(Qt::white));
  ASSERT_TRUE(widget.setBackColor(Qt::black));
  widget.show();
}

void spectrumOfPushed(VisuWidget& widget) {
  drawBandsAsBars(widget);
  ASSERT_TRUE(widget.setBands("spectrum"));
}

// Once the control has polled and drawn what was pushed: the analyzer keeps the last window,
// so every later poll gives the same bands.
bool drewPushed(VisuWidget& widget) {
  return qttest::waitUntil([&] { return loudest(bandsOf(widget)) > 0; });
}

struct ToneCase {
  double hz;
};

class PushedTone : public testing::TestWithParam<ToneCase> {};

TEST_P(PushedTone, PeaksAtItsBandAndLeavesTheFarBandsLow) {
  const double hz = GetParam().hz;
  VisuWidget widget;
  spectrumOfPushed(widget);
  const std::vector<float> samples = tone(hz, 0, 4800);
  ASSERT_TRUE(widget.pushSamples(samples.data(), qsizetype(samples.size()), 2, kRate));
  ASSERT_TRUE(drewPushed(widget));
  const Bands b = bandsOf(widget);
  const int expected = spectrum::SpectrumAnalyzer(kRate).bandOf(hz);
  const auto peak = int(std::max_element(b.begin() + 1, b.end()) - b.begin());
  EXPECT_LE(std::abs(peak - expected), 1) << hz << " Hz peaks at band " << peak;
  EXPECT_GT(b[std::size_t(peak)], 90);  // a full-scale tone fills its band
  // At least 12 dB lower two bands away and more, as the analyzer's own tests ask, less a pixel
  // for the rounding of the bars.
  const double twelveDb = 12 * spectrum::kTopValue / 60 - 1;
  for (int k = 1; k <= spectrum::kBands; ++k) {
    if (std::abs(k - expected) < 2) continue;
    EXPECT_LE(b[std::size_t(k)], b[std::size_t(peak)] - twelveDb) << hz << " Hz, band " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Tones, PushedTone,
                         testing::Values(ToneCase{60}, ToneCase{250}, ToneCase{1000},
                                         ToneCase{4000}, ToneCase{12000}),
                         [](const auto& info) {
                           return std::to_string(int(info.param.hz)) + "Hz";
                         });

// A widget left at silence for a few frames.
QImage silentFrame(VisuWidget& widget) {
  drawBandsAsBars(widget);
  QSignalSpy drawn(&widget, &VisuWidget::frameDrawn);
  EXPECT_TRUE(qttest::waitUntil([&] { return drawn.size() >= 8; }));
  return widget.frame();
}

TEST(VisuWidgetBands, TheRuleDrawsAsBeforeAndTheSpectrumOfSilenceIsFlat) {
  VisuWidget untouched;
  const QImage before = silentFrame(untouched);

  VisuWidget back;  // to the spectrum and back to the rule
  ASSERT_TRUE(back.setBands("spectrum"));
  ASSERT_TRUE(back.setBands("rule"));
  EXPECT_EQ(silentFrame(back), before);

  // The rule draws bars at silence; the spectrum draws none, so the frames differ.
  EXPECT_GT(loudest(bandsOf(untouched)), 50);
  VisuWidget flat;
  ASSERT_TRUE(flat.setBands("spectrum"));
  EXPECT_NE(silentFrame(flat), before);
  EXPECT_EQ(loudest(bandsOf(flat)), 0);
}

TEST(VisuWidgetBands, RefusesOtherTextAndTakesTheSpectrumOnEverySource) {
  VisuWidget widget;
  QSignalSpy bands(&widget, &VisuWidget::bandsChanged);
  // The messages about the bands; a live source without a server says so too.
  QStringList said;
  QObject::connect(&widget, &VisuWidget::errorOccurred, [&](const QString& message) {
    if (message.contains("spectrum") || message.contains("bands")) said << message;
  });
  EXPECT_EQ(widget.bands(), "rule");
  EXPECT_FALSE(widget.setBands("fft"));
  widget.setProperty("bands", QStringLiteral("Spectrum"));
  EXPECT_EQ(widget.bands(), "rule");
  EXPECT_EQ(bands.size(), 0);
  ASSERT_EQ(said.size(), 2);
  EXPECT_EQ(said[0], "The bands are \"rule\" or \"spectrum\", not \"fft\".");

  // A live source records its samples for the spectrum: nothing to say on any source.
  said.clear();
  EXPECT_TRUE(widget.setBands("spectrum"));
  EXPECT_EQ(bands.size(), 1);
  for (const char* source : {"input", "pushed", "app:player"})
    EXPECT_TRUE(widget.setSource(source));
  EXPECT_EQ(said, QStringList());
  EXPECT_EQ(widget.bands(), "spectrum");

  QSignalSpy sensitivity(&widget, &VisuWidget::autoSensitivityChanged);
  EXPECT_FALSE(widget.autoSensitivity());
  widget.setAutoSensitivity(true);
  widget.setAutoSensitivity(true);
  EXPECT_TRUE(widget.autoSensitivity());
  EXPECT_EQ(sensitivity.size(), 1);
}

TEST(VisuWidgetBands, SamplesBelowTheAnalysersRateAreSaidOnceAndDrawNothing) {
  VisuWidget widget;
  spectrumOfPushed(widget);
  QSignalSpy errors(&widget, &VisuWidget::errorOccurred);
  const std::vector<float> samples = tone(100, 0, 800);
  EXPECT_TRUE(widget.pushSamples(samples.data(), qsizetype(samples.size()), 2, 800));
  EXPECT_TRUE(widget.pushSamples(samples.data(), qsizetype(samples.size()), 2, 800));
  ASSERT_EQ(errors.size(), 1);
  EXPECT_EQ(errors[0][0].toString(),
            "The spectrum needs 1000 frames a second or more, not 800; its bands stay at 0.");
}

Bands parseLine(const std::string& line) {
  Bands out{};
  std::istringstream in(line);
  for (int k = 1; k <= spectrum::kBands; ++k) in >> out[std::size_t(k)];
  return out;
}

std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  pclose(pipe);
  return out;
}

TEST(VisuWidgetBands, PushedSamplesGiveTheBandsVisuBandsGivesForThem) {
  // 1000 Hz repeats every 48 frames, so any window ending on a millisecond holds the same
  // samples: the one `visu bands` takes after a second and the last one pushed here, as floats
  // or as 16-bit samples (full scale 32768, as the analyzer and sound files take them).
  struct Case {
    const char* db;
    bool sixteenBit;
  };
  for (const Case c : {Case{"0", false}, Case{"-20", false}, Case{"-20", true}}) {
    const std::string line =
        run(std::string(VISU_TOOL_PATH) + " bands --bands spectrum tone:1000:" + c.db);
    ASSERT_FALSE(line.empty()) << c.db;
    const Bands expected = parseLine(line);

    VisuWidget widget;
    spectrumOfPushed(widget);
    const std::vector<float> samples = tone(1000, std::stod(c.db), 4800);
    if (c.sixteenBit) {
      std::vector<qint16> integers(samples.size());
      for (std::size_t i = 0; i < samples.size(); ++i)
        integers[i] = qint16(std::lround(samples[i] * 32767));
      ASSERT_TRUE(widget.pushSamples(integers.data(), qsizetype(integers.size()), 2, kRate));
    } else {
      ASSERT_TRUE(widget.pushSamples(samples.data(), qsizetype(samples.size()), 2, kRate));
    }
    ASSERT_TRUE(drewPushed(widget));
    const Bands got = bandsOf(widget);
    // A bar's pixels are its value rounded, give or take the line's last pixel.
    for (int k = 1; k <= spectrum::kBands; ++k)
      EXPECT_NEAR(got[std::size_t(k)], expected[std::size_t(k)], 1.0)
          << c.db << " dB" << (c.sixteenBit ? " in 16 bits" : "") << ", band " << k;
    EXPECT_GT(loudest(got), 10) << c.db;
  }
}

using testing_pulse::Child;
using testing_pulse::PulseServer;
using testing_pulse::ServerKind;

// The rate of the server's output vsink, from "pactl list sinks short" ("... s16le 2ch 44100Hz
// ..."); 0 when it has none.
int sinkRate(PulseServer& server) {
  for (const std::string& line : server.listShort("sinks")) {
    if (line.find("\tvsink\t") == std::string::npos) continue;
    const std::size_t hz = line.find("Hz");
    const std::size_t start = line.rfind(' ', hz);
    if (hz != std::string::npos && start != std::string::npos)
      return std::stoi(line.substr(start + 1, hz - start - 1));
  }
  return 0;
}

// The bands a pushed buffer of `samples` draws: the reference for a live source playing them.
Bands pushedBands(const std::vector<float>& samples, int rate) {
  VisuWidget widget;
  spectrumOfPushed(widget);
  widget.pushSamples(samples.data(), qsizetype(samples.size()), 2, rate);
  drewPushed(widget);
  return bandsOf(widget);
}

// A live window starts at another phase of the tone than the pushed one, and the bands of
// successive windows keep the highest of them while they fall: a band differs by less than a
// unit for that, and its bar by a pixel more for the rounding. A band counts as the same within
// this.
constexpr double kLiveTolerance = 2;

bool sameBands(const Bands& got, const Bands& expected) {
  for (int k = 1; k <= spectrum::kBands; ++k)
    if (std::abs(got[std::size_t(k)] - expected[std::size_t(k)]) > kLiveTolerance) return false;
  return true;
}

// Waits until the widget draws `expected`; on a timeout says how each band differs.
void expectBands(const VisuWidget& widget, const Bands& expected, const std::string& what) {
  if (qttest::waitUntil([&] { return sameBands(bandsOf(widget), expected); })) return;
  const Bands got = bandsOf(widget);
  for (int k = 1; k <= spectrum::kBands; ++k)
    EXPECT_NEAR(got[std::size_t(k)], expected[std::size_t(k)], kLiveTolerance)
        << what << ", band " << k;
}

void expectSilence(const VisuWidget& widget, const std::string& what) {
  EXPECT_TRUE(qttest::waitUntil([&] { return loudest(bandsOf(widget)) == 0; }))
      << what << ": the loudest band stands at " << loudest(bandsOf(widget));
}

class LiveSpectrum : public testing_pulse::OnEachServer {
 protected:
  static constexpr double kHz = 1000;
  static constexpr double kDb = -6;

  void SetUp() override {
    OnEachServer::SetUp();
    if (IsSkipped()) return;
    // A second output, to make the default.
    server.emplace(
        PulseServer::Options{.modules = {"module-null-sink sink_name=other"}, .kind = GetParam()});
    ASSERT_EQ(server->start(), "");
    before = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", QByteArray::fromStdString(server->address()));
    rate = sinkRate(*server);
    ASSERT_GE(rate, 8000);
    // Two seconds of the tone at the output's own rate, so nothing is resampled on the way.
    samples = tone(kHz, kDb, 2 * rate, rate);
    reference = pushedBands(samples, rate);
    ASSERT_GT(loudest(reference), 80);
  }
  void TearDown() override {
    if (server) qputenv("PULSE_SERVER", before);
  }

  // Plays the tone (or, not `audible`, as much silence) into `sink` (the default output when
  // empty) for `seconds`, as an application called `client`.
  Child play(double seconds, const std::string& client = "spectrum-tone",
             const std::string& sink = "", bool audible = true) {
    const std::string file =
        server->folder() + "/spectrum-" + (audible ? "tone" : "silence") + ".raw";
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    const std::vector<float> silence(samples.size(), 0.0f);
    const std::vector<float>& played = audible ? samples : silence;
    for (int repeat = 0; repeat < int(std::ceil(seconds / 2)); ++repeat)
      out.write(reinterpret_cast<const char*>(played.data()),
                std::streamsize(played.size() * sizeof(float)));
    out.close();
    auto env = server->environment();
    env.emplace_back("PULSE_SERVER", server->address());
    return testing_pulse::spawn(
        {"pacat", "--playback", "--raw", "--format=float32le", "--channels=2",
         "--rate=" + std::to_string(rate), "--client-name=" + client,
         "--server=" + server->address(), "--device=" + (sink.empty() ? "vsink" : sink), file},
        env, file + ".log");
  }

  // A widget that draws the spectrum of `source` as bars, awake whatever plays.
  void spectrumOf(VisuWidget& widget, const QString& source) {
    widget.setSleepWhenIdle(false);
    drawBandsAsBars(widget, source);
    ASSERT_TRUE(widget.setBands("spectrum"));
  }

  // The streams that record from the server: the meters' and the spectrum's.
  std::size_t recordings() { return server->listShort("source-outputs").size(); }

  std::optional<PulseServer> server;
  QByteArray before;
  int rate = 0;
  std::vector<float> samples;
  Bands reference{};
};

TEST_P(LiveSpectrum, ALiveSourceDrawsTheBandsOfThePushedSamplesAndSilenceAsNothing) {
  Child player = play(60);
  for (const char* source : {"", "output:vsink", "input:vsink.monitor", "app:spectrum-tone"}) {
    SCOPED_TRACE(source);
    VisuWidget widget;
    spectrumOf(widget, source);
    expectBands(widget, reference, std::string("the source \"") + source + "\"");
  }
  VisuWidget widget;
  spectrumOf(widget, "");
  expectBands(widget, reference, "the default output");
  player.stop();
  expectSilence(widget, "once the tone stopped");
}

TEST_P(LiveSpectrum, OfAnApplicationWithSeveralStreamsIsTheOneThatPlays) {
  // Its first stream plays silence, the second the tone: the spectrum is the tone's, as the
  // meter reads the loudest of them.
  Child quiet = play(60, "two-streams", "", false);
  ASSERT_TRUE(qttest::waitUntil([&] { return server->listShort("sink-inputs").size() == 1; }));
  Child loud = play(60, "two-streams");
  VisuWidget widget;
  spectrumOf(widget, "app:two-streams");
  expectBands(widget, reference, "the louder of two streams");
  // Once the tone's stream ends, the silent one is what the application plays.
  loud.stop();
  expectSilence(widget, "the silent stream left");
}

TEST_P(LiveSpectrum, ItsRecordingIsCorkedWhileTheControlSleepsAndRunsWhenItWakes) {
  VisuWidget widget;
  drawBandsAsBars(widget, "");
  ASSERT_TRUE(widget.setBands("spectrum"));
  // Nothing plays: asleep, with the meter's stream and the spectrum's both corked, so that the
  // output may suspend.
  ASSERT_TRUE(qttest::waitUntil([&] { return widget.isAsleep(); }, 15000));
  EXPECT_TRUE(qttest::waitUntil([&] {
    const auto streams = server->recordStreams();
    return streams.all == 2 && streams.corked == 2;
  })) << server->recordStreams().all
      << " streams record, " << server->recordStreams().corked << " of them corked";
  Child player = play(60);
  ASSERT_TRUE(qttest::waitUntil([&] { return !widget.isAsleep(); }));
  expectBands(widget, reference, "once a player woke it");
  EXPECT_EQ(server->recordStreams().corked, 0);
}

TEST_P(LiveSpectrum, RecordsBesideTheMeterOnlyWhileTheSpectrumIsChosen) {
  Child player = play(60);
  VisuWidget widget;
  widget.setSleepWhenIdle(false);
  drawBandsAsBars(widget, "");
  // The rule: the meter's stream alone, and the rule's bars for the level.
  ASSERT_TRUE(qttest::waitUntil([&] { return recordings() == 1 && loudest(bandsOf(widget)) > 0; }))
      << recordings() << " streams record";
  ASSERT_TRUE(widget.setBands("spectrum"));
  EXPECT_TRUE(qttest::waitUntil([&] { return recordings() == 2; })) << recordings();
  expectBands(widget, reference, "the spectrum chosen on a running control");
  ASSERT_TRUE(widget.setBands("rule"));
  EXPECT_TRUE(qttest::waitUntil([&] { return recordings() == 1; })) << recordings();
}

TEST_P(LiveSpectrum, FollowsTheDefaultOutputAsTheMeterDoes) {
  Child player = play(60, "spectrum-tone", "other");
  VisuWidget widget;
  spectrumOf(widget, "");
  // The meter and the spectrum record the default output, which plays nothing; the tone plays
  // on the other one.
  ASSERT_TRUE(qttest::waitUntil([&] { return recordings() == 2; })) << recordings();
  expectSilence(widget, "on the silent default");
  ASSERT_EQ(server->pactl({"set-default-sink", "other"}), 0);
  expectBands(widget, reference, "once the other output is the default");
  ASSERT_EQ(server->pactl({"set-default-sink", "vsink"}), 0);
  expectSilence(widget, "back on the silent default");
}

TEST_P(LiveSpectrum, IsSilenceWhileTheOutputSleepsOrTheServerIsGoneAndComesBackWithThem) {
  Child player = play(60);
  VisuWidget widget;
  spectrumOf(widget, "");
  expectBands(widget, reference, "before the output was suspended");
  // A suspended output sends nothing: the last window must not stand.
  ASSERT_EQ(server->pactl({"suspend-sink", "vsink", "1"}), 0);
  expectSilence(widget, "while the output is suspended");
  ASSERT_EQ(server->pactl({"suspend-sink", "vsink", "0"}), 0);
  // PipeWire's pulse server hands a capture of the woken output its right channel as silence
  // (seen on the spectrum's stream, also one opened anew), so the mean of the two channels
  // stands 6 dB lower there: the tone's band is what comes back on both.
  const auto peakBand = [](const Bands& b) {
    return int(std::max_element(b.begin() + 1, b.end()) - b.begin());
  };
  EXPECT_TRUE(qttest::waitUntil([&] {
    const Bands b = bandsOf(widget);
    return peakBand(b) == peakBand(reference) && loudest(b) > loudest(reference) - 12;
  })) << "once the output woke, the loudest band is "
      << peakBand(bandsOf(widget)) << " at " << loudest(bandsOf(widget));
  server->kill();
  expectSilence(widget, "while the server is gone");
  player.stop();
  ASSERT_EQ(server->start(), "");
  Child again = play(60);
  expectBands(widget, reference, "once the server is back");
}

VISU_ON_EACH_SERVER(LiveSpectrum);

}  // namespace
