// SPDX-License-Identifier: MIT
// Samples a host pushes, read through the mixer functions as a control reads them: the loudest
// since the last read on the meter's scale, 0 when nothing new came, garbage refused whole.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "platform/mixer/Mixer.h"
#include "platform/mixer/PushedMixerDevice.h"

namespace {

using mixer::PushedMixerDevice;

// A handle on device 7, looked up and read as the control does.
class Handle {
 public:
  // Finds the meter in three steps, each needing the one before: the open handle, then the
  // wave-out line, whose dwLineID goes into the request for that line's peak meter. Device 7 has
  // to be installed first, as the PushedSamples fixture does. A failed step is recorded but does
  // not stop the constructor.
  Handle() {
    EXPECT_EQ(mixerOpen(&h_, 7, 0, 0, 0), MMSYSERR_NOERROR);
    MIXERLINE line{};
    line.cbStruct = sizeof line;
    line.dwComponentType = MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT;
    EXPECT_EQ(mixerGetLineInfoA(h_, &line, MIXER_GETLINEINFOF_COMPONENTTYPE), MMSYSERR_NOERROR);
    MIXERLINECONTROLS request{};
    request.cbStruct = sizeof request;
    request.dwLineID = line.dwLineID;
    request.dwControlType = MIXERCONTROL_CONTROLTYPE_PEAKMETER;
    request.cControls = 1;
    // cbmxctrl is the size of one array element and pamxctrl the array itself, here the single
    // member control_, which keeps the control ID for read().
    request.cbmxctrl = sizeof control_;
    request.pamxctrl = &control_;
    EXPECT_EQ(mixerGetLineControlsA(h_, &request, MIXER_GETLINECONTROLSF_ONEBYTYPE),
              MMSYSERR_NOERROR);
  }
  ~Handle() { mixerClose(h_); }
  std::int32_t read() {
    // Starts at -1, which no row expects, so a call that reports success without writing a value
    // is not taken for silence.
    std::int32_t value = -1;
    MIXERCONTROLDETAILS details{};
    details.cbStruct = sizeof details;
    details.dwControlID = control_.dwControlID;
    details.cChannels = 1;
    details.cbDetails = sizeof value;
    details.paDetails = &value;
    EXPECT_EQ(mixerGetControlDetailsA(h_, &details, MIXER_GETCONTROLDETAILSF_VALUE),
              MMSYSERR_NOERROR);
    return value;
  }

 private:
  HMIXER h_ = nullptr;
  MIXERCONTROL control_{};
};

// Installs a fresh device as number 7 for each test. The order of the members matters: device is
// initialised first because installed is built from it. A Handle local to a test body closes
// before either is destroyed.
class PushedSamples : public ::testing::Test {
 protected:
  std::shared_ptr<PushedMixerDevice> device = PushedMixerDevice::create();
  mixer::ScopedMixerDevice installed{7, device};
};

TEST_F(PushedSamples, EachReadIsTheLoudestSampleSinceTheOneBeforeOnTheMetersScale) {
  struct Row {
    const char* name;
    std::vector<float> floats;
    std::vector<std::int16_t> shorts;
    unsigned channels;
    std::int32_t reading;
  };
  // Half of full scale is 0.5 * 32767 = 16383.5, rounded to 16384. The size of -32768 is one more
  // than the scale holds, so it reads 32767.
  const Row rows[] = {
      {"a float half", {0.1f, -0.5f, 0.25f, 0.0f}, {}, 2, 16384},
      {"full scale", {1.0f}, {}, 1, 32767},
      {"beyond full scale", {-1.5f, 0.2f}, {}, 1, 32767},
      {"silence", {0.0f, 0.0f}, {}, 2, 0},
      {"an int16 half", {}, {100, 16384, -200, 3}, 2, 16384},
      {"the lowest int16", {}, {-32768, 0}, 2, 32767},
      {"one step", {}, {1}, 1, 1},
  };
  Handle h;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row fills just one of its two vectors, and an empty floats selects the int16 overload.
    const std::string error = row.floats.empty() ? device->push(row.shorts, row.channels, 48000)
                                                 : device->push(row.floats, row.channels, 48000);
    EXPECT_EQ(error, "");
    EXPECT_EQ(h.read(), row.reading);
    EXPECT_EQ(h.read(), 0);  // nothing new: silence, not the last level
  }
  // Several buffers between two reads: the loudest of them.
  const float quiet[] = {0.25f}, loud[] = {0.75f};
  // The loud buffer goes first, so a device keeping only the latest buffer would read about 8192
  // instead of 24575.
  device->push(loud, 1, 48000);
  device->push(quiet, 1, 48000);
  EXPECT_EQ(h.read(), std::lround(0.75 * 32767));
}

TEST_F(PushedSamples, ABufferThatCannotBeSoundIsRefusedWholeWithTheReason) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Row {
    std::vector<float> samples;
    unsigned channels, rate;
    const char* says;
  };
  const Row rows[] = {
      {{0.5f}, 0, 48000, "pushed samples need 1 to 32 channels, not 0"},
      {std::vector<float>(33, 0.5f), 33, 48000, "pushed samples need 1 to 32 channels, not 33"},
      {{0.5f}, 1, 0, "pushed samples need a rate above 0 frames a second"},
      {{0.5f, 0.5f, 0.5f}, 2, 48000, "3 samples are not a whole number of frames of 2 channels"},
      {{0.9f, nan}, 2, 48000, "a pushed sample is not a number"},
      {{inf, 0.1f}, 2, 48000, "a pushed sample is not a number"},
  };
  Handle h;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.says);
    const std::string error = device->push(row.samples, row.channels, row.rate);
    EXPECT_NE(error.find(row.says), std::string::npos) << error;
    EXPECT_EQ(h.read(), 0);  // nothing of it stored, not even the good samples beside the bad
  }
  const std::int16_t odd[] = {1, 2, 3};
  EXPECT_NE(device->push(odd, 2, 44100), "");
  EXPECT_EQ(device->push(std::span<const float>(), 2, 44100), "");  // nothing to take
  EXPECT_EQ(h.read(), 0);
}

TEST_F(PushedSamples, TwoHandlesReadIndependentlyAndPushesMayComeFromAnyThread) {
  Handle a, b;
  std::thread decoder([&] {
    const float half[] = {0.5f, -0.5f};
    for (int i = 0; i < 1000; ++i) device->push(half, 2, 48000);
  });
  // Joining before the first read means all 1000 pushes are done, so the readings do not depend on
  // timing.
  decoder.join();
  EXPECT_EQ(a.read(), 16384);
  // Still 16384 after a has read: a read uses up the level for its own handle only.
  EXPECT_EQ(b.read(), 16384);
  EXPECT_EQ(a.read(), 0);
}

}  // namespace
