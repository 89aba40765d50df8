// SPDX-License-Identifier: MIT
// The level source: the wave-output peak meter of mixer device 0, read every 20 ms.
#include <limits>
#include <memory>

#include "control/level/LevelSource.h"

namespace level {
namespace {

// 32767 maps to exactly 100; -32768 gives just above 100.
constexpr double kMeterScale = 327.67;

bool FindPeakMeter(HMIXER mixer, DWORD componentType, DWORD controlType, PeakMeterRecord& record);

}  // namespace

bool OpenLevelSource(VisuState& s_, host::ControlSite& site_) {
  if (mixerOpen(&s_.MixerHandle, 0, 0, 0, 0) != MMSYSERR_NOERROR) {
    s_.MixerHandle = nullptr;
    site_.messageBox("Couldn't open the mixer.");
    return false;
  }
  if (!FindPeakMeter(s_.MixerHandle, MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT,
                     MIXERCONTROL_CONTROLTYPE_PEAKMETER, s_.PeakMeterControl))
    site_.messageBox("Couldn't get waveout meter");

  s_.MeterDetails.cbStruct = sizeof(MIXERCONTROLDETAILS);
  s_.MeterBuffer = new std::int32_t(0);
  s_.MeterDetails.paDetails = s_.MeterBuffer;
  s_.MeterDetails.cbDetails = sizeof(std::int32_t);
  s_.MeterDetails.cChannels = 1;
  return true;
}

namespace {

bool FindPeakMeter(HMIXER mixer, DWORD componentType, DWORD controlType, PeakMeterRecord& record) {
  MIXERLINE line{};
  line.cbStruct = sizeof(MIXERLINE);
  line.dwComponentType = componentType;
  if (mixerGetLineInfoA(mixer, &line, MIXER_GETLINEINFOF_COMPONENTTYPE) != MMSYSERR_NOERROR)
    return false;

  MIXERLINECONTROLS request{};
  request.cbStruct = sizeof(MIXERLINECONTROLS);
  request.dwLineID = line.dwLineID;
  request.dwControlType = controlType;
  request.cControls = 1;
  request.cbmxctrl = sizeof(PeakMeterRecord);
  auto buffer = std::make_unique<PeakMeterRecord>();
  request.pamxctrl = &buffer->control;

  // The record's own size field is set before the look-up; it is all that a failed look-up
  // leaves in it.
  record.control.cbStruct = sizeof(PeakMeterRecord);

  if (mixerGetLineControlsA(mixer, &request, MIXER_GETLINECONTROLSF_ONEBYTYPE) != MMSYSERR_NOERROR)
    return false;
  record = *buffer;
  return true;
}

}  // namespace

void PollLevel(VisuState& s_) {
  if (s_.Enabled == host::False) return;

  // The frames see the reading of the previous poll: the level lags the meter by one poll.
  s_.WaveLevel = s_.MeterValue / kMeterScale;

  // A control whose mixer failed to open has neither handle nor buffer to read through.
  if (!s_.MixerHandle || !s_.MeterBuffer) return;

  s_.MeterDetails.dwControlID = s_.PeakMeterControl.control.dwControlID;
  s_.MeterDetails.cMultipleItems = s_.PeakMeterControl.control.cMultipleItems;
  // A rejected read leaves the buffer, and so the level, as it was.
  mixerGetControlDetailsA(s_.MixerHandle, &s_.MeterDetails, MIXER_GETCONTROLDETAILSF_VALUE);

  std::int32_t reading = *s_.MeterBuffer;
  if (reading >= 0)
    s_.MeterValue = reading;
  else if (reading == std::numeric_limits<std::int32_t>::min())
    s_.MeterValue = std::numeric_limits<std::int32_t>::max();  // its magnitude does not fit
  else
    s_.MeterValue = -reading;
}

void ReleaseLevelSource(VisuState& s_) {
  delete s_.MeterBuffer;
  s_.MeterBuffer = nullptr;
  s_.MeterDetails.paDetails = nullptr;
  // The handle may hold a server connection: close it once no poll can run.
  if (s_.MixerHandle) mixerClose(s_.MixerHandle);
  s_.MixerHandle = nullptr;
}

}  // namespace level
