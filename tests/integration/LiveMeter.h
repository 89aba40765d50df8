// SPDX-License-Identifier: MIT
// A control on real time over a real mixer device, and a bare handle on the mixer functions
// for what the control does not show.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <thread>

#include "control/Visu.h"
#include "platform/host/RecordingSurface.h"
#include "platform/host/VirtualHost.h"
#include "platform/mixer/MixerDevice.h"

namespace testing_pulse {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::int32_t kFullScale = 32767;

// Whether a reading is within 2 % of amplitude times full scale.
inline bool near(std::int32_t reading, double amplitude) {
  const double expected = amplitude * kFullScale;
  return std::abs(reading - expected) <= 0.02 * expected;
}

// Paces a loop at the control's poll interval of real time.
class Pacer {
 public:
  void wait() {
    next_ += 20ms;
    if (Clock::now() - next_ > 200ms) next_ = Clock::now();  // after a stall, no burst
    std::this_thread::sleep_until(next_);
  }

 private:
  Clock::time_point next_ = Clock::now();
};

// Calls `step` until it returns true or the deadline passes; whether it did.
template <class Step>
bool within(std::chrono::milliseconds deadline, Step&& step) {
  for (auto end = Clock::now() + deadline; Clock::now() < end;)
    if (step()) return true;
  return false;
}

// One built-in control, created the way a host creates it, on a virtual site whose clock
// follows the real one in 20 ms steps: its level timer polls device 0 as it would in a host.
// Message boxes are kept, not printed.
class LiveControl {
 public:
  explicit LiveControl(std::shared_ptr<mixer::MixerDevice> device)
      : installed(0, std::move(device)), site(clock) {
    site.setPrintMessages(false);
    site.setSurfaceFactory([this](std::string_view, bool) {
      auto surface = std::make_unique<host::RecordingSurface>(site.twipsPerPixel());
      surface->setRecording(false);  // nobody looks at the drawing
      return surface;
    });
    visu = std::make_unique<Visu>(site);
    site.attach(visu.get());
    visu->Initialize();
    visu->InitProperties();
    site.place();
    site.show();
  }
  ~LiveControl() { visu->Terminate(); }
  LiveControl(const LiveControl&) = delete;
  LiveControl& operator=(const LiveControl&) = delete;

  // Lets 20 ms of real time pass and the control's clock as far: one poll of the level.
  void poll() {
    pacer.wait();
    clock.advance(20);
  }
  // Polls until `holds` is true or the deadline passes; whether it held.
  template <class Holds>
  bool pollUntil(Holds&& holds, std::chrono::milliseconds deadline) {
    return within(deadline, [&] {
      poll();
      return holds();
    });
  }
  const VisuState& state() const { return visu->state(); }

  mixer::ScopedMixerDevice installed;  // first in, last out: the control closes its handle first
  host::VirtualClock clock;
  host::VirtualSite site;
  std::unique_ptr<Visu> visu;
  Pacer pacer;
};

// A handle of the test's own on a mixer device (0 unless told), looked up and read as the control
// does.
class MeterHandle {
 public:
  explicit MeterHandle(UINT device = 0) : opened_(mixerOpen(&handle_, device, 0, 0, 0)) {}
  ~MeterHandle() { close(); }
  MeterHandle(const MeterHandle&) = delete;
  MeterHandle& operator=(const MeterHandle&) = delete;

  // What mixerOpen returned.
  MMRESULT opened() const { return opened_; }

  // The wave-output line and its peak meter; whether both were found.
  bool findMeter() {
    MIXERLINE line{};
    line.cbStruct = sizeof line;
    line.dwComponentType = MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT;
    if (mixerGetLineInfoA(handle_, &line, MIXER_GETLINEINFOF_COMPONENTTYPE) != MMSYSERR_NOERROR)
      return false;
    MIXERCONTROL control{};
    MIXERLINECONTROLS request{};
    request.cbStruct = sizeof request;
    request.dwLineID = line.dwLineID;
    request.dwControlType = MIXERCONTROL_CONTROLTYPE_PEAKMETER;
    request.cControls = 1;
    request.cbmxctrl = sizeof control;
    request.pamxctrl = &control;
    if (mixerGetLineControlsA(handle_, &request, MIXER_GETLINECONTROLSF_ONEBYTYPE) !=
        MMSYSERR_NOERROR)
      return false;
    controlId_ = control.dwControlID;
    return true;
  }
  MMRESULT read(std::int32_t& value) {
    MIXERCONTROLDETAILS details{};
    details.cbStruct = sizeof details;
    details.dwControlID = controlId_;
    details.cChannels = 1;
    details.cbDetails = sizeof value;
    details.paDetails = &value;
    return mixerGetControlDetailsA(handle_, &details, MIXER_GETCONTROLDETAILSF_VALUE);
  }
  // Reads every 20 ms until a reading is within 2 % of amplitude times full scale or the
  // deadline passes; whether one was. The last reading is left in `value`.
  bool awaitNear(double amplitude, std::chrono::milliseconds deadline, std::int32_t& value) {
    Pacer pacer;
    return within(deadline, [&] {
      pacer.wait();
      return read(value) == MMSYSERR_NOERROR && near(value, amplitude);
    });
  }
  void close() {
    if (handle_) mixerClose(handle_);
    handle_ = nullptr;
  }

 private:
  HMIXER handle_ = nullptr;
  const MMRESULT opened_;
  DWORD controlId_ = 0;
};

}  // namespace testing_pulse
