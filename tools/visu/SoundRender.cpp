// SPDX-License-Identifier: MIT
#include "tools/visu/SoundRender.h"

#include "platform/qt/RasterSurface.h"

namespace {

// Plays a stretch of sound through a control on a virtual clock and hands the picture at each
// output frame to a writer. The constructor does the preparation: it applies the settings, reads
// the levels of the whole stretch into the meter, attaches the spectrum if asked, and fixes the
// frame period and count. run() then moves the clock from frame to frame and does not set it back,
// so one object serves one run.
constexpr int kTwipsPerPixel = 15;

// The sound as messages name it.
std::string soundName(const std::string& path) {
  return path == "-" ? "standard input" : "\"" + path + "\"";
}

}  // namespace

SoundRender::SoundRender(const RenderJob& job) : sound_(job.sound), control_(kTwipsPerPixel) {
  // The settings first: a value the control refuses stops the render before any work.
  control_.site.setSurfaceFactory([](std::string_view, bool) {
    return std::make_unique<qthost::RasterSurface>(kTwipsPerPixel);
  });
  control_.start(job.width * kTwipsPerPixel, job.height * kTwipsPerPixel);
  for (const PropertySetting& s : job.settings) applySetting(control_.dispatch(), s);

  // One poll more than the most that is rendered shows a stretch that is too long.
  fromMs_ = job.fromMs;
  constexpr std::int64_t kLimit = SoundLevels::kMaxMs + SoundLevels::kPollMs;
  const std::int64_t asked = job.toMs ? std::min(*job.toMs - fromMs_, kLimit) : kLimit;
  SoundLevels::Stretch stretch = sound_.readings(fromMs_, asked);
  if (stretch.lengthMs > SoundLevels::kMaxMs)
    throw std::runtime_error("the stretch of " + soundName(job.sound) +
                             " to render is longer than " +
                             std::to_string(SoundLevels::kMaxMs / 3'600'000) +
                             " hours, the most visu render plays; choose a part with --from "
                             "and --to.");
  if (stretch.lengthMs <= 0) {
    if (fromMs_ > 0)
      throw std::runtime_error("the sound " + soundName(job.sound) + " ends before " +
                               std::to_string(fromMs_) + " ms, where --from starts.");
    throw std::runtime_error("the sound file " + soundName(job.sound) + " holds no sound to play.");
  }
  lengthMs_ = stretch.lengthMs;
  control_.device->setReadings(std::move(stretch.readings));
  if (job.bands == BandsOption::Spectrum) {
    // Must be made before run() moves the clock, since it counts its samples from the time it is
    // made. The same fromMs_ keeps samples and levels in step.
    spectrum_ = std::make_unique<SignalSpectrum>(SampleSignal::open(job.sound, fromMs_),
                                                 control_.clock, job.spectrum);
    control_.control().setBandSource(&spectrum_->source());
  }

  if (job.fps) {
    periodNum_ = 1000;
    periodDen_ = *job.fps;
  } else {
    periodNum_ = control_.dispatch().getByName("RefreshSpeed").asLong();
    periodDen_ = 1;
    // A 10 ms control with maxFps 50 gives 500 < 1000: loweredFrom_ becomes 100 and the period
    // 1000 / 50 = 20 ms.
    if (job.maxFps && periodNum_ * *job.maxFps < 1000) {
      loweredFrom_ = 1000.0 / double(periodNum_);
      periodNum_ = 1000;
      periodDen_ = *job.maxFps;
    }
  }
  // A last, partial frame is dropped.
  frames_ = lengthMs_ * periodDen_ / periodNum_;
  if (frames_ < 1)
    throw std::runtime_error("the stretch of " + soundName(job.sound) + " to render (" +
                             std::to_string(lengthMs_) + " ms) is shorter than one frame.");
}

SoundRender::~SoundRender() {
  // spectrum_ is destroyed before control_, which would otherwise still point to its source.
  control_.control().setBandSource(nullptr);
}

bool SoundRender::run(FrameWriter& writer, const std::function<bool(std::int64_t)>& keepGoing) {
  const auto& surface =
      static_cast<const qthost::RasterSurface&>(control_.control().picMainSurface());
  for (std::int64_t k = 0; k < frames_; ++k) {
    // Moves to an absolute time, so rounding does not add up: at 30 frames a second the frames
    // fall at 33, 66 and 100 ms.
    control_.clock.advance(frameTime(k) - control_.clock.now());
    writer.add(surface.qimage(), frameTime(k + 1) - frameTime(k));
    if (!keepGoing(k + 1)) return false;
  }
  writer.finish();
  return true;
}
