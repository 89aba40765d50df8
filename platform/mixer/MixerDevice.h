// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/mixer/Mixer.h"

namespace mixer {

// One open handle on a mixer device: what an HMIXER stands for. Each open gives its own
// connection, so two controls poll independently.
class MixerConnection {
 public:
  virtual ~MixerConnection() = default;
  virtual MMRESULT getLineInfo(MIXERLINE& line, DWORD flags) = 0;
  virtual MMRESULT getLineControls(MIXERLINECONTROLS& request, DWORD flags) = 0;
  virtual MMRESULT getControlDetails(MIXERCONTROLDETAILS& request, DWORD flags) = 0;
};

// The description of a signed peak meter over -32768..32767 with the given identifier, as every
// device hands it out for its wave-output line.
inline MIXERCONTROL peakMeterControl(DWORD id) {
  MIXERCONTROL control{};
  control.cbStruct = sizeof(MIXERCONTROL);
  control.dwControlID = id;
  control.dwControlType = MIXERCONTROL_CONTROLTYPE_PEAKMETER;
  control.lMinimum = -32768;
  control.lMaximum = 32767;
  std::strncpy(control.szName, "Peak meter", sizeof control.szName - 1);
  return control;
}

// A device that can be opened as mixer device 0.
class MixerDevice {
 public:
  virtual ~MixerDevice() = default;
  // A connection, or null with the reason in `error`.
  virtual std::unique_ptr<MixerConnection> open(MMRESULT& error) = 0;
};

// The mixer functions open whatever device the host or tool installed under an identifier,
// much as a system has one list of sound devices for all its programs. Handles already open
// keep their device. Installing null removes the device; opening it then fails with
// MMSYSERR_BADDEVICEID.
void installMixerDevice(UINT id, std::shared_ptr<MixerDevice> device);
std::shared_ptr<MixerDevice> installedMixerDevice(UINT id);

// Installs a device for the life of a scope, and puts back what was there before.
class ScopedMixerDevice {
 public:
  ScopedMixerDevice(UINT id, std::shared_ptr<MixerDevice> device)
      : id_(id), previous_(installedMixerDevice(id)) {
    installMixerDevice(id, std::move(device));
  }
  ~ScopedMixerDevice() { installMixerDevice(id_, std::move(previous_)); }
  ScopedMixerDevice(const ScopedMixerDevice&) = delete;
  ScopedMixerDevice& operator=(const ScopedMixerDevice&) = delete;

 private:
  UINT id_;
  std::shared_ptr<MixerDevice> previous_;
};

}  // namespace mixer
