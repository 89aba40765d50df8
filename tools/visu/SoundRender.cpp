// SPDX-License-Identifier: MIT
#include "tools/visu/SoundRender.h"

#include "platform/qt/RasterSurface.h"

namespace {

constexpr int kTwipsPerPixel = 15;

}  // namespace

SoundRender::SoundRender(const RenderJob& job) : sound_(job.sound), control_(kTwipsPerPixel) {
  const std::int64_t duration = sound_.durationMs();
  fromMs_ = job.fromMs;
  const std::int64_t to = std::min(job.toMs.value_or(duration), duration);
  if (fromMs_ >= duration)
    throw std::runtime_error("the sound \"" + job.sound + "\" is only " + std::to_string(duration) +
                             " ms long, and --from starts after it.");
  lengthMs_ = to - fromMs_;

  control_.site.setSurfaceFactory([](std::string_view, bool) {
    return std::make_unique<qthost::RasterSurface>(kTwipsPerPixel);
  });
  control_.device->setReadings(sound_.readings(fromMs_, lengthMs_));
  control_.start(job.width * kTwipsPerPixel, job.height * kTwipsPerPixel);
  for (const PropertySetting& s : job.settings) applySetting(control_.dispatch(), s);

  if (job.fps) {
    periodNum_ = 1000;
    periodDen_ = *job.fps;
  } else {
    periodNum_ = control_.dispatch().getByName("RefreshSpeed").asLong();
    periodDen_ = 1;
  }
  frames_ = lengthMs_ * periodDen_ / periodNum_;
  if (frames_ < 1)
    throw std::runtime_error("the stretch of \"" + job.sound + "\" to render (" +
                             std::to_string(lengthMs_) + " ms) is shorter than one frame.");
}

SoundRender::~SoundRender() = default;

bool SoundRender::run(FrameWriter& writer, const std::function<bool(std::int64_t)>& keepGoing) {
  const auto& surface =
      static_cast<const qthost::RasterSurface&>(control_.control().picMainSurface());
  for (std::int64_t k = 0; k < frames_; ++k) {
    control_.clock.advance(frameTime(k) - control_.clock.now());
    writer.add(surface.qimage(), frameTime(k + 1) - frameTime(k));
    if (!keepGoing(k + 1)) return false;
  }
  writer.finish();
  return true;
}
