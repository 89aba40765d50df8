// SPDX-License-Identifier: MIT
#include "platform/mixer/ScriptedMixerDevice.h"

#include <cstring>

namespace mixer {

// Answers mixer calls from a script that the device holds. A connection keeps no state of its own:
// the fault flags, the queue of readings and the counters sit on the shared device, so a flag set
// later also affects connections already open, and two connections draw from the same queue.
// Opening and destroying connections keeps the device's live count, and a successful detail read
// takes one value from the queue.
class ScriptedConnection : public MixerConnection {
 public:
  explicit ScriptedConnection(std::shared_ptr<ScriptedMixerDevice> device)
      : device_(std::move(device)) {
    ++device_->live_;
  }
  ~ScriptedConnection() override { --device_->live_; }

  MMRESULT getLineInfo(MIXERLINE& line, DWORD) override {
    if (device_->noWaveOutLine_ || line.dwComponentType != MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT)
      return MIXERR_INVALLINE;
    line.dwLineID = ScriptedMixerDevice::kWaveOutLineId;
    // Without a peak meter the line is still found, but reports 0 controls.
    line.cControls = device_->noPeakMeter_ ? 0 : 1;
    std::strncpy(line.szName, "Scripted output", sizeof line.szName - 1);
    return MMSYSERR_NOERROR;
  }

  MMRESULT getLineControls(MIXERLINECONTROLS& request, DWORD) override {
    if (request.dwLineID != ScriptedMixerDevice::kWaveOutLineId) return MIXERR_INVALLINE;
    if (device_->noPeakMeter_ || request.dwControlType != MIXERCONTROL_CONTROLTYPE_PEAKMETER)
      return MIXERR_INVALCONTROL;
    const MIXERCONTROL control = peakMeterControl(ScriptedMixerDevice::kPeakMeterId);
    std::memcpy(request.pamxctrl, &control, sizeof control);
    return MMSYSERR_NOERROR;
  }

  MMRESULT getControlDetails(MIXERCONTROLDETAILS& request, DWORD) override {
    if (device_->noPeakMeter_ || request.dwControlID != ScriptedMixerDevice::kPeakMeterId)
      return MIXERR_INVALCONTROL;
    // Refused before nextReading(), so a rejected read uses up no queued value and does not count
    // in reads_.
    if (device_->rejectReads_) return MMSYSERR_ERROR;
    std::int32_t value = device_->nextReading();
    std::memcpy(request.paDetails, &value, sizeof value);
    ++device_->reads_;
    return MMSYSERR_NOERROR;
  }

 private:
  std::shared_ptr<ScriptedMixerDevice> device_;
};

void ScriptedMixerDevice::setReading(std::int32_t reading) {
  setReadings({reading});
}

void ScriptedMixerDevice::setReadings(std::vector<std::int32_t> readings) {
  readings_.assign(readings.begin(), readings.end());
  // Otherwise an empty list would go on giving the last value of the script before it.
  last_ = 0;
}

void ScriptedMixerDevice::appendReadings(const std::vector<std::int32_t>& readings,
                                         std::size_t limit) {
  readings_.insert(readings_.end(), readings.begin(), readings.end());
  // Trims from the front: with 5 waiting and a limit of 3, the first 2 go unread. last_ is
  // untouched by this.
  if (readings_.size() > limit)
    readings_.erase(readings_.begin(), readings_.end() - std::ptrdiff_t(limit));
}

std::int32_t ScriptedMixerDevice::nextReading() {
  // A queue of 3, 7 reads 3, 7, 7, 7: once it is empty, the value taken last repeats.
  if (!readings_.empty()) {
    last_ = readings_.front();
    readings_.pop_front();
  }
  return last_;
}

std::unique_ptr<MixerConnection> ScriptedMixerDevice::open(MMRESULT& error) {
  // A refused open counts neither in opens_ nor in live_.
  if (failOpen_) {
    error = MMSYSERR_BADDEVICEID;
    return nullptr;
  }
  ++opens_;
  error = MMSYSERR_NOERROR;
  return std::make_unique<ScriptedConnection>(shared_from_this());
}

}  // namespace mixer
