// SPDX-License-Identifier: MIT
#include "platform/mixer/PulseMixerDevice.h"

#include "platform/mixer/PulseContext.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/mixer/PeakLink.h"
#include "platform/mixer/PollLoop.h"
#include "platform/mixer/PulseSampleStream.h"

namespace mixer {
namespace {

constexpr DWORD kWaveOutLineId = 0x0001;
constexpr DWORD kPeakMeterId = 0x0001;  // not 0: that is what a control without a meter asks for
constexpr std::int32_t kNoPeak = -1;
constexpr std::int32_t kFullScale = 32767;
// How long after a change of its output on PipeWire a silent stream is suspected of being
// dead (a suspension of the output shows as a change, its end not always), how long it has
// to be silent for that, and how often at most it is replaced.
constexpr std::int64_t kSuspectNs = 10'000'000'000;
constexpr std::int64_t kSilentNs = 300'000'000;
constexpr std::int64_t kRevivalNs = 1'000'000'000;
// How many peak streams of one handle go on links of their own at most.
constexpr std::size_t kMaxLinks = 4;
// The server's events a handle follows, on its library connection and on its links.
constexpr auto kEvents =
    pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SINK |
                           PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SINK_INPUT);
// How many polls in a row the library's connection must have brought nothing before the polls
// between read only the links, and how often it is looked at even then.
constexpr int kQuietPolls = 25;
constexpr unsigned kLookEvery = 10;

pa_usec_t microseconds(std::chrono::milliseconds ms) {
  return pa_usec_t(std::max<std::int64_t>(ms.count(), 0)) * PA_USEC_PER_MSEC;
}

std::int32_t toReading(float peak) {
  if (!(peak > 0.0f)) return 0;  // also NaN
  return std::int32_t(std::lround(std::min(peak, 1.0f) * float(kFullScale)));
}

// One handle: a loop with one server connection through the client library and, while the
// output to meter is there, one peak-detecting record stream on that output's monitor, on a
// second connection of the handle's own (PeakLink) unless the library must carry it. The loop
// has no thread of its own: each call on the handle first dispatches, without waiting, whatever
// the server has sent since the call before, on the caller's thread. So the server's 50 peak
// values a second cost no wakeups beyond the caller's own poll, and a read never waits for the
// server. The loop is a PollLoop, not the library's own, which would write to and drain a wakeup
// pipe of its own on every read. Once the library's connection has been quiet for a while, a
// poll reads only the links, which the server tells of every change as it tells the library's
// connection: one system call a poll, or none for a link on the server's ring (see catchUp).
// What the handles of one device say about where they stand, for the device's problem().
struct Standing {
  std::atomic<int> delayMs{0};
  mutable std::mutex lock;
  Trouble trouble = Trouble::None;
  std::string problem;
  void set(Trouble kind, std::string text = {}) {
    std::lock_guard guard(lock);
    trouble = kind;
    problem = std::move(text);
  }
  std::string get() const {
    std::lock_guard guard(lock);
    return problem;
  }
  Trouble kind() const {
    std::lock_guard guard(lock);
    return trouble;
  }
};

// A peak stream of a handle on a link of its own (see PulseConnection::newStream).
struct PeakSlot;
// A peak stream of a handle: through the client library, or on a link.
struct Meter {
  pa_stream* lib = nullptr;
  PeakSlot* slot = nullptr;
  explicit operator bool() const { return lib || slot; }
  bool operator==(const Meter&) const = default;
};

// The path of the Unix socket that the library reached the server at, as it names the server
// ("unix:/run/user/1000/pulse/native", "/run/user/1000/pulse/native", either after a machine's
// id in braces); empty for a server elsewhere.
std::string localSocket(const char* server) {
  std::string_view name = server ? server : "";
  if (name.starts_with('{')) {
    const auto end = name.find('}');
    name = end == std::string_view::npos ? std::string_view() : name.substr(end + 1);
  }
  if (name.starts_with("unix:")) name.remove_prefix(5);
  return name.starts_with('/') ? std::string(name) : std::string();
}

class PulseConnection;

// The open handles of one device, for its setAsleep: each is in the list from its construction
// to its destruction, and is called with the list's lock held, so none goes while it is called.
struct Handles {
  std::mutex lock;
  bool asleep = false;
  std::vector<PulseConnection*> open;
};

class PulseConnection final : public MixerConnection {
 public:
  PulseConnection(const PulseMixerOptions& options, std::shared_ptr<Standing> standing,
                  std::shared_ptr<Handles> handles);
  ~PulseConnection() override;
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  // Starts to connect, without waiting; false, with the reason in `error`, when no connection
  // can be made at all.
  bool open(std::string& error);
  // See PulseMixerDevice::setAsleep.
  void setAsleep(bool asleep);

  MMRESULT getLineInfo(MIXERLINE& line, DWORD flags) override;
  MMRESULT getLineControls(MIXERLINECONTROLS& request, DWORD flags) override;
  MMRESULT getControlDetails(MIXERCONTROLDETAILS& request, DWORD flags) override;

 private:
  // Everything from here on runs inside a call on the handle, with callLock_ held.
  pa_mainloop_api* api() { return loop_.api(); }
  // Dispatches everything that is ready, without waiting.
  void catchUp();
  // Runs the loop, waiting, until `done` holds or `wait` has passed.
  template <class Done>
  void runUntil(Done&& done, std::chrono::milliseconds wait);
  std::string where() const;
  void newContext();
  void connect();
  void dropContext();
  void lose();
  void retryLater();
  void queryServer();
  // What a connection asks for once it is ready, and again on waking: the server's events and
  // what stands now.
  void resync();
  // Subscribes to the server's events, or (off) to none; the request, or null.
  pa_operation* subscribe(bool on);
  void noOutput();
  // Whether the meter stream is corked while nothing plays into the output it meters: on
  // PipeWire's pulse server, which lets no output suspend under an uncorked stream.
  bool corksWhenIdle() const;
  // Lists the sink inputs, to know whether any plays into the metered output (onPlayer).
  void queryPlayers();
  // Corks or uncorks every record stream of the handle as it should be now: corked while the
  // host has put the device to sleep, and the meter stream also while it waits for a player
  // (corksWhenIdle). Every stream is corked here and nowhere else.
  void corkStreams();
  bool wantsCorked(const Meter& s) const;
  // Nothing heard so far counts.
  void forgetLevel();
  void reviveStream();
  void setDelay(int ms);
  // The output's latency as the server reported it, for the delay of Latency::Mode::Auto.
  void outputLatency(pa_usec_t latency);
  // A peak-detecting record stream on `device` (a source: an input or an output's monitor), with
  // the given channels; of one sink input alone when `sinkInput` is a valid index.
  Meter newStream(const char* device, const pa_channel_map& channels, bool startsCorked,
                  std::uint32_t sinkInput = PA_INVALID_INDEX);
  void closeMeter(Meter& m);
  // Corks or uncorks it unless it already is so; true when that changed what it asks of the
  // server.
  bool setMeterCorked(const Meter& m, bool corked);
  bool meterCorked(const Meter& m) const;
  // The server's socket, when a stream may go on a link of its own: the library carries the
  // streams instead when the server is elsewhere than a socket on this machine, when the
  // options say so, and after the server did not take a link.
  std::string linkPath() const;
  // Ends the link of a stream closed, and frees it once no call of it can be under way.
  void retire(PeakSlot* slot);
  // Takes in what came on a link, and retires it if it broke.
  void readLink(PeakSlot& slot, bool socketReady = false);
  // Whether this poll may leave the library's connection alone (catchUp).
  bool libraryQuiet();
  // The library was asked something, or has something to do: its answer is looked for in the
  // polls that follow.
  void libraryAsked() { quietPolls_ = 0; }
  void freeRetired();
  // What a peak stream tells, through the library or on its link.
  friend struct PeakSlot;
  void streamReady(const Meter& s, bool suspended);
  void streamFailed(const Meter& s);
  void streamSuspended(const Meter& s, bool suspended);
  void streamPeak(const Meter& s, float peak);
  // `playing`: the stream replaces one that heard a player, and need not wait for the listing.
  void openStream(const pa_sink_info& sink, bool playing = false);
  void openInputStream(const pa_source_info& source);
  void dropStream();
  bool forApplication() const;
  bool wantsStream(const pa_sink_input_info& input) const;
  void queryStreams();
  void dropAppStream(std::uint32_t sinkInput);
  bool ownsStream(const Meter& s) const;
  // The stream of the application that `s` is, or null.
  struct AppStream;
  AppStream* appStream(const Meter& s);
  // The loudest of the application's streams that sent within `silence` before `now`: what
  // each sent since the last poll, or else its newest value; each starts the next poll afresh.
  std::int32_t appReading(std::int64_t now, std::int64_t silence);
  void freeTimer(pa_time_event*& timer);
  void startTimer(pa_time_event*& timer, std::chrono::milliseconds delay,
                  pa_time_event_cb_t callback);

  static void onContextState(pa_context* c, void* self);
  static void onEvent(pa_context* c, pa_subscription_event_type_t type, uint32_t index, void* self);
  static void onServerInfo(pa_context* c, const pa_server_info* info, void* self);
  static void onSinkInfo(pa_context* c, const pa_sink_info* info, int eol, void* self);
  static void onSinkState(pa_context* c, const pa_sink_info* info, int eol, void* self);
  static void onSinkLatency(pa_context* c, const pa_sink_info* info, int eol, void* self);
  static void onSourceInfo(pa_context* c, const pa_source_info* info, int eol, void* self);
  static void onSinkInput(pa_context* c, const pa_sink_input_info* info, int eol, void* self);
  static void onPlayer(pa_context* c, const pa_sink_input_info* info, int eol, void* self);
  static void onAppSink(pa_context* c, const pa_sink_info* info, int eol, void* self);
  static void onStreamState(pa_stream* s, void* self);
  static void onSuspended(pa_stream* s, void* self);
  static void onRead(pa_stream* s, size_t bytes, void* self);
  static void onRetry(pa_mainloop_api* api, pa_time_event* e, const struct timeval*, void* self);
  static void onRequery(pa_mainloop_api* api, pa_time_event* e, const struct timeval*, void* self);
  static void onDeadline(pa_mainloop_api* api, pa_time_event* e, const struct timeval*, void* self);
  static void onLinkIo(pa_mainloop_api* api, pa_io_event* e, int fd, pa_io_event_flags_t events,
                       void* self);
  static void onRingIo(pa_mainloop_api* api, pa_io_event* e, int fd, pa_io_event_flags_t events,
                       void* self);
  // Before a wait: readies the links' rings to wake it, and takes in what one holds already;
  // whether any did.
  bool prepareLinkWaits();
  // The links as they are now, for a pass that may retire some of them; how many.
  std::size_t linksNow(PeakSlot* (&into)[kMaxLinks]) const;

  const PulseMixerOptions options_;
  const std::shared_ptr<Standing> standing_;
  const std::shared_ptr<Handles> handles_;
  PollLoop loop_;        // outlives the connection and the stream, which are dropped before it
  std::mutex callLock_;  // one call on the handle at a time, should callers share it
  pa_context* context_ = nullptr;
  Meter stream_;
  // The peak streams on links, each on its own: two streams of one application on one
  // connection may come in bursts seconds apart from PipeWire's pulse server, one alone on its
  // connection does not. Those closed wait in retired_ until no call of theirs is under way.
  std::vector<std::unique_ptr<PeakSlot>> slots_;
  std::vector<std::unique_ptr<PeakSlot>> retired_;
  bool linkRefused_ = false;  // this context's server did not take a link
  bool ringRefused_ = false;  // a server sent a link its values in shared memory
  // For catchUp: polls in a row in which the library's connection brought nothing; polls read
  // since it was last looked at; whether a link told of a change since; links read in a poll.
  int quietPolls_ = 0;
  unsigned looked_ = 0;
  bool rang_ = false;
  int linkReads_ = 0;

  pa_time_event* retry_ = nullptr;     // the next attempt to reach the server
  pa_time_event* requery_ = nullptr;   // a look-up after the meter stream failed
  pa_time_event* deadline_ = nullptr;  // the end of the wait for the server's answer
  std::string wantedSink_;             // the default output as the server last named it
  std::string streamSink_;             // the output the meter stream listens to
  std::uint32_t streamSinkIndex_ = PA_INVALID_INDEX;
  // The streams of the application metered, by sink input, and the output each plays on.
  // Each keeps its own level: one stream's values may come in a poll where another's do not,
  // and the reading is the loudest of them (appReading).
  struct AppStream {
    Meter stream;
    std::uint32_t sink = PA_INVALID_INDEX;
    std::int32_t pending = kNoPeak;  // highest reading since the last poll
    std::int32_t latest = 0;         // the reading of its newest value
    std::int64_t lastDataNs = 0;     // when its newest value came
  };
  std::map<std::uint32_t, AppStream> appStreams_;
  std::map<std::uint32_t, AppStream> seenInputs_;  // the matching sink inputs of a listing
  ReadingDelay delay_;
  // The samples beside the meter, when the host asks for them; freed with the meter's streams.
  PulseSampleStream samples_{options_.samples};
  bool closing_ = false;
  bool hardError_ = false;  // the library refused the address
  bool missing_ = false;    // the server said the output to meter is not there
  bool pipeWire_ = false;   // the server is PipeWire's pulse server
  bool asleep_ = false;     // the host put the device to sleep
  bool idle_ = false;       // nothing plays into the metered output (when corksWhenIdle)
  // One listing of the sink inputs at a time: one asked for while another is under way is
  // made after it; `playing_` is what the one under way has found so far.
  bool playersPending_ = false;
  bool playersAgain_ = false;
  bool playing_ = false;
  // The same for the listings of the application's streams (queryStreams).
  bool streamsPending_ = false;
  bool streamsAgain_ = false;
  // After a change of the metered output on PipeWire: until when a stream that hears only
  // silence is taken for a dead one, and when the last new stream was opened for that.
  std::int64_t suspectUntilNs_ = 0;
  std::int64_t changedNs_ = 0;
  std::int64_t reopenedNs_ = 0;
  std::int64_t heardNs_ = 0;  // when the stream last heard something louder than silence

  std::mutex nameLock_;
  std::string outputName_;

  std::atomic<bool> online_{false};             // the connection is ready
  std::atomic<bool> hasOutput_{false};          // the server has a default output
  std::atomic<bool> listening_{false};          // the meter stream runs and its output is awake
  std::atomic<std::int32_t> pending_{kNoPeak};  // highest reading since the last poll
  std::atomic<std::int32_t> latest_{0};         // the reading of the newest value
  std::atomic<std::int64_t> lastDataNs_{0};     // when the newest value came
};

// One peak stream on a connection of its own, and that connection's event in the handle's loop.
struct PeakSlot final : PeakLink::Listener {
  explicit PeakSlot(PulseConnection& owner) : owner(owner) {}
  PulseConnection& owner;
  PeakLink link{*this};
  pa_io_event* io = nullptr;
  pa_io_event* wakeIo = nullptr;  // the link's ring, for a wait
  std::uint32_t id = 0;           // the stream's on the link

  void peakReady(std::uint32_t, bool suspended) override {
    owner.streamReady({nullptr, this}, suspended);
  }
  void peakFailed(std::uint32_t) override {
    // A server that never took the link gets no other: the library carries what comes next.
    if (!link.accepted()) owner.linkRefused_ = true;
    if (link.sentSharedValues()) owner.ringRefused_ = true;
    owner.streamFailed({nullptr, this});
  }
  void peakSuspended(std::uint32_t, bool suspended) override {
    owner.streamSuspended({nullptr, this}, suspended);
  }
  void peakValues(std::uint32_t, float peak) override { owner.streamPeak({nullptr, this}, peak); }
  void serverEvent() override { owner.rang_ = true; }
};

PulseConnection::PulseConnection(const PulseMixerOptions& options,
                                 std::shared_ptr<Standing> standing,
                                 std::shared_ptr<Handles> handles)
    : options_(options), standing_(std::move(standing)), handles_(std::move(handles)) {
  if (options_.latency.mode == Latency::Mode::Fixed) setDelay(options_.latency.ms);
  std::lock_guard guard(handles_->lock);
  asleep_ = handles_->asleep;
  handles_->open.push_back(this);
}

PulseConnection::~PulseConnection() {
  {
    std::lock_guard guard(handles_->lock);
    std::erase(handles_->open, this);
  }
  closing_ = true;
  freeTimer(retry_);
  freeTimer(requery_);
  freeTimer(deadline_);
  dropContext();
  freeRetired();
}

bool PulseConnection::open(std::string& error) {
  std::lock_guard call(callLock_);  // the device may put the handle to sleep meanwhile
  newContext();
  if (!context_) {
    error = "the sound client library could not make a connection";
    return false;
  }
  connect();
  if (hardError_) {
    error = "the sound client library does not understand the server address \"" + options_.server +
            "\"";
    return false;
  }
  // A server on this machine answers and sets the meter's stream up in a few milliseconds: a
  // short wait lets the meter hear a sound that starts right after the open (an output that
  // renders ahead hands a stream that joins later nothing of what it already took in).
  runUntil([this] { return listening_ || missing_ || retry_ || (asleep_ && stream_); },
           options_.openWait);
  return true;
}

template <class Done>
void PulseConnection::runUntil(Done&& done, std::chrono::milliseconds wait) {
  if (!context_) return;
  bool waited = false;
  pa_time_event* timer = pa_context_rttime_new(
      context_, pa_rtclock_now() + microseconds(wait),
      [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* flag) {
        *static_cast<bool*>(flag) = true;
      },
      &waited);
  // The timer belongs to the loop, not to the context, which a callback may replace.
  while (timer && !waited && !done())
    if (!prepareLinkWaits()) loop_.iterate(true);
  if (timer) api()->time_free(timer);
}

void PulseConnection::setAsleep(bool asleep) {
  std::lock_guard call(callLock_);
  if (asleep == asleep_) return;
  // What came before the change: taken in while the level still counts, or (waking) while
  // it does not, so that a peak that waited in the socket through the sleep is not read.
  catchUp();
  if (asleep) {
    asleep_ = true;
    corkStreams();
    // The server answers in order: once it has taken the end of the events, it has taken the
    // corks before it. Without this wait the commands could sit in the loop, which runs
    // again only when the host wakes.
    pa_operation* unsubscribed = subscribe(false);
    runUntil(
        [unsubscribed] {
          return !unsubscribed || pa_operation_get_state(unsubscribed) != PA_OPERATION_RUNNING;
        },
        options_.openWait);
    if (unsubscribed) pa_operation_unref(unsubscribed);
    return;
  }
  asleep_ = false;
  forgetLevel();
  // The host wakes it for a player that started: the meter listens at once, and the
  // listing that resync asks for corks it again if nothing plays after all.
  idle_ = false;
  if (online_) resync();
  corkStreams();
  catchUp();  // the uncork is sent now, not at the next read
}

void PulseConnection::forgetLevel() {
  pending_ = kNoPeak;
  latest_ = 0;
  lastDataNs_ = 0;
  for (auto& [input, app] : appStreams_) app = {app.stream, app.sink};
  delay_.clear();
}

std::string PulseConnection::where() const {
  if (!options_.server.empty()) return options_.server;
  const char* named = std::getenv("PULSE_SERVER");
  return named && *named ? named : "its usual socket in the user's runtime folder";
}

void PulseConnection::newContext() {
  playersPending_ = playersAgain_ = false;
  streamsPending_ = streamsAgain_ = false;
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Visualization");
  pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "visualization.peakmeter");
  context_ = pa_context_new_with_proplist(api(), "Visualization peak meter", props);
  pa_proplist_free(props);
  if (!context_) return;
  pa_context_set_state_callback(context_, onContextState, this);
  pa_context_set_subscribe_callback(context_, onEvent, this);
}

void PulseConnection::connect() {
  const char* server = options_.server.empty() ? nullptr : options_.server.c_str();
  startTimer(deadline_, options_.connectTimeout, onDeadline);
  // The library may give up inside the call, and the state callback then replaces the context.
  pa_context* c = pa_context_ref(context_);
  // Starting a server on the user's behalf is the desktop's business, not a meter's.
  const int result = pa_context_connect(c, server, PA_CONTEXT_NOAUTOSPAWN, nullptr);
  const int error = pa_context_errno(c);
  const bool replaced = c != context_;
  pa_context_unref(c);
  if (result >= 0) return;
  if (error == PA_ERR_INVALIDSERVER || error == PA_ERR_INVALID) hardError_ = true;
  if (!replaced) lose();
}

void PulseConnection::dropContext() {
  dropStream();
  linkRefused_ = ringRefused_ = false;  // a new context may reach another server
  closeContext(context_);
}

// The server went away or never answered: silence until one does.
void PulseConnection::lose() {
  if (context_) {
    const std::string reason = pa_strerror(pa_context_errno(context_));
    standing_->set(online_ ? Trouble::ServerLost : Trouble::NoServer,
                   online_ ? "the sound server at " + where() + " went away (" + reason + ")"
                           : "no sound server answers at " + where() + " (" + reason + ")");
  }
  retryLater();
}

void PulseConnection::retryLater() {
  online_ = false;
  hasOutput_ = false;
  wantedSink_.clear();
  freeTimer(requery_);
  freeTimer(deadline_);
  dropContext();
  if (closing_) return;
  // A fresh context per attempt: a failed one cannot connect again.
  newContext();
  if (context_) startTimer(retry_, options_.reconnectInterval, onRetry);
}

void PulseConnection::queryServer() {
  if (!context_ || pa_context_get_state(context_) != PA_CONTEXT_READY) return;
  libraryAsked();
  if (pa_operation* op = pa_context_get_server_info(context_, onServerInfo, this))
    pa_operation_unref(op);
}

void PulseConnection::resync() {
  if (pa_operation* op = subscribe(true)) pa_operation_unref(op);
  queryServer();
  if (forApplication()) queryStreams();
  if (corksWhenIdle()) queryPlayers();
  // The output's latency may have changed while no event of it was taken in.
  if (options_.latency.mode == Latency::Mode::Auto && streamSinkIndex_ != PA_INVALID_INDEX)
    if (pa_operation* op =
            pa_context_get_sink_info_by_index(context_, streamSinkIndex_, onSinkLatency, this))
      pa_operation_unref(op);
}

pa_operation* PulseConnection::subscribe(bool on) {
  if (!context_ || pa_context_get_state(context_) != PA_CONTEXT_READY) return nullptr;
  for (const auto& slot : slots_) slot->link.subscribe(on ? kEvents : 0);
  libraryAsked();
  return pa_context_subscribe(context_, on ? kEvents : PA_SUBSCRIPTION_MASK_NULL, nullptr, nullptr);
}

bool PulseConnection::corksWhenIdle() const {
  return pipeWire_ && options_.source.kind == SoundSource::Kind::Output;
}

void PulseConnection::queryPlayers() {
  if (!context_ || pa_context_get_state(context_) != PA_CONTEXT_READY) return;
  libraryAsked();
  if (playersPending_) {
    playersAgain_ = true;
    return;
  }
  if (pa_operation* op = pa_context_get_sink_input_info_list(context_, onPlayer, this)) {
    playersPending_ = true;
    playersAgain_ = false;
    playing_ = false;
    pa_operation_unref(op);
  }
}

void PulseConnection::onPlayer(pa_context* c, const pa_sink_input_info* info, int eol, void* self) {
  auto* p = static_cast<PulseConnection*>(self);
  if (c != p->context_) return;
  if (info) {
    // A paused player plays nothing; the meter's own stream is a source output, not in here.
    if (info->sink == p->streamSinkIndex_ && !info->corked) p->playing_ = true;
    return;
  }
  p->playersPending_ = false;
  if (p->playersAgain_) return p->queryPlayers();
  if (eol < 0 || !p->corksWhenIdle()) return;
  p->idle_ = !p->playing_;
  p->corkStreams();
}

bool PulseConnection::wantsCorked(const Meter& s) const {
  if (asleep_) return true;
  return s == stream_ && idle_ && corksWhenIdle();
}

void PulseConnection::corkStreams() {
  auto apply = [this](const Meter& s) {
    // A stream still being set up starts as it should (newStream) and is seen to when ready.
    const bool cork = wantsCorked(s);
    if (!setMeterCorked(s, cork)) return;
    // On PipeWire a stream that wakes may hear only silence for a while (reviveStream).
    if (!cork && s == stream_ && pipeWire_) {
      changedNs_ = nowNs();
      suspectUntilNs_ = changedNs_ + kSuspectNs;
    }
  };
  apply(stream_);
  for (const auto& [input, app] : appStreams_) apply(app.stream);
  samples_.cork(wantsCorked(stream_));
}

void PulseConnection::noOutput() {
  hasOutput_ = false;
  missing_ = true;
  const bool input = options_.source.kind == SoundSource::Kind::Input;
  const std::string& name = options_.source.name;
  standing_->set(Trouble::NoOutput, std::string("the sound server has no ") +
                                        (input ? "input" : "output") +
                                        (name.empty() ? "" : " named \"" + name + "\""));
}

bool PulseConnection::libraryQuiet() {
  if (slots_.empty() || stream_.lib || !online_ || asleep_ || quietPolls_ < kQuietPolls)
    return false;
  for (const auto& [input, app] : appStreams_)
    if (app.stream.lib) return false;
  if (samples_.recording() || retry_ || requery_ || deadline_ || !loop_.quiet()) return false;
  return ++looked_ % kLookEvery != 0;
}

void PulseConnection::catchUp() {
  freeRetired();  // no call of theirs is under way here
  if (libraryQuiet()) {
    // The library's connection has had nothing to say for a while, and what the server has
    // to say of a change rings on the links too: only the links are read, one system call
    // each, or none on a ring. A link that rang has the library's connection looked at at once.
    PeakSlot* links[kMaxLinks];
    const std::size_t n = linksNow(links);
    for (std::size_t i = 0; i < n; ++i) readLink(*links[i]);  // a retired one reads nothing
    if (!rang_) return;
  }
  rang_ = false;
  linkReads_ = 0;
  int dispatched = 0;
  // Each round dispatches what was ready when it polled; a handle that was not read for a
  // long while has a backlog in its socket, and it all counts as heard since the last read.
  // A round that took in only the shared-memory channel, drained at once, needs no second
  // poll to find nothing. The bound only guards against a source that is always ready.
  for (int round = 0; round < 10000; ++round) {
    dispatched += loop_.iterate(false);
    if (loop_.settled()) break;  // so is a round that found nothing
  }
  quietPolls_ = dispatched > linkReads_ ? 0 : quietPolls_ + 1;
  // A ring rings for nothing while it is read without waits: each is read here.
  PeakSlot* links[kMaxLinks];
  const std::size_t n = linksNow(links);
  for (std::size_t i = 0; i < n; ++i)
    if (links[i]->link.wakeFd() >= 0) readLink(*links[i]);
}

void PulseConnection::reviveStream() {
  if (!pipeWire_ || !stream_ || suspectUntilNs_ == 0) return;
  if (meterCorked(stream_)) return;  // silent on purpose
  const std::int64_t now = nowNs();
  if (now > suspectUntilNs_) {
    suspectUntilNs_ = 0;
    return;
  }
  // Silence for 300 ms, and at most one new stream a second: a new stream takes about that
  // long to hear the output, and an output that truly plays silence costs a few new streams.
  if (now - std::max(changedNs_, heardNs_) < kSilentNs || now - reopenedNs_ < kRevivalNs) return;
  reopenedNs_ = now;
  libraryAsked();
  if (pa_operation* op =
          pa_context_get_sink_info_by_index(context_, streamSinkIndex_, onSinkState, this))
    pa_operation_unref(op);
}

Meter PulseConnection::newStream(const char* device, const pa_channel_map& channels,
                                 bool startsCorked, std::uint32_t sinkInput) {
  // Each link is a client the server counts against its limit of them: a handle makes a few at
  // most, and further streams of an application share the library's connection.
  if (const std::string path = linkPath(); !path.empty() && slots_.size() < kMaxLinks) {
    auto slot = std::make_unique<PeakSlot>(*this);
    std::string why;
    if (options_.peakRing && !ringRefused_) slot->link.offerRing();
    if (slot->link.connect(path, "Visualization", why) &&
        (slot->id =
             slot->link.open(device, channels, options_.peakRate, startsCorked, sinkInput))) {
      slot->io = api()->io_new(api(), slot->link.fd(), PA_IO_EVENT_INPUT, onLinkIo, slot.get());
      loop_.drainsWhenDispatched(slot->io);
      if (online_ && !asleep_) slot->link.subscribe(kEvents);
      slots_.push_back(std::move(slot));
      return {nullptr, slots_.back().get()};
    }
    linkRefused_ = true;
  }
  // The meter's own channels: recorded with fewer, the server would mix them down, and a tone
  // on one side would read half its level, one in antiphase nothing at all. Each fragment is
  // then one frame holding every channel's peak since the one before.
  const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, options_.peakRate, channels.channels};
  // What the stream is, for mixers and privacy indicators: a meter, not a recording.
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_MEDIA_NAME, "Peak meter");
  pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "peak-meter");
  pa_proplist_sets(props, "stream.monitor", "true");
  pa_stream* s = pa_stream_new_with_proplist(context_, "Peak meter", &spec, &channels, props);
  pa_proplist_free(props);
  if (!s) return {};
  if (sinkInput != PA_INVALID_INDEX) pa_stream_set_monitor_stream(s, sinkInput);
  pa_stream_set_state_callback(s, onStreamState, this);
  pa_stream_set_suspended_callback(s, onSuspended, this);
  pa_stream_set_read_callback(s, onRead, this);
  // One value per fragment: left at its default the fragment would hold about two seconds.
  pa_buffer_attr attr;
  std::memset(&attr, 0, sizeof attr);
  attr.maxlength = std::uint32_t(-1);
  attr.fragsize = std::uint32_t(pa_frame_size(&spec));
  // DONT_MOVE: when the default output changes, this meter opens a new stream on purpose.
  auto flags = pa_stream_flags_t(PA_STREAM_PEAK_DETECT | PA_STREAM_ADJUST_LATENCY |
                                 PA_STREAM_DONT_MOVE | PA_STREAM_DONT_INHIBIT_AUTO_SUSPEND);
  if (startsCorked) flags = pa_stream_flags_t(flags | PA_STREAM_START_CORKED);
  if (pa_stream_connect_record(s, device, &attr, flags) < 0) closeStream(s);
  return {s};
}

void PulseConnection::closeMeter(Meter& m) {
  closeStream(m.lib);
  if (m.slot) retire(m.slot);
  m = {};
}

bool PulseConnection::setMeterCorked(const Meter& m, bool corked) {
  if (m.lib) return setCorked(m.lib, corked);
  return m.slot && m.slot->link.setCorked(m.slot->id, corked);
}

bool PulseConnection::meterCorked(const Meter& m) const {
  if (m.lib) return pa_stream_is_corked(m.lib) > 0;
  return m.slot && m.slot->link.corked(m.slot->id);
}

std::string PulseConnection::linkPath() const {
  if (!options_.peakLink || linkRefused_ || !context_) return {};
  return localSocket(pa_context_get_server(context_));
}

void PulseConnection::retire(PeakSlot* slot) {
  auto it = std::find_if(slots_.begin(), slots_.end(),
                         [slot](const auto& held) { return held.get() == slot; });
  if (it == slots_.end()) return;
  if (slot->io) api()->io_free(slot->io);
  if (slot->wakeIo) api()->io_free(slot->wakeIo);
  slot->io = slot->wakeIo = nullptr;
  slot->link.disconnect();
  retired_.push_back(std::move(*it));
  slots_.erase(it);
}

void PulseConnection::freeRetired() {
  retired_.clear();
}

void PulseConnection::onLinkIo(pa_mainloop_api*, pa_io_event*, int, pa_io_event_flags_t,
                               void* self) {
  auto* slot = static_cast<PeakSlot*>(self);
  ++slot->owner.linkReads_;
  slot->owner.readLink(*slot, true);
}

void PulseConnection::onRingIo(pa_mainloop_api*, pa_io_event*, int, pa_io_event_flags_t,
                               void* self) {
  auto* slot = static_cast<PeakSlot*>(self);
  ++slot->owner.linkReads_;
  slot->owner.readLink(*slot);
}

void PulseConnection::readLink(PeakSlot& slot, bool socketReady) {
  slot.link.read(socketReady);
  if (!slot.link.broken()) {
    // A ring the server just set up: a wait watches it beside the socket.
    if (!slot.wakeIo && slot.link.wakeFd() >= 0) {
      slot.wakeIo = api()->io_new(api(), slot.link.wakeFd(), PA_IO_EVENT_INPUT, onRingIo, &slot);
      loop_.drainsWhenDispatched(slot.wakeIo);
    }
    return;
  }
  // Its stream has failed and was dropped, and the slot with it; the next stream goes on a
  // link of its own again, or through the library when this server never took one.
  if (!slot.link.accepted()) linkRefused_ = true;
  if (slot.link.sentSharedValues()) ringRefused_ = true;  // also when it had no stream to fail
  retire(&slot);
}

std::size_t PulseConnection::linksNow(PeakSlot* (&into)[kMaxLinks]) const {
  const std::size_t n = slots_.size();
  for (std::size_t i = 0; i < n; ++i) into[i] = slots_[i].get();
  return n;
}

bool PulseConnection::prepareLinkWaits() {
  PeakSlot* links[kMaxLinks];
  const std::size_t n = linksNow(links);
  bool took = false;
  for (std::size_t i = 0; i < n; ++i)
    if (links[i]->link.prepareWait()) {
      readLink(*links[i]);
      took = true;
    }
  return took;
}

void PulseConnection::setDelay(int ms) {
  delay_.setPolls((ms + kPollMs / 2) / kPollMs);
  standing_->delayMs = delay_.polls() * kPollMs;
  samples_.setDelayPolls(delay_.polls());
}

void PulseConnection::outputLatency(pa_usec_t latency) {
  if (options_.latency.mode == Latency::Mode::Auto)
    setDelay(int(std::min<pa_usec_t>(latency / PA_USEC_PER_MSEC, kMaxLatencyMs)));
}

void PulseConnection::onSinkLatency(pa_context* c, const pa_sink_info* info, int, void* self) {
  auto* p = static_cast<PulseConnection*>(self);
  if (c != p->context_ || !info || info->index != p->streamSinkIndex_) return;
  p->outputLatency(info->latency);
}

void PulseConnection::openStream(const pa_sink_info& sink, bool playing) {
  outputLatency(sink.latency);
  {
    std::lock_guard guard(nameLock_);
    outputName_ = sink.description ? sink.description : sink.name;
  }
  hasOutput_ = true;
  missing_ = false;
  standing_->set(Trouble::None);
  // On PipeWire it waits corked for the listing to say that something plays: opened
  // uncorked, it would wake a suspended output for nothing.
  idle_ = corksWhenIdle() && !playing;
  stream_ = newStream(sink.monitor_source_name, sink.channel_map, asleep_ || idle_);
  if (!stream_) return;
  streamSink_ = sink.name;
  streamSinkIndex_ = sink.index;
  samples_.cork(wantsCorked(stream_));
  samples_.opened(context_, sink.monitor_source_name, sink.sample_spec, sink.channel_map);
  if (idle_) queryPlayers();
}

void PulseConnection::openInputStream(const pa_source_info& source) {
  {
    std::lock_guard guard(nameLock_);
    outputName_ = source.description ? source.description : source.name;
  }
  hasOutput_ = true;
  missing_ = false;
  standing_->set(Trouble::None);
  stream_ = newStream(source.name, source.channel_map, asleep_);
  if (stream_) streamSink_ = source.name;
  if (stream_) samples_.opened(context_, source.name, source.sample_spec, source.channel_map);
}

bool PulseConnection::forApplication() const {
  using Kind = SoundSource::Kind;
  return options_.source.kind == Kind::Application || options_.source.kind == Kind::Process;
}

bool PulseConnection::wantsStream(const pa_sink_input_info& input) const {
  if (!input.proplist) return false;
  if (options_.source.kind == SoundSource::Kind::Application) {
    const char* name = pa_proplist_gets(input.proplist, PA_PROP_APPLICATION_NAME);
    return name && options_.source.name == name;
  }
  const char* pid = pa_proplist_gets(input.proplist, PA_PROP_APPLICATION_PROCESS_ID);
  return pid && std::to_string(options_.source.pid) == pid;
}

// Lists the sink inputs; the streams of the application are opened and dropped once the list
// is complete (onSinkInput). One listing at a time: one asked for while another is under way
// is made after it, so that each starts from an empty list and none takes in a stream that
// ended before it.
void PulseConnection::queryStreams() {
  if (!context_ || pa_context_get_state(context_) != PA_CONTEXT_READY) return;
  libraryAsked();
  if (streamsPending_) {
    streamsAgain_ = true;
    return;
  }
  seenInputs_.clear();
  if (pa_operation* op = pa_context_get_sink_input_info_list(context_, onSinkInput, this)) {
    streamsPending_ = true;
    streamsAgain_ = false;
    pa_operation_unref(op);
  }
}

void PulseConnection::dropAppStream(std::uint32_t sinkInput) {
  auto it = appStreams_.find(sinkInput);
  if (it == appStreams_.end()) return;
  samples_.dropped(sinkInput);
  closeMeter(it->second.stream);
  appStreams_.erase(it);
  if (appStreams_.empty()) listening_ = false;
}

PulseConnection::AppStream* PulseConnection::appStream(const Meter& s) {
  if (!s) return nullptr;
  for (auto& [index, app] : appStreams_)
    if (app.stream == s) return &app;
  return nullptr;
}

std::int32_t PulseConnection::appReading(std::int64_t now, std::int64_t silence) {
  std::int32_t loudest = 0;
  for (auto& [index, app] : appStreams_) {
    if (now - app.lastDataNs <= silence)
      loudest = std::max(loudest, app.pending != kNoPeak ? app.pending : app.latest);
    app.pending = kNoPeak;
  }
  return loudest;
}

bool PulseConnection::ownsStream(const Meter& s) const {
  if (!s) return false;
  if (s == stream_) return true;
  for (const auto& [index, app] : appStreams_)
    if (app.stream == s) return true;
  return false;
}

void PulseConnection::onSinkInput(pa_context* c, const pa_sink_input_info* info, int eol,
                                  void* self) {
  auto* p = static_cast<PulseConnection*>(self);
  if (c != p->context_) return;
  if (info) {
    if (p->wantsStream(*info)) p->seenInputs_[info->index] = {Meter{}, info->sink};
    return;
  }
  p->streamsPending_ = false;
  if (p->streamsAgain_) return p->queryStreams();
  if (eol < 0) return;
  // Streams that ended, or moved to another output, go; a moved one comes back below.
  for (auto it = p->appStreams_.begin(); it != p->appStreams_.end();) {
    auto seen = p->seenInputs_.find(it->first);
    const std::uint32_t input = it->first;
    ++it;
    if (seen == p->seenInputs_.end() || seen->second.sink != p->appStreams_[input].sink)
      p->dropAppStream(input);
  }
  bool missing = false;
  for (const auto& [input, seen] : p->seenInputs_)
    if (!p->appStreams_.contains(input)) missing = true;
  if (p->seenInputs_.empty()) {
    p->hasOutput_ = false;
    const SoundSource& source = p->options_.source;
    p->standing_->set(
        Trouble::NoOutput,
        source.kind == SoundSource::Kind::Application
            ? "no application named \"" + source.name + "\" plays on the sound server"
            : "the process " + std::to_string(source.pid) + " plays nothing on the sound server");
    p->missing_ = true;
    return;
  }
  p->hasOutput_ = true;
  p->missing_ = false;
  p->standing_->set(Trouble::None);
  // The outputs' monitors, to record each new stream from the one it plays on.
  if (missing)
    if (pa_operation* op = pa_context_get_sink_info_list(c, onAppSink, p)) pa_operation_unref(op);
}

void PulseConnection::onAppSink(pa_context* c, const pa_sink_info* info, int, void* self) {
  auto* p = static_cast<PulseConnection*>(self);
  if (c != p->context_ || !info) return;
  for (const auto& [input, seen] : p->seenInputs_)
    if (seen.sink == info->index && !p->appStreams_.contains(input))
      if (const Meter s =
              p->newStream(info->monitor_source_name, info->channel_map, p->asleep_, input)) {
        p->appStreams_[input] = {s, info->index};
        p->outputLatency(info->latency);
        p->samples_.opened(c, info->monitor_source_name, info->sample_spec, info->channel_map,
                           input);
      }
}

void PulseConnection::dropStream() {
  samples_.droppedAll();
  listening_ = false;
  pending_ = kNoPeak;
  streamSink_.clear();
  streamSinkIndex_ = PA_INVALID_INDEX;
  closeMeter(stream_);
  while (!appStreams_.empty()) dropAppStream(appStreams_.begin()->first);
}

void PulseConnection::freeTimer(pa_time_event*& timer) {
  if (timer) api()->time_free(timer);
  timer = nullptr;
}

void PulseConnection::startTimer(pa_time_event*& timer, std::chrono::milliseconds delay,
                                 pa_time_event_cb_t callback) {
  freeTimer(timer);
  // On the monotonic clock, so a change of the wall clock neither hurries nor stalls it.
  timer = pa_context_rttime_new(context_, pa_rtclock_now() + microseconds(delay), callback, this);
}

void PulseConnection::onContextState(pa_context* c, void* self) {
  auto* p = static_cast<PulseConnection*>(self);
  if (c != p->context_) return;
  switch (pa_context_get_state(c)) {
    case PA_CONTEXT_READY:
      p->freeTimer(p->deadline_);
      p->online_ = true;
      p->standing_->set(Trouble::None);
      // Asleep, it takes in nothing of the server until it wakes, which asks then.
      if (!p->asleep_) p->resync();
      break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
      p->lose();
      break;
    default:
      break;
  }
}

void PulseConnection::onEvent(pa_context* c, pa_subscription_event_type_t type, uint32_t index,
                              void* self) {
  auto* p = static_cast<PulseConnection*>(self);
  if (c != p->context_) return;
  const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
  const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
  // PipeWire's pulse server tells a stream neither that its output was suspended nor that it
  // woke up, and after a wake-up the stream may hear only silence while the output plays on;
  // all that shows is a change of the output. For a while after one, a stream that hears only
  // silence is replaced (see reviveStream).
  // The output's latency changes with it, as when it becomes a Bluetooth headset's.
  if (p->options_.latency.mode == Latency::Mode::Auto && facility == PA_SUBSCRIPTION_EVENT_SINK &&
      kind == PA_SUBSCRIPTION_EVENT_CHANGE && index == p->streamSinkIndex_)
    if (pa_operation* op = pa_context_get_sink_info_by_index(c, index, onSinkLatency, self))
      pa_operation_unref(op);
  if (p->pipeWire_ && facility == PA_SUBSCRIPTION_EVENT_SINK &&
      kind == PA_SUBSCRIPTION_EVENT_CHANGE && index == p->streamSinkIndex_ && p->stream_) {
    p->changedNs_ = nowNs();
    p->suspectUntilNs_ = p->changedNs_ + kSuspectNs;
  }
  // Players come and go, pause and move. PipeWire lists a player that starts as paused at
  // first, and the event of its start may come before a listing says otherwise; the output's
  // own change (it runs) comes once the player really plays, so that asks again too.
  if (p->corksWhenIdle() &&
      (facility == PA_SUBSCRIPTION_EVENT_SINK_INPUT ||
       (facility == PA_SUBSCRIPTION_EVENT_SINK && kind == PA_SUBSCRIPTION_EVENT_CHANGE &&
        index == p->streamSinkIndex_)))
    p->queryPlayers();
  // An application's streams come and go, and move between outputs.
  if (p->forApplication()) {
    if (facility == PA_SUBSCRIPTION_EVENT_SINK_INPUT) p->queryStreams();
    return;
  }
  // A new default output or input comes as a server change; one that comes or goes may be or
  // become the default. Changes of its volume and the like do not matter here.
  const auto device = p->options_.source.kind == SoundSource::Kind::Input
                          ? PA_SUBSCRIPTION_EVENT_SOURCE
                          : PA_SUBSCRIPTION_EVENT_SINK;
  if (facility == PA_SUBSCRIPTION_EVENT_SERVER ||
      (facility == device && kind != PA_SUBSCRIPTION_EVENT_CHANGE))
    p->queryServer();
}

void PulseConnection::onServerInfo(pa_context* c, const pa_server_info* info, void* self) {
  auto* p = static_cast<PulseConnection*>(self);
  if (c != p->context_) return;
  if (info) {
    p->pipeWire_ = info->server_name && std::strstr(info->server_name, "PipeWire");
    if (p->forApplication()) return;
    const bool input = p->options_.source.kind == SoundSource::Kind::Input;
    const char* fallback = input ? info->default_source_name : info->default_sink_name;
    if (!p->options_.source.name.empty())
      p->wantedSink_ = p->options_.source.name;
    else
      p->wantedSink_ = fallback ? fallback : "";
    if (p->streamSink_ != p->wantedSink_) p->dropStream();
    if (p->wantedSink_.empty()) {
      p->noOutput();
    } else if (!p->stream_) {
      pa_operation* op =
          input ? pa_context_get_source_info_by_name(c, p->wantedSink_.c_str(), onSourceInfo, self)
                : pa_context_get_sink_info_by_name(c, p->wantedSink_.c_str(), onSinkInfo, self);
      if (op) pa_operation_unref(op);
    }
  }
}

void PulseConnection::onSinkInfo(pa_context* c, const pa_sink_info* info, int eol, void* self) {
  auto* p = static_cast<PulseConnection*>(self);
  if (c != p->context_) return;
  if (info) {
    // An answer for a default that has changed since, or for one already listened to.
    if (p->stream_ || p->wantedSink_ != info->name) return;
    p->openStream(*info);
    return;
  }
  // The output vanished between the two answers; the event of its removal asks again.
  if (eol < 0 && !p->stream_) p->noOutput();
}

void PulseConnection::onSourceInfo(pa_context* c, const pa_source_info* info, int eol, void* self) {
  auto* p = static_cast<PulseConnection*>(self);
  if (c != p->context_) return;
  if (info) {
    if (p->stream_ || p->wantedSink_ != info->name) return;
    p->openInputStream(*info);
    return;
  }
  if (eol < 0 && !p->stream_) p->noOutput();
}

void PulseConnection::onSinkState(pa_context* c, const pa_sink_info* info, int, void* self) {
  auto* p = static_cast<PulseConnection*>(self);
  if (c != p->context_ || !info || info->index != p->streamSinkIndex_ || !p->stream_) return;
  const bool playing = !p->idle_;
  p->dropStream();
  p->openStream(*info, playing);
}

void PulseConnection::onStreamState(pa_stream* s, void* self) {
  auto* p = static_cast<PulseConnection*>(self);
  const Meter m{s};
  if (!p->ownsStream(m)) return;
  switch (pa_stream_get_state(s)) {
    case PA_STREAM_READY:
      p->streamReady(m, pa_stream_is_suspended(s) > 0);
      break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
      p->streamFailed(m);
      break;
    default:
      break;
  }
}

void PulseConnection::streamReady(const Meter& s, bool suspended) {
  if (!ownsStream(s)) return;
  if (s == stream_) listening_ = !suspended;
  corkStreams();  // what it should be may have changed while it was set up
}

void PulseConnection::streamFailed(const Meter& s) {
  if (!ownsStream(s)) return;
  if (s != stream_) {
    // One stream of the application: it ended or moved, and the listing says which.
    for (const auto& [input, app] : appStreams_)
      if (app.stream == s) {
        dropAppStream(input);
        break;
      }
    queryStreams();
    return;
  }
  // Its output was removed, most likely, and the events of that ask the server again. The
  // late look-up covers any other cause without spinning on a stream that keeps failing. A
  // stream the server refused with its link is made again at once, through the library, and so
  // is one whose server sent it values in shared memory, on a link that does not offer it.
  const bool refused = s.slot && (!s.slot->link.accepted() || s.slot->link.sentSharedValues());
  dropStream();
  if (refused)
    queryServer();
  else
    startTimer(requery_, options_.reconnectInterval, onRequery);
}

void PulseConnection::onSuspended(pa_stream* s, void* self) {
  static_cast<PulseConnection*>(self)->streamSuspended({s}, pa_stream_is_suspended(s) > 0);
}

void PulseConnection::streamSuspended(const Meter& s, bool suspended) {
  if (!s || s != stream_) return;  // an application's streams say so by sending nothing
  // A suspended output sends nothing: without this the last level would stand.
  if (suspended) pending_ = kNoPeak;
  listening_ = !suspended;
}

void PulseConnection::onRead(pa_stream* s, size_t readable, void* self) {
  auto* p = static_cast<PulseConnection*>(self);
  if (!s || !p->ownsStream({s})) return;  // any other is not ours any longer
  float peak = -1.0f;
  const void* data = nullptr;
  size_t bytes = 0;
  // Up to what the library says is there: one more peek would only find nothing, at the cost
  // of its check for a fork, a system call.
  while (readable > 0 && pa_stream_peek(s, &data, &bytes) == 0 && bytes > 0) {
    readable -= std::min(readable, bytes);
    if (data) {  // no data with a length is a hole in the stream: nothing to read
      const auto* at = static_cast<const unsigned char*>(data);
      for (size_t i = 0; i + sizeof(float) <= bytes; i += sizeof(float)) {
        float v;
        std::memcpy(&v, at + i, sizeof v);
        peak = std::max(peak, std::fabs(v));
      }
    }
    pa_stream_drop(s);
  }
  if (peak >= 0.0f) p->streamPeak({s}, peak);
}

void PulseConnection::streamPeak(const Meter& s, float peak) {
  // The meter's stream, or one of the application's; any other is not ours any longer.
  AppStream* const app = s == stream_ ? nullptr : appStream(s);
  if (!s || (s != stream_ && !app)) return;
  // What the server sent before it took the cork of a sleep is not heard.
  if (asleep_) return;
  const std::int32_t reading = toReading(peak);
  const std::int64_t now = nowNs();
  if (reading > 0) heardNs_ = now;
  // Data comes only from an output that is awake, whatever the stream was told: PipeWire's
  // pulse server does not say when an output it suspended wakes up.
  listening_ = true;
  if (app) {
    app->latest = reading;
    app->pending = std::max(app->pending, reading);
    app->lastDataNs = now;
  } else {
    latest_ = reading;
    std::int32_t seen = pending_.load();
    while (reading > seen && !pending_.compare_exchange_weak(seen, reading)) {
    }
  }
  lastDataNs_ = now;
}

void PulseConnection::onRetry(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
  auto* p = static_cast<PulseConnection*>(self);
  p->freeTimer(p->retry_);
  if (p->context_) p->connect();
}

void PulseConnection::onRequery(pa_mainloop_api*, pa_time_event*, const struct timeval*,
                                void* self) {
  auto* p = static_cast<PulseConnection*>(self);
  p->freeTimer(p->requery_);
  if (!p->stream_) p->queryServer();
}

void PulseConnection::onDeadline(pa_mainloop_api*, pa_time_event*, const struct timeval*,
                                 void* self) {
  auto* p = static_cast<PulseConnection*>(self);
  p->freeTimer(p->deadline_);
  if (p->online_) return;
  p->standing_->set(Trouble::ServerMute, "the sound server at " + p->where() +
                                             " takes the connection but does not answer");
  p->retryLater();
}

MMRESULT PulseConnection::getLineInfo(MIXERLINE& line, DWORD) {
  if (line.dwComponentType != MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT) return MIXERR_INVALLINE;
  std::lock_guard call(callLock_);
  catchUp();
  line.dwLineID = kWaveOutLineId;
  line.cControls = 1;
  std::lock_guard guard(nameLock_);
  std::memset(line.szName, 0, sizeof line.szName);
  const std::string name = hasOutput_ && !outputName_.empty() ? outputName_
                           : !options_.source.name.empty()    ? options_.source.name
                           : options_.source.kind == SoundSource::Kind::Input
                               ? std::string("Default input")
                               : std::string("Default output");
  name.copy(line.szName, sizeof line.szName - 1);
  return MMSYSERR_NOERROR;
}

MMRESULT PulseConnection::getLineControls(MIXERLINECONTROLS& request, DWORD) {
  if (request.dwLineID != kWaveOutLineId) return MIXERR_INVALLINE;
  if (request.dwControlType != MIXERCONTROL_CONTROLTYPE_PEAKMETER) return MIXERR_INVALCONTROL;
  const MIXERCONTROL control = peakMeterControl(kPeakMeterId);
  std::memcpy(request.pamxctrl, &control, sizeof control);
  return MMSYSERR_NOERROR;
}

MMRESULT PulseConnection::getControlDetails(MIXERCONTROLDETAILS& request, DWORD) {
  if (request.dwControlID != kPeakMeterId) return MIXERR_INVALCONTROL;
  std::lock_guard call(callLock_);
  catchUp();
  reviveStream();
  const std::int32_t pending = pending_.exchange(kNoPeak);
  std::int32_t reading = 0;
  const auto silence = std::chrono::nanoseconds(options_.silenceAfter).count();
  const std::int64_t now = nowNs();
  const bool hearing = online_ && listening_ && now - lastDataNs_ <= silence;
  if (forApplication()) {
    const std::int32_t loudest = appReading(now, silence);  // and its streams start afresh
    if (hearing) reading = loudest;
  } else if (hearing) {
    reading = pending != kNoPeak ? pending : latest_.load();
  }
  samples_.poll(hearing);
  reading = delay_.pass(reading);
  std::memcpy(request.paDetails, &reading, sizeof reading);
  return MMSYSERR_NOERROR;
}

// The output named by `sink` is the source output:NAME.
PulseMixerOptions normalised(PulseMixerOptions options) {
  if (!options.sink.empty() && options.source == SoundSource{}) options.source.name = options.sink;
  return options;
}

class PulseDevice final : public PulseMixerDevice {
 public:
  explicit PulseDevice(PulseMixerOptions options) : options_(normalised(std::move(options))) {}

  std::unique_ptr<MixerConnection> open(MMRESULT& error) override {
    standing_->set(Trouble::None);
    auto connection = std::make_unique<PulseConnection>(options_, standing_, handles_);
    std::string why;
    const bool opened = connection->open(why);
    {
      std::lock_guard guard(errorLock_);
      lastError_ = opened ? std::string() : why;
    }
    if (!opened) {
      error = MMSYSERR_ERROR;
      return nullptr;
    }
    error = MMSYSERR_NOERROR;
    return connection;
  }

  std::string lastError() const override {
    std::lock_guard guard(errorLock_);
    return lastError_;
  }

  std::string problem() const override { return standing_->get(); }
  Trouble trouble() const override { return standing_->kind(); }
  int delayMs() const override { return standing_->delayMs; }

  void setAsleep(bool asleep) override {
    std::lock_guard guard(handles_->lock);
    handles_->asleep = asleep;
    for (PulseConnection* handle : handles_->open) handle->setAsleep(asleep);
  }

 private:
  const PulseMixerOptions options_;
  const std::shared_ptr<Standing> standing_ = std::make_shared<Standing>();
  const std::shared_ptr<Handles> handles_ = std::make_shared<Handles>();
  mutable std::mutex errorLock_;
  std::string lastError_;
};

}  // namespace

std::shared_ptr<PulseMixerDevice> createPulseMixerDevice(PulseMixerOptions options) {
  return std::make_shared<PulseDevice>(std::move(options));
}

namespace {

struct Listing {
  ListedSources found;
  std::string defaultSink, defaultSource;
  int pending = 0;
  bool failed = false;
};

void listed(Listing& l) {
  --l.pending;
}

}  // namespace

std::optional<ListedSources> listSoundSources(const std::string& server,
                                              std::chrono::milliseconds timeout,
                                              std::string& error) {
  const std::string where = server.empty() ? "its usual socket" : server;
  pa_mainloop* loop = pa_mainloop_new();
  if (!loop) {
    error = "the sound client library could not make a loop";
    return std::nullopt;
  }
  pa_context* c = pa_context_new(pa_mainloop_get_api(loop), "Visualization source list");
  Listing l;
  const auto end = std::chrono::steady_clock::now() + timeout;
  auto run = [&](auto&& done) {
    while (!done() && !l.failed && std::chrono::steady_clock::now() < end) {
      if (pa_context_get_state(c) == PA_CONTEXT_FAILED ||
          pa_context_get_state(c) == PA_CONTEXT_TERMINATED) {
        l.failed = true;
        break;
      }
      pa_mainloop_prepare(loop, 20'000);  // a bounded wait, so the deadline is seen
      pa_mainloop_poll(loop);
      pa_mainloop_dispatch(loop);
    }
    return done();
  };
  std::optional<ListedSources> result;
  if (c &&
      pa_context_connect(c, server.empty() ? nullptr : server.c_str(), PA_CONTEXT_NOAUTOSPAWN,
                         nullptr) >= 0 &&
      run([&] { return pa_context_get_state(c) == PA_CONTEXT_READY; })) {
    l.pending = 4;
    auto drop = [](pa_operation* op) {
      if (op) pa_operation_unref(op);
    };
    drop(pa_context_get_server_info(
        c,
        [](pa_context*, const pa_server_info* info, void* self) {
          auto& l = *static_cast<Listing*>(self);
          if (info && info->default_sink_name) l.defaultSink = info->default_sink_name;
          if (info && info->default_source_name) l.defaultSource = info->default_source_name;
          listed(l);
        },
        &l));
    drop(pa_context_get_sink_info_list(
        c,
        [](pa_context*, const pa_sink_info* info, int eol, void* self) {
          auto& l = *static_cast<Listing*>(self);
          if (eol) return listed(l);
          l.found.outputs.push_back(
              {std::string("output:") + info->name, info->description ? info->description : ""});
        },
        &l));
    drop(pa_context_get_source_info_list(
        c,
        [](pa_context*, const pa_source_info* info, int eol, void* self) {
          auto& l = *static_cast<Listing*>(self);
          if (eol) return listed(l);
          if (info->monitor_of_sink != PA_INVALID_INDEX) return;  // an output's, not an input
          l.found.inputs.push_back(
              {std::string("input:") + info->name, info->description ? info->description : ""});
        },
        &l));
    drop(pa_context_get_sink_input_info_list(
        c,
        [](pa_context*, const pa_sink_input_info* info, int eol, void* self) {
          auto& l = *static_cast<Listing*>(self);
          if (eol) return listed(l);
          const char* name = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_NAME);
          const char* pid = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
          if (!name) return;
          for (const ListedSource& known : l.found.applications)
            if (known.spelling == std::string("app:") + name) return;
          l.found.applications.push_back(
              {std::string("app:") + name, pid ? std::string("pid:") + pid : std::string()});
        },
        &l));
    if (run([&] { return l.pending == 0; })) {
      for (ListedSource& o : l.found.outputs) o.isDefault = o.spelling == "output:" + l.defaultSink;
      for (ListedSource& i : l.found.inputs) i.isDefault = i.spelling == "input:" + l.defaultSource;
      result = std::move(l.found);
    }
  }
  if (!result)
    error =
        c && pa_context_get_state(c) == PA_CONTEXT_FAILED
            ? "no sound server answers at " + where + " (" + pa_strerror(pa_context_errno(c)) + ")"
            : "the sound server at " + where + " did not answer within " +
                  std::to_string(timeout.count()) + " ms";
  closeContext(c);
  pa_mainloop_free(loop);
  return result;
}

}  // namespace mixer
