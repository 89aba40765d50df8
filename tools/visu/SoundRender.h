// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "headless/HeadlessControl.h"
#include "tools/visu/AnimationWriters.h"
#include "tools/visu/PropertySettings.h"
#include "tools/visu/SampleSignal.h"
#include "tools/visu/SoundLevels.h"

struct RenderJob {
  std::string sound;
  int width = 400, height = 200;
  std::vector<PropertySetting> settings;
  std::optional<int> fps;  // unset: one output frame per frame the control draws
  std::int64_t fromMs = 0;
  std::optional<std::int64_t> toMs;  // unset: the end of the sound
  // With fps unset, the most frames a second the output can show; a faster control is sampled
  // at this rate instead.
  std::optional<int> maxFps;
  BandsOption bands = BandsOption::Rule;
  spectrum::SpectrumSettings spectrum;  // with BandsOption::Spectrum
};

// A sound file played through a control on the virtual clock: a scripted meter reads the
// file's level every 20 ms poll (and with the spectrum, each poll analyses the file's samples
// up to that moment), the control runs its frame cycle, and the picture it shows
// at each output frame's moment goes to a FrameWriter. Output frame k (from 0) is taken at
// (k + 1) frame periods, so at the default rate frame k is the control's frame k + 1.
class SoundRender {
 public:
  // Opens the sound and starts the control with the job's settings. Throws
  // std::runtime_error for an unreadable sound or a stretch outside it, and the control's
  // errors for a refused setting.
  explicit SoundRender(const RenderJob& job);
  ~SoundRender();

  std::int64_t frames() const { return frames_; }
  std::int64_t lengthMs() const { return lengthMs_; }
  std::int64_t fromMs() const { return fromMs_; }
  // The output's frame rate as a fraction.
  std::int64_t fpsNum() const { return periodDen_ * 1000; }
  std::int64_t fpsDen() const { return periodNum_; }
  // The control's own frame rate when job.maxFps lowered it, else 0.
  double loweredFromFps() const { return loweredFrom_; }
  const HeadlessControl& control() const { return control_; }

  // Writes every frame, in order; after each, `keepGoing(framesDone)` may return false to stop
  // early (the writer is then left unfinished). True when all frames were written.
  bool run(FrameWriter& writer, const std::function<bool(std::int64_t)>& keepGoing);

 private:
  std::int64_t frameTime(std::int64_t k) const { return (k + 1) * periodNum_ / periodDen_; }

  SoundLevels sound_;
  HeadlessControl control_;
  std::unique_ptr<SignalSpectrum> spectrum_;  // with --bands spectrum: the file's samples
  std::int64_t fromMs_ = 0, lengthMs_ = 0;
  std::int64_t periodNum_ = 25, periodDen_ = 1;  // milliseconds per output frame
  std::int64_t frames_ = 0;
  double loweredFrom_ = 0;
};
