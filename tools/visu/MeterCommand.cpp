// SPDX-License-Identifier: MIT
// visu meter: what a control reads from the sound server's default output, live.
#include <charconv>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "control/Visu.h"
#include "platform/host/RecordingSurface.h"
#include "platform/host/VirtualHost.h"
#include "platform/mixer/PulseMixerDevice.h"
#include "tools/visu/Commands.h"

namespace {

constexpr int kPollMs = 20;
constexpr int kMaxSeconds = 86'400;

// The number of seconds, or a negative value when the arguments are not understood.
int parseSeconds(std::span<const std::string_view> args) {
  int seconds = 10;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--seconds") {
      std::fprintf(stderr, "visu meter: unknown argument \"%.*s\"; it takes only --seconds N.\n",
                   int(args[i].size()), args[i].data());
      return -1;
    }
    std::string_view v = i + 1 < args.size() ? args[++i] : std::string_view();
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), seconds);
    if (v.empty() || ec != std::errc() || end != v.data() + v.size() || seconds < 1 ||
        seconds > kMaxSeconds) {
      std::fprintf(stderr,
                   "visu meter: --seconds takes a whole number of seconds from 1 to %d, not "
                   "\"%.*s\".\n",
                   kMaxSeconds, int(v.size()), v.data());
      return -1;
    }
  }
  return seconds;
}

}  // namespace

int meterCommand(std::span<const std::string_view> args) {
  const int seconds = parseSeconds(args);
  if (seconds < 0) return 2;

  mixer::ScopedMixerDevice installed(0, mixer::createPulseMixerDevice());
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
    visu.Terminate();
    return 1;
  }
  visu.InitProperties();
  site.place();
  site.show();
  site.setTickObserver([&visu](std::string_view timer) {
    if (timer != "Timer1") return;
    const VisuState& s = visu.state();
    std::printf("MeterValue %d  WaveLevel %.1f\n", int(s.MeterValue), s.WaveLevel);
    std::fflush(stdout);  // live also through a pipe
  });

  // The virtual clock follows the real one in steps of one poll, so the control runs at its
  // real pace.
  using Clock = std::chrono::steady_clock;
  auto next = Clock::now();
  for (int poll = 0; poll < seconds * (1000 / kPollMs); ++poll) {
    next += std::chrono::milliseconds(kPollMs);
    std::this_thread::sleep_until(next);
    // After a stall (the process stopped, a slow machine) go on from now instead of racing
    // through the missed polls.
    if (Clock::now() - next > std::chrono::milliseconds(10 * kPollMs)) next = Clock::now();
    clock.advance(kPollMs);
  }
  visu.Terminate();
  return 0;
}
