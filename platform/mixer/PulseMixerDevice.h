// SPDX-License-Identifier: MIT
// The mixer device over the desktop's sound server (PulseAudio, or a server that speaks its
// protocol). Its wave-output line is the server's default output; the line's peak meter reports
// how loud that output plays.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/mixer/MixerDevice.h"

namespace mixer {

struct PulseMixerOptions {
  // The server, in the client library's notation ("unix:/run/user/1000/pulse/native"). Empty
  // takes the library's usual choice: PULSE_SERVER, then the user's runtime folder.
  std::string server = {};
  // The output to meter, by the server's name for it
  // ("alsa_output.pci-0000_00_1f.3.analog-stereo"). Empty follows the server's default output, also
  // when it changes.
  std::string sink = {};
  // How long an open waits for the server to answer and name its default output: the one
  // call that waits.
  std::chrono::milliseconds connectTimeout{2000};
  // How long a handle waits between attempts to reach a server that went away.
  std::chrono::milliseconds reconnectInterval{1000};
  // A meter that has heard nothing for this long reads 0, not the last level. With one poll
  // every 20 ms the 0 shows within 100 ms of the last value; four late values in a row are
  // still not taken for silence.
  std::chrono::milliseconds silenceAfter{80};
  // How many peak values per second the server sends; one per 20 ms poll by default.
  unsigned peakRate = 50;
};

// A device whose every open is its own connection to the server, so two handles read
// independently. A handle has no thread of its own: each call on it first takes in, without
// waiting, what the server sent since the call before, on the caller's thread. Calls on one
// handle from several threads are taken one at a time.
//
// - An open fails, within about connectTimeout, when no server answers, and when a sink was
//   named and the server has no output of that name. It never starts a server. lastError()
//   then says which, in one line.
// - The wave-output line (MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT) is found when the output to
//   meter (the named one, or else the default) is there at the time of the look-up; its one
//   control is the peak meter (MIXERCONTROL_CONTROLTYPE_PEAKMETER, range -32768..32767, of
//   which only 0..32767 is read).
// - A read of the meter never waits for the server. It writes the highest peak the output
//   played since the previous read on the same handle, on its loudest channel, scaled so that
//   full scale is 32767: a sine of amplitude 0.5 on any one channel reads 16384. It writes 0
//   when nothing reached the meter for silenceAfter, while the output is suspended, and while
//   the output to meter is not there. A change of the default output is followed without a
//   new open; a named output that goes away and comes back is found again.
// - While the server is out of reach a read fails with MMSYSERR_ERROR and leaves the caller's
//   buffer as it was; while it is being read, the handle tries to reach the server again every
//   reconnectInterval, and reads succeed again once it has.
// - The meter does not keep the output awake: the server may suspend an idle output while
//   handles are open.
// - Closing a handle ends its connection before mixerClose returns; nothing of the handle runs
//   afterwards.
class PulseMixerDevice : public MixerDevice {
 public:
  // Why the latest open of this device failed, as one sentence without a full stop, such as
  // "no sound server answers at unix:/tmp/x/native (Connection refused)" or "the sound server
  // has no output named \"hdmi\""; empty when it succeeded or none was made. Safe to call
  // from any thread.
  virtual std::string lastError() const = 0;
};

std::shared_ptr<PulseMixerDevice> createPulseMixerDevice(PulseMixerOptions options = {});

}  // namespace mixer
