// SPDX-License-Identifier: MIT
#include "platform/mixer/PlayWatch.h"

#include "platform/mixer/PulseContext.h"

#include <pulse/pulseaudio.h>

#include <string>
#include <utility>
#include <vector>

namespace mixer {
namespace {

// Watches the sound server from a thread of its own and reports whether the chosen source plays.
// Control runs in a circle: connect() leads to onState, which subscribes and starts a round with
// query(); the replies fill round_, answered() counts them, and evaluate() turns the finished
// round into one value that tell() passes on if it changed. Server events start further rounds,
// and a lost connection goes through retryLater() back to connect(). After start(), all this state
// belongs to the loop's thread, so other threads may touch it only under the loop's lock.
class PulsePlayWatch final : public PlayWatch {
 public:
  PulsePlayWatch(const PulseMixerOptions& options, std::function<void(Playing)> changed)
      : options_(options), changed_(std::move(changed)) {
    // The older way of choosing an output, by sink alone, counts only while source is still the
    // default; a source that was set wins.
    if (!options_.sink.empty() && options_.source == SoundSource{})
      options_.source.name = options_.sink;
  }
  // The lock waits out a callback in progress, and closing_ silences whatever dropping the context
  // still triggers. The lock must be released before the stop, which joins the thread and would
  // otherwise deadlock. For the same reason the watch must not be destroyed from within changed_,
  // which runs on that thread.
  ~PulsePlayWatch() override {
    if (!loop_) return;
    pa_threaded_mainloop_lock(loop_);
    closing_ = true;
    if (retry_) api()->time_free(retry_);
    retry_ = nullptr;
    dropContext();
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
  }
  PulsePlayWatch(const PulsePlayWatch&) = delete;
  PulsePlayWatch& operator=(const PulsePlayWatch&) = delete;

  bool start() {
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) return false;
    pa_threaded_mainloop_set_name(loop_, "visu-playwatch");
    pa_threaded_mainloop_lock(loop_);
    connect();
    pa_threaded_mainloop_unlock(loop_);
    return pa_threaded_mainloop_start(loop_) == 0;
  }

 private:
  pa_mainloop_api* api() { return pa_threaded_mainloop_get_api(loop_); }

  void connect() {
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Visualization");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "visualization.playwatch");
    context_ = pa_context_new_with_proplist(api(), "Visualization play watch", props);
    pa_proplist_free(props);
    if (!context_) return retryLater();
    pa_context_set_state_callback(context_, onState, this);
    pa_context_set_subscribe_callback(context_, onEvent, this);
    // A null server lets the library pick its default one; an empty string is turned into that.
    const char* server = options_.server.empty() ? nullptr : options_.server.c_str();
    if (pa_context_connect(context_, server, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) retryLater();
  }

  void dropContext() { closeContext(context_); }

  // May be reached twice for one failure, from onState and from connect(); a non-null retry_ means
  // a timer is already set, so a second one is not added.
  void retryLater() {
    dropContext();
    tell(Playing::Unknown);
    if (closing_ || retry_) return;
    // An interval of 500 ms becomes 500 * 1000 = 500000 microseconds, the unit pa_timeval_add
    // takes.
    const pa_usec_t wait = pa_usec_t(options_.reconnectInterval.count()) * PA_USEC_PER_MSEC;
    // A plain timer of the loop: the library's helper needs a context, and there is none now.
    timeval when{};
    pa_timeval_add(pa_gettimeofday(&when), wait);
    retry_ = api()->time_new(api(), &when, onRetry, this);
  }

  static void onRetry(pa_mainloop_api* a, pa_time_event* e, const timeval*, void* self) {
    auto* w = static_cast<PulsePlayWatch*>(self);
    a->time_free(e);
    // Cleared before connect(), since a connect that fails at once must be able to set the next
    // timer.
    w->retry_ = nullptr;
    if (!w->closing_) w->connect();
  }

  static void onState(pa_context* c, void* self) {
    auto* w = static_cast<PulsePlayWatch*>(self);
    // Ignores calls from a context that has since been replaced.
    if (c != w->context_) return;
    switch (pa_context_get_state(c)) {
      case PA_CONTEXT_READY:
        // Subscribing goes out before the first look-ups, so a change made after they are answered
        // still brings an event. The unref gives up only our reference; the request runs on.
        if (pa_operation* op = pa_context_subscribe(
                c,
                pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SINK |
                                       PA_SUBSCRIPTION_MASK_SOURCE |
                                       PA_SUBSCRIPTION_MASK_SINK_INPUT),
                nullptr, nullptr))
          pa_operation_unref(op);
        w->query();
        break;
      case PA_CONTEXT_FAILED:
      case PA_CONTEXT_TERMINATED:
        w->retryLater();
        break;
      default:
        break;
    }
  }

  static void onEvent(pa_context* c, pa_subscription_event_type_t, uint32_t, void* self) {
    auto* w = static_cast<PulsePlayWatch*>(self);
    if (c == w->context_) w->query();
  }

  // One round of look-ups at a time; events during a round ask for one more after it.
  void query() {
    if (pending_ > 0) {
      again_ = true;
      return;
    }
    again_ = false;
    round_ = {};
    auto ask = [this](pa_operation* op) {
      if (!op) return;
      ++pending_;
      pa_operation_unref(op);
    };
    ask(pa_context_get_server_info(context_, onServer, this));
    if (options_.source.kind == SoundSource::Kind::Input)
      ask(pa_context_get_source_info_list(context_, onSource, this));
    else
      ask(pa_context_get_sink_info_list(context_, onSink, this));
    ask(pa_context_get_sink_input_info_list(context_, onInput, this));
  }

  void answered() {
    if (--pending_ > 0) return;
    // A round overtaken by an event is thrown away unevaluated, as its lists may mix old and new
    // state.
    if (again_) return query();
    tell(evaluate());
  }

  Playing evaluate() const {
    const SoundSource& s = options_.source;
    if (s.kind == SoundSource::Kind::Application || s.kind == SoundSource::Kind::Process) {
      for (const Input& input : round_.inputs)
        if (input.ofSource && !input.corked) return Playing::Yes;
      return Playing::No;
    }
    // With no name set, the default device of this same round is used, so a change of default is
    // followed.
    const std::string& wanted = s.name.empty() ? round_.fallback : s.name;
    for (const Device& d : round_.devices) {
      if (d.name != wanted) continue;
      if (d.suspended) return Playing::No;
      if (s.kind == SoundSource::Kind::Input) return Playing::Yes;
      for (const Input& input : round_.inputs)
        if (input.sink == d.index && !input.corked) return Playing::Yes;
      return Playing::No;
    }
    // The wanted device is not in the list, for example because it was unplugged: nothing plays.
    return Playing::No;
  }

  void tell(Playing now) {
    // told_ starts as Unknown, so failing to connect at the very start calls nothing.
    if (closing_ || now == told_) return;
    told_ = now;
    changed_(now);
  }

  static void onServer(pa_context*, const pa_server_info* info, void* self) {
    auto* w = static_cast<PulsePlayWatch*>(self);
    if (info) {
      const char* name = w->options_.source.kind == SoundSource::Kind::Input
                             ? info->default_source_name
                             : info->default_sink_name;
      w->round_.fallback = name ? name : "";
    }
    w->answered();
  }
  static void onSink(pa_context*, const pa_sink_info* info, int eol, void* self) {
    auto* w = static_cast<PulsePlayWatch*>(self);
    // The callback runs once per sink and then once more with eol nonzero, at the end or on an
    // error; info must not be read then. Only that last call counts as the answer.
    if (eol) return w->answered();
    w->round_.devices.push_back({info->name, info->index, info->state == PA_SINK_SUSPENDED});
  }
  static void onSource(pa_context*, const pa_source_info* info, int eol, void* self) {
    auto* w = static_cast<PulsePlayWatch*>(self);
    if (eol) return w->answered();
    w->round_.devices.push_back({info->name, info->index, info->state == PA_SOURCE_SUSPENDED});
  }
  static void onInput(pa_context*, const pa_sink_input_info* info, int eol, void* self) {
    auto* w = static_cast<PulsePlayWatch*>(self);
    if (eol) return w->answered();
    w->round_.inputs.push_back({info->sink, info->corked != 0, w->ofSource(*info)});
  }

  bool ofSource(const pa_sink_input_info& input) const {
    if (!input.proplist) return false;
    const SoundSource& s = options_.source;
    if (s.kind == SoundSource::Kind::Application) {
      const char* name = pa_proplist_gets(input.proplist, PA_PROP_APPLICATION_NAME);
      return name && s.name == name;
    }
    if (s.kind != SoundSource::Kind::Process) return false;
    const char* pid = pa_proplist_gets(input.proplist, PA_PROP_APPLICATION_PROCESS_ID);
    // The property is text, so the pid is compared as decimal digits: 1234 matches "1234".
    return pid && std::to_string(s.pid) == pid;
  }

  struct Device {
    std::string name;
    std::uint32_t index;
    bool suspended;
  };
  struct Input {
    std::uint32_t sink;
    bool corked;
    bool ofSource;
  };
  struct Round {
    std::string fallback;
    std::vector<Device> devices;
    std::vector<Input> inputs;
  };

  PulseMixerOptions options_;
  std::function<void(Playing)> changed_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_time_event* retry_ = nullptr;
  Round round_;
  int pending_ = 0;
  bool again_ = false;
  bool closing_ = false;
  Playing told_ = Playing::Unknown;
};

}  // namespace

std::unique_ptr<PlayWatch> watchPlaying(const PulseMixerOptions& options,
                                        std::function<void(Playing)> changed) {
  auto watch = std::make_unique<PulsePlayWatch>(options, std::move(changed));
  // On failure the unique_ptr destroys the watch, whose destructor frees a loop that was created
  // but did not start.
  if (!watch->start()) return nullptr;
  return watch;
}

}  // namespace mixer
