// SPDX-License-Identifier: MIT
// visu meter: what a control reads from the sound server's output, live.
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "control/Visu.h"
#include "platform/host/IntegerText.h"
#include "platform/host/RecordingSurface.h"
#include "platform/host/VirtualHost.h"
#include "platform/mixer/PlayWatch.h"
#include "platform/mixer/PulseMixerDevice.h"
#include "tools/visu/Commands.h"
#include "tools/visu/Help.h"
#include "tools/visu/Json.h"

namespace {

constexpr int kPollMs = 20;
constexpr int kMaxSeconds = 86'400;

struct MeterOptions {
  int seconds = 10;
  std::string server, sink;
  std::optional<std::string> source;
  mixer::Latency latency;
  bool timestamps = false;
  bool json = false;
  bool list = false;
  bool sleepWhenIdle = false;
};

// The options, or nothing after a message when they are not understood.
std::optional<MeterOptions> parseOptions(std::span<const std::string_view> args) {
  MeterOptions o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view opt = args[i];
    if (opt == "--timestamps") {
      o.timestamps = true;
      continue;
    }
    if (opt == "--json") {
      o.json = true;
      continue;
    }
    if (opt == "--list-sources") {
      o.list = true;
      continue;
    }
    if (opt == "--sleep-when-idle") {
      o.sleepWhenIdle = true;
      continue;
    }
    if (opt != "--seconds" && opt != "--server" && opt != "--sink" && opt != "--source" &&
        opt != "--latency") {
      if (looksLikeOption(opt))
        std::fputs(unknownOption("meter", opt).c_str(), stderr);
      else
        std::fprintf(stderr, "visu meter: unexpected argument \"%.*s\"; it takes only options.\n",
                     int(opt.size()), opt.data());
      return std::nullopt;
    }
    if (i + 1 >= args.size() && opt != "--seconds") {
      std::fprintf(stderr, "visu meter: %.*s needs a value.\n", int(opt.size()), opt.data());
      return std::nullopt;
    }
    const std::string_view v = i + 1 < args.size() ? args[++i] : std::string_view();
    if (opt == "--server") {
      o.server = std::string(v);
    } else if (opt == "--sink") {
      o.sink = std::string(v);
    } else if (opt == "--source") {
      o.source = std::string(v);
    } else if (opt == "--latency") {
      std::string error;
      const std::optional<mixer::Latency> latency = mixer::parseLatency(v, error);
      if (!latency) {
        std::fprintf(stderr, "visu meter: %s.\n", error.c_str());
        return std::nullopt;
      }
      o.latency = *latency;
    } else {
      const std::optional<int> seconds = host::parseDecimalIn(v, 1, kMaxSeconds);
      o.seconds = seconds.value_or(0);
      if (!seconds) {
        std::fprintf(stderr,
                     "visu meter: --seconds takes a whole number of seconds from 1 to %d, not "
                     "\"%.*s\".\n",
                     kMaxSeconds, int(v.size()), v.data());
        return std::nullopt;
      }
    }
  }
  return o;
}

std::string pollLine(const MeterOptions& o, double seconds, const VisuState& s) {
  char buffer[96];
  if (o.json) {
    JsonWriter json;
    json.beginObject();
    if (o.timestamps) json.key("seconds").value(double(std::lround(seconds * 1000)) / 1000);
    json.key("MeterValue").value(s.MeterValue).key("WaveLevel").value(s.WaveLevel).endObject();
    return json.text() + "\n";
  }
  int n = 0;
  if (o.timestamps) n = std::snprintf(buffer, sizeof buffer, "%9.3f  ", seconds);
  std::snprintf(buffer + n, sizeof buffer - std::size_t(n), "MeterValue %d  WaveLevel %.1f\n",
                int(s.MeterValue), s.WaveLevel);
  return buffer;
}

}  // namespace

int listSources(const MeterOptions& o) {
  std::string error;
  const auto listed = mixer::listSoundSources(o.server, std::chrono::seconds(5), error);
  if (!listed) {
    std::fprintf(stderr, "visu meter: %s.\n", error.c_str());
    return 1;
  }
  auto print = [](const char* heading, const std::vector<mixer::ListedSource>& rows) {
    std::printf("%s\n", heading);
    if (rows.empty()) std::printf("  (none)\n");
    for (const mixer::ListedSource& row : rows)
      std::printf("  %-32s %s%s\n", row.spelling.c_str(), row.description.c_str(),
                  row.isDefault ? " (default)" : "");
  };
  print("Outputs (--source output:NAME; the default one is --source \"\"):", listed->outputs);
  print("Inputs (--source input:NAME; the default one is --source input):", listed->inputs);
  print("Applications playing (--source app:NAME, or pid:N):", listed->applications);
  return 0;
}

// The source the options, else VISU_SOURCE, else VISU_SINK, name; nothing after a message.
std::optional<mixer::SoundSource> chosenSource(const MeterOptions& o) {
  std::string text, from = "--source";
  if (o.source) {
    text = *o.source;
  } else if (!o.sink.empty()) {
    text = "output:" + o.sink;
  } else if (const char* env = std::getenv("VISU_SOURCE"); env) {
    text = env;
    from = "VISU_SOURCE";
  } else if (const char* sink = std::getenv("VISU_SINK"); sink && *sink) {
    text = std::string("output:") + sink;
  }
  std::string error;
  std::optional<mixer::SoundSource> source = mixer::parseSoundSource(text, error);
  if (!source) {
    std::fprintf(stderr, "visu meter: %s (%s).\n", error.c_str(), from.c_str());
    return std::nullopt;
  }
  if (source->kind == mixer::SoundSource::Kind::Pushed) {
    std::fprintf(stderr,
                 "visu meter: the source \"pushed\" is samples a program hands to its widget; "
                 "visu meter has none (%s).\n",
                 from.c_str());
    return std::nullopt;
  }
  return source;
}

int meterCommand(std::span<const std::string_view> args) {
  const std::optional<MeterOptions> options = parseOptions(args);
  if (!options) return 2;
  if (options->list) return listSources(*options);
  const std::optional<mixer::SoundSource> source = chosenSource(*options);
  if (!source) return 2;

  mixer::PulseMixerOptions pulse;
  pulse.server = options->server;
  pulse.source = *source;
  pulse.latency = options->latency;
  const std::shared_ptr<mixer::PulseMixerDevice> device = mixer::createPulseMixerDevice(pulse);
  mixer::ScopedMixerDevice installed(0, device);
  host::VirtualClock clock;
  host::VirtualSite site(clock);  // prints the control's message boxes on standard error
  // The control draws as usual, but nobody looks at the drawing: keep none of it.
  site.setSurfaceFactory([&site](std::string_view, bool) {
    auto surface = std::make_unique<host::RecordingSurface>(site.twipsPerPixel());
    surface->setRecording(false);
    return surface;
  });
  Visu visu(site);
  site.attach(&visu);
  visu.Initialize();
  if (!visu.state().MixerHandle) {
    // The control's own message is out; say what stood in the way.
    const std::string cause = device->lastError();
    if (!cause.empty()) std::fprintf(stderr, "visu meter: %s.\n", cause.c_str());
    visu.Terminate();
    return 1;
  }
  visu.InitProperties();
  site.place();
  site.show();

  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  // Why no level comes, each time that changes: on a desktop the server may come later, and
  // the meter then picks it up.
  std::string problem;
  site.setTickObserver([&](std::string_view timer) {
    if (timer != "Timer1") return;
    if (std::string now = device->problem(); now != problem) {
      if (!now.empty())
        std::fprintf(stderr, "visu meter: %s; reading silence until it is there.\n", now.c_str());
      else if (!problem.empty())
        std::fputs("visu meter: metering again.\n", stderr);
      problem = std::move(now);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::fputs(pollLine(*options, seconds, visu.state()).c_str(), stdout);
    std::fflush(stdout);  // live also through a pipe
  });

  // Asleep while nothing plays: no polls and no lines until the server says a stream started,
  // or the time is up. The watch says so from its own thread.
  std::mutex lock;
  std::condition_variable woken;
  mixer::Playing playing = mixer::Playing::Unknown;
  std::unique_ptr<mixer::PlayWatch> idle;
  if (options->sleepWhenIdle)
    idle = mixer::watchPlaying(pulse, [&](mixer::Playing now) {
      {
        std::lock_guard guard(lock);
        playing = now;
      }
      woken.notify_all();
    });
  const auto end = start + std::chrono::seconds(options->seconds);

  // The virtual clock follows the real one in steps of one poll, so the control runs at its
  // real pace.
  auto next = start;
  for (int poll = 0; poll < options->seconds * (1000 / kPollMs); ++poll) {
    if (idle) {
      // Polls missed asleep do not lengthen the run.
      if (Clock::now() >= end) break;
      std::unique_lock guard(lock);
      if (playing == mixer::Playing::No) {
        std::fputs("visu meter: nothing plays; asleep until a stream starts.\n", stderr);
        device->setAsleep(true);  // the meter's stream lets the output suspend
        woken.wait_until(guard, end, [&] { return playing != mixer::Playing::No; });
        device->setAsleep(false);
        if (Clock::now() >= end) break;
        std::fputs("visu meter: awake.\n", stderr);
        next = Clock::now();
      }
    }
    next += std::chrono::milliseconds(kPollMs);
    std::this_thread::sleep_until(next);
    // After a stall (the process stopped, a slow machine) go on from now instead of racing
    // through the missed polls.
    if (Clock::now() - next > std::chrono::milliseconds(10 * kPollMs)) next = Clock::now();
    clock.advance(kPollMs);
  }
  idle.reset();
  visu.Terminate();
  return 0;
}
