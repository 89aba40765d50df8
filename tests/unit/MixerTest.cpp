// SPDX-License-Identifier: MIT
#include "platform/mixer/Mixer.h"

#include <gtest/gtest.h>

#include "platform/mixer/ScriptedMixerDevice.h"

namespace {

using mixer::ScriptedMixerDevice;

// Drives the mixer calls against a scripted device, from the sizes of the records to the life of a
// handle. OpenMixer installs a device and opens a handle on it, and readMeter sends one value
// request through that handle. The tests follow the order a caller needs: open, find the wave-out
// line, find its peak meter, then read by control identifier. Scripted readings and faults on the
// same device decide what each call returns.
TEST(MixerRecords, SizesAreTheOnesTheCallersFill) {
  EXPECT_EQ(sizeof(MIXERLINE), 168u);
  // Each of these holds a native pointer: 24 bytes with 32-bit pointers, more with 64-bit.
  EXPECT_EQ(sizeof(MIXERLINECONTROLS), 5 * sizeof(DWORD) + sizeof(void*) + (sizeof(void*) - 4));
  // With 8-byte pointers this is 20 + 8 + 4 = 32, the 4 being padding that aligns the pointer;
  // with 4-byte pointers it is 20 + 4 + 0 = 24.
  EXPECT_EQ(sizeof(MIXERCONTROLDETAILS), 5 * sizeof(DWORD) + sizeof(void*) + (sizeof(void*) - 4));
}

// Member order matters: the device is installed before the constructor opens the handle, and the
// destructor closes the handle before the installation is undone.
struct OpenMixer {
  std::shared_ptr<ScriptedMixerDevice> device = ScriptedMixerDevice::create();
  mixer::ScopedMixerDevice installed{0, device};
  HMIXER handle = nullptr;
  OpenMixer() { EXPECT_EQ(mixerOpen(&handle, 0, 0, 0, 0), MMSYSERR_NOERROR); }
  // A test that closes the handle itself must set it to null, or it would be closed a second time
  // here.
  ~OpenMixer() {
    if (handle) mixerClose(handle);
  }
};

// Asks for one channel holding one 32-bit value. The result goes straight into value, which a
// refused read leaves unchanged.
MMRESULT readMeter(HMIXER handle, DWORD controlId, std::int32_t& value) {
  MIXERCONTROLDETAILS details{};
  details.cbStruct = sizeof details;
  details.dwControlID = controlId;
  details.cChannels = 1;
  details.cbDetails = sizeof value;
  details.paDetails = &value;
  return mixerGetControlDetailsA(handle, &details, MIXER_GETCONTROLDETAILSF_VALUE);
}

TEST(Mixer, OpenFailsWithoutADeviceAndForAnUnknownId) {
  // Starts as a non-null value so that the check for nullptr proves the failed open cleared it.
  HMIXER handle = reinterpret_cast<HMIXER>(1);
  mixer::ScopedMixerDevice none(0, nullptr);
  EXPECT_EQ(mixerOpen(&handle, 0, 0, 0, 0), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(handle, nullptr);
  mixer::ScopedMixerDevice scripted(0, ScriptedMixerDevice::create());
  // The device is installed as number 0, so number 1 is unknown even though a mixer exists.
  EXPECT_EQ(mixerOpen(&handle, 1, 0, 0, 0), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(mixerOpen(&handle, 0, 0, 0, 1), MMSYSERR_INVALFLAG);
  EXPECT_EQ(mixerOpen(nullptr, 0, 0, 0, 0), MMSYSERR_INVALPARAM);
}

TEST(Mixer, FindsTheWaveOutPeakMeterAndReadsTheScriptedValue) {
  OpenMixer m;
  MIXERLINE line{};
  line.cbStruct = sizeof line;
  line.dwComponentType = MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT;
  ASSERT_EQ(mixerGetLineInfoA(m.handle, &line, MIXER_GETLINEINFOF_COMPONENTTYPE), MMSYSERR_NOERROR);

  // Room for the one control record asked for; cbmxctrl passes on its size and pamxctrl its
  // address.
  unsigned char buffer[312] = {};
  MIXERLINECONTROLS request{};
  request.cbStruct = sizeof request;
  request.dwLineID = line.dwLineID;
  request.dwControlType = MIXERCONTROL_CONTROLTYPE_PEAKMETER;
  request.cControls = 1;
  request.cbmxctrl = sizeof buffer;
  request.pamxctrl = reinterpret_cast<MIXERCONTROL*>(buffer);
  ASSERT_EQ(mixerGetLineControlsA(m.handle, &request, MIXER_GETLINECONTROLSF_ONEBYTYPE),
            MMSYSERR_NOERROR);
  DWORD controlId = request.pamxctrl->dwControlID;
  EXPECT_NE(controlId, 0u);

  m.device->setReadings({-32768, 32767, 5});
  std::int32_t value = 0;
  // The fourth read gets 5 again: once the queue is used up, the last value repeats.
  for (std::int32_t expected : {-32768, 32767, 5, 5}) {
    ASSERT_EQ(readMeter(m.handle, controlId, value), MMSYSERR_NOERROR);
    EXPECT_EQ(value, expected);
  }
  EXPECT_EQ(m.device->reads(), 4);

  // Values queued as a sound plays follow the ones not read yet; those read are let go.
  m.device->appendReadings({7, 8});
  m.device->appendReadings({9});
  // The 5 still being repeated is not counted as pending, and the next read gives 7.
  EXPECT_EQ(m.device->pendingReadings(), 3u);
  for (std::int32_t expected : {7, 8, 9, 9}) {
    ASSERT_EQ(readMeter(m.handle, controlId, value), MMSYSERR_NOERROR);
    EXPECT_EQ(value, expected);
  }
  EXPECT_EQ(m.device->pendingReadings(), 0u);
  // A bound keeps the newest.
  m.device->appendReadings({1, 2, 3, 4}, 2);
  for (std::int32_t expected : {3, 4}) {
    ASSERT_EQ(readMeter(m.handle, controlId, value), MMSYSERR_NOERROR);
    EXPECT_EQ(value, expected);
  }
}

TEST(Mixer, ScriptedFaultsFailTheirStepAndLeaveTheBufferAlone) {
  OpenMixer m;
  MIXERLINE line{};
  line.cbStruct = sizeof line;
  line.dwComponentType = MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT;
  m.device->setNoWaveOutLine(true);
  EXPECT_NE(mixerGetLineInfoA(m.handle, &line, MIXER_GETLINEINFOF_COMPONENTTYPE), MMSYSERR_NOERROR);
  m.device->setNoWaveOutLine(false);

  // A marker value: it must survive both refused reads, the one for control 0 and the one the
  // device rejects.
  std::int32_t value = 1234;
  m.device->setReading(77);
  EXPECT_NE(readMeter(m.handle, 0, value), MMSYSERR_NOERROR);  // no control 0
  m.device->setRejectReads(true);
  EXPECT_NE(readMeter(m.handle, ScriptedMixerDevice::kPeakMeterId, value), MMSYSERR_NOERROR);
  EXPECT_EQ(value, 1234);
  m.device->setRejectReads(false);
  EXPECT_EQ(readMeter(m.handle, ScriptedMixerDevice::kPeakMeterId, value), MMSYSERR_NOERROR);
  EXPECT_EQ(value, 77);

  // Affects opens made from now on, so the handle from OpenMixer was not touched by it.
  m.device->setFailOpen(true);
  HMIXER second = nullptr;
  EXPECT_NE(mixerOpen(&second, 0, 0, 0, 0), MMSYSERR_NOERROR);
}

TEST(Mixer, RejectsWrongSizesAndHandlesItDidNotHandOut) {
  OpenMixer m;
  MIXERLINE line{};
  line.cbStruct = 24;  // not the record's size
  line.dwComponentType = MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT;
  EXPECT_EQ(mixerGetLineInfoA(m.handle, &line, MIXER_GETLINEINFOF_COMPONENTTYPE),
            MMSYSERR_INVALPARAM);
  std::int32_t value = 0;
  // The address of a local variable serves as a handle that mixerOpen never returned.
  HMIXER bogus = reinterpret_cast<HMIXER>(&value);
  EXPECT_EQ(readMeter(bogus, ScriptedMixerDevice::kPeakMeterId, value), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(mixerClose(bogus), MMSYSERR_INVALHANDLE);

  EXPECT_EQ(m.device->liveConnections(), 1);
  EXPECT_EQ(mixerClose(m.handle), MMSYSERR_NOERROR);
  EXPECT_EQ(m.device->liveConnections(), 0);
  EXPECT_EQ(readMeter(m.handle, ScriptedMixerDevice::kPeakMeterId, value), MMSYSERR_INVALHANDLE);

  // A handle opened after the close is another one: the closed handle stays invalid.
  HMIXER next = nullptr;
  ASSERT_EQ(mixerOpen(&next, 0, 0, 0, 0), MMSYSERR_NOERROR);
  EXPECT_NE(next, m.handle);
  EXPECT_EQ(readMeter(m.handle, ScriptedMixerDevice::kPeakMeterId, value), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(mixerClose(m.handle), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(mixerClose(next), MMSYSERR_NOERROR);
  // Both handles are closed by now, so the destructor of OpenMixer must find nothing to close.
  m.handle = nullptr;
}

}  // namespace
