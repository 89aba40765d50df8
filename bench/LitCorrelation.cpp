// SPDX-License-Identifier: MIT
// How closely a control's picture follows the loudness of a sound: renders the sound as
// "visu render" does and prints the correlation of each frame's share of lit pixels (those not
// of the background colour) with the sound's peak over the 100 ms before the frame.
//
//   visu_bench_lit_correlation SOUND [--bands rule|spectrum] [--auto-sensitivity] [--size WxH]
//                              [--set NAME=VALUE]...
#include <sndfile.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/visu/SoundRender.h"

namespace {

constexpr std::int64_t kPeakMs = 100;

// The loudest absolute sample of any channel over the kPeakMs before each frame's moment.
std::vector<double> peaksBefore(const std::string& path, const std::vector<std::int64_t>& ms) {
  // The sound is read whole into memory, all channels interleaved, so a frame index has to be
  // multiplied by the channel count to reach its samples.
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) throw std::runtime_error("cannot read " + path);
  std::vector<float> samples(std::size_t(info.frames) * std::size_t(info.channels));
  sf_readf_float(f, samples.data(), info.frames);
  sf_close(f);
  std::vector<double> peaks;
  for (std::int64_t t : ms) {
    const std::int64_t end = std::min<std::int64_t>(t * info.samplerate / 1000, info.frames);
    // The window counts back from the clamped end. At 48000 Hz, t = 500 gives samples 19200 to
    // 24000, t = 40 only 0 to 1920, and a moment past the end of the sound gets its last 100 ms.
    const std::int64_t begin = std::max<std::int64_t>(0, end - kPeakMs * info.samplerate / 1000);
    float peak = 0;
    for (std::int64_t i = begin * info.channels; i < end * info.channels; ++i)
      peak = std::max(peak, std::fabs(samples[std::size_t(i)]));
    peaks.push_back(peak);
  }
  return peaks;
}

// Pearson's coefficient: the covariance over the root of both variances, the shared factor 1/n
// left out as it cancels. y needs at least as many values as x, and both must vary, or the divisor
// is zero.
double correlation(const std::vector<double>& x, const std::vector<double>& y) {
  const double n = double(x.size());
  double mx = 0, my = 0;
  for (std::size_t i = 0; i < x.size(); ++i) mx += x[i] / n, my += y[i] / n;
  double sxy = 0, sxx = 0, syy = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    sxy += (x[i] - mx) * (y[i] - my);
    sxx += (x[i] - mx) * (x[i] - mx);
    syy += (y[i] - my) * (y[i] - my);
  }
  return sxy / std::sqrt(sxx * syy);
}

// Keeps one number per frame in order of arrival and no picture; main pairs the shares with the
// peaks by index.
class LitShare : public FrameWriter {
 public:
  explicit LitShare(QRgb background) : background_(background) {}
  void add(const QImage& frame, std::int64_t) override {
    // One 32-bit format lets each scan line be read as an array of QRgb, whatever format the frame
    // came in.
    const QImage image = frame.convertToFormat(QImage::Format_RGB32);
    std::int64_t lit = 0;
    for (int y = 0; y < image.height(); ++y) {
      const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
      // The mask drops the top byte, so background_ must have it zero to match.
      for (int x = 0; x < image.width(); ++x) lit += (row[x] & 0xFFFFFF) != background_;
    }
    shares.push_back(double(lit) / (double(image.width()) * image.height()));
  }
  void finish() override {}
  std::vector<double> shares;

 private:
  QRgb background_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: %s SOUND [--bands rule|spectrum] [--auto-sensitivity] [--size WxH] "
                 "[--set N=V]...\n",
                 argv[0]);
    return 2;
  }
  try {
    RenderJob job;
    job.sound = argv[1];
    for (int i = 2; i < argc; i += 2) {
      const std::string option = argv[i];
      if (option == "--auto-sensitivity") {
        job.spectrum.autoSensitivity = true;
        // The loop steps over an option and its value; this flag has no value, so stepping back
        // one makes the net step one.
        --i;
        continue;
      }
      if (i + 1 >= argc) throw std::runtime_error(option + " needs a value");
      const std::string value = argv[i + 1];
      if (option == "--bands") {
        job.bands = parseBandsOption(value);
      } else if (option == "--size") {
        std::sscanf(value.c_str(), "%dx%d", &job.width, &job.height);
      } else if (option == "--set") {
        const std::size_t eq = value.find('=');
        job.settings.push_back({value.substr(0, eq), value.substr(eq + 1)});
      } else {
        throw std::runtime_error("unknown option " + option);
      }
    }
    SoundRender render(job);
    const std::int64_t back = render.control().dispatch().getByName("BackColor").asLong();
    // The colour 0x00BBGGRR as the image's 0xRRGGBB.
    const QRgb background = QRgb(((back & 0xFF) << 16) | (back & 0xFF00) | ((back >> 16) & 0xFF));
    LitShare lit(background);
    render.run(lit, [](std::int64_t) { return true; });
    std::vector<std::int64_t> moments;
    // A frame's moment is the end of its interval, hence k + 1: at 25 frames a second the first is
    // 40 ms after fromMs(). Multiplying before dividing keeps the rounding from adding up at rates
    // such as 30000/1001.
    for (std::int64_t k = 0; k < render.frames(); ++k)
      moments.push_back(render.fromMs() + (k + 1) * 1000 * render.fpsDen() / render.fpsNum());
    const std::vector<double> peaks = peaksBefore(job.sound, moments);
    double meanLit = 0;
    // With no frames the loop does not run, so the mean stays 0 without a division by zero.
    for (double s : lit.shares) meanLit += s / double(lit.shares.size());
    std::printf("%lld frames, mean lit share %.3f, correlation with the %lld ms peak %.3f\n",
                static_cast<long long>(lit.shares.size()), meanLit, static_cast<long long>(kPeakMs),
                correlation(lit.shares, peaks));
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
