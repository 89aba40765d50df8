// SPDX-License-Identifier: MIT
// The mixer device over the desktop's sound server (PulseAudio, or a server that speaks its
// protocol). Its wave-output line is the server's default output; the line's peak meter reports
// how loud that output plays.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/mixer/MixerDevice.h"
#include "platform/mixer/SampleWindow.h"
#include "platform/mixer/SoundSource.h"

namespace mixer {

struct PulseMixerOptions {
  // The server, in the client library's notation ("unix:/run/user/1000/pulse/native"). Empty
  // takes the library's usual choice: PULSE_SERVER, then the user's runtime folder.
  std::string server = {};
  // The output to meter, by the server's name for it
  // ("alsa_output.pci-0000_00_1f.3.analog-stereo"). Empty follows the server's default output, also
  // when it changes.
  std::string sink = {};
  // What to meter (see SoundSource.h): an output, an input, or what one application plays.
  // The default output unless told; a sink given above is the output of that name. Pushed
  // samples are no source of this device.
  SoundSource source = {};
  // How far the readings are held back (see Latency); off unless asked for.
  Latency latency = {};
  // How long an open waits at most for the server to answer and the meter to listen, so that
  // it hears a sound that starts right after: less than one frame of the control.
  std::chrono::milliseconds openWait{10};
  // How long an attempt to reach the server waits for its answer before it gives up and tries
  // again: a server that takes the connection and never answers is not waited for for ever.
  std::chrono::milliseconds connectTimeout{2000};
  // How long a handle waits between attempts to reach a server that is not there.
  std::chrono::milliseconds reconnectInterval{1000};
  // A meter that has heard nothing for this long reads 0, not the last level. With one poll
  // every 20 ms the 0 shows within 100 ms of the last value; two late values in a row are
  // still not taken for silence.
  std::chrono::milliseconds silenceAfter{50};
  // How many peak values per second the server sends; one per 20 ms poll by default.
  unsigned peakRate = 50;
  // Whether the peak values come on a connection of the handle's own that speaks the server's
  // protocol itself, so that a poll takes them all in with one system call, or none on the
  // server's ring (see PeakLink.h). It is made only to a server on this machine, reached through
  // its socket; for any other, and for a server that does not take it, the client library carries
  // them as it carries everything else. The readings are the same either way.
  bool peakLink = true;
  // Whether that connection offers the server shared memory for the ring a server may then
  // send on instead of the socket, so that a poll reads the values with no system call at all.
  // A server that answers with values in shared memory, not in the ring, is not offered it
  // again by the handle.
  bool peakRing = true;
  // Where a handle puts the samples of what it meters while the window is wanted, for a
  // spectrum (see SampleWindow.h and PulseSampleStream.h); none by default, and then a handle
  // opens no stream but its meter's.
  std::shared_ptr<SampleWindow> samples = {};
};

// A device whose every open is its own connection to the server (two, with the peak link), so
// two handles read independently. A handle has no thread of its own: each call on it first takes
// in, without waiting, what the server sent since the call before, on the caller's thread. Calls on
// one handle from several threads are taken one at a time.
//
// - An open waits no more than openWait for the server: on a desktop the sound server may start
// after the
//   programs that show its level, or restart under them. It fails only when no connection can
//   ever be made this way: the client library cannot make one, or refuses the address as
//   malformed. lastError() then says which, in one line. It never starts a server.
// - The wave-output line (MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT) stands for the output to meter
//   (the named one, or else the default) and is there whether or not that output is there yet;
//   its one control is the peak meter (MIXERCONTROL_CONTROLTYPE_PEAKMETER, range
//   -32768..32767, of which only 0..32767 is read).
// - A read of the meter never waits for the server and never fails for what the server does.
//   It writes the highest peak the output played since the previous read on the same handle,
//   on its loudest channel, scaled so that full scale is 32767: a sine of amplitude 0.5 on any
//   one channel reads 16384. Of an application with several streams it writes the loudest of
//   them: each stream that sent within silenceAfter counts with the highest peak it sent since
//   the previous read, or else with its newest. It writes 0 when nothing reached the meter for
//   silenceAfter, while the output is suspended, while the output to meter is not there, and
//   while the server is out of reach: silence, never the last level. A change of the default output
//   is followed without a new open; a named output that goes away and comes back is found again.
// - While the server is out of reach, or does not answer within connectTimeout, the handle
//   tries to reach it again every reconnectInterval, as it is read; the level comes back once
//   a server answers, whether it was restarted or started for the first time.
// - The meter does not keep the output awake: the server may suspend an idle output while
//   handles are open. PulseAudio leaves the meter's stream out of what keeps an output awake;
//   PipeWire's pulse server counts every stream, so there a handle that meters an output corks
//   its stream while no stream plays into that output (as the server's events say, taken in as
//   the handle is read) and uncorks it when one starts, a poll or two later: the first tens of
//   milliseconds of a stream that starts may go unheard there. The output is the one asked for
//   or the default, followed as it changes, either way.
// - A host that stops reading while nothing plays puts the device to sleep (setAsleep): then
//   nothing of the handles keeps the output awake, and nothing of them runs.
// - Closing a handle ends its connection before mixerClose returns; nothing of the handle runs
//   afterwards.
// What stands between a handle and the level, as problem() says it.
enum class Trouble {
  None,        // it meters an output, or is still on its first attempt to reach the server
  NoServer,    // no server answers at the address
  ServerLost,  // the server it was connected to went away
  ServerMute,  // a server takes the connection but does not answer
  NoOutput,    // the server has no output to meter (none at all, or none of the name asked for)
};

class PulseMixerDevice : public MixerDevice {
 public:
  // Why the latest open of this device failed, as one sentence without a full stop, such as
  // "the sound client library could not make a connection"; empty when it succeeded or none
  // was made. Safe to call from any thread.
  virtual std::string lastError() const = 0;
  // Why the handle of this device opened last reads no level now, as one sentence without a
  // full stop that names what it waits for, such as "no sound server answers at
  // unix:/tmp/x/native (Connection refused)"; empty while it meters an output (silent or not)
  // and while its first attempt to reach the server is still under way. It changes as the
  // handle is read. Safe to call from any thread.
  virtual std::string problem() const = 0;
  // The kind of that problem.
  virtual Trouble trouble() const = 0;
  // How far the readings of the handle opened last are held back now, in milliseconds (a
  // whole number of 20 ms polls): 0 without a latency, the fixed one, or the output's latency
  // as the server reports it for Latency::Mode::Auto.
  virtual int delayMs() const = 0;
  // Asleep, every handle of the device corks its streams, so that the output may suspend, and
  // takes in no more of the server's events: the host reads none while asleep, and a handle
  // has no thread of its own that would. The cork is on its way to the server when the call
  // returns (it waits a few milliseconds at most for the server to take it). Awake again, each
  // handle takes in what happened meanwhile (a new default output, a server gone), uncorks
  // and reads afresh: nothing heard before or during the sleep counts, so the first reading is
  // of what plays now. A handle opened while the device sleeps opens asleep. Safe to call from
  // any thread; it waits for a call on a handle that is under way. Awake by default.
  virtual void setAsleep(bool asleep) = 0;
};

std::shared_ptr<PulseMixerDevice> createPulseMixerDevice(PulseMixerOptions options = {});

}  // namespace mixer

namespace mixer {

// One thing a meter can listen to, as a server lists it.
struct ListedSource {
  std::string spelling;     // what to write to choose it ("output:vsink", "app:paplay", "pid:42")
  std::string description;  // what the server or the application calls it
  bool isDefault = false;   // the server's default output or input
};
struct ListedSources {
  std::vector<ListedSource> outputs, inputs, applications;
};

// What the server at `server` (empty: the usual one) offers to meter: its outputs, its inputs
// (monitors of outputs left out) and the applications that play, each application once with
// its process id. Waits for the server up to `timeout`; nothing, with the reason in `error`,
// when it does not answer in time.
std::optional<ListedSources> listSoundSources(const std::string& server,
                                              std::chrono::milliseconds timeout,
                                              std::string& error);

}  // namespace mixer
