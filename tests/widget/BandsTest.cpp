// SPDX-License-Identifier: MIT
// The widget's bands: the band rule, untouched unless asked, or the spectrum of pushed samples,
// the same spectrum `visu bands --bands spectrum` computes for the same samples.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "control/spectrum/SpectrumAnalyzer.h"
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
std::vector<float> tone(double hz, double db, int frames) {
  std::vector<float> out(std::size_t(frames) * 2);
  const double amplitude = std::pow(10, db / 20);
  for (int n = 0; n < frames; ++n) {
    const double cycles = std::fmod(double(n) * hz, double(kRate)) / kRate;
    out[2 * std::size_t(n)] = out[2 * std::size_t(n) + 1] =
        float(amplitude * std::sin(2 * std::numbers::pi * cycles));
  }
  return out;
}

void drawBandsAsBars(VisuWidget& widget) {
  widget.resize(200, 100);
  ASSERT_TRUE(widget.setSource("pushed"));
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

TEST(VisuWidgetBands, RefusesOtherTextAndSaysOnceThatALiveSourceDrawsTheRule) {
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

  // The default output gives no samples: the rule is drawn, and that is said once.
  said.clear();
  EXPECT_TRUE(widget.setBands("spectrum"));
  EXPECT_EQ(bands.size(), 1);
  ASSERT_EQ(said.size(), 1);
  EXPECT_TRUE(said[0].startsWith("The spectrum needs pushed samples")) << said[0].toStdString();
  EXPECT_TRUE(widget.setSource("input"));
  EXPECT_EQ(said.size(), 1);
  EXPECT_TRUE(widget.setSource("pushed"));
  EXPECT_EQ(said.size(), 1);
  EXPECT_TRUE(widget.setSource("app:player"));  // from pushed to live again: said anew
  EXPECT_EQ(said.size(), 2);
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

}  // namespace
