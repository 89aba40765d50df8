// SPDX-License-Identifier: MIT
// visu signal: a music-like test signal, so the bars move on a machine that plays nothing.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "tools/visu/Commands.h"
#include "tools/visu/Help.h"

namespace {

constexpr int kRate = 44100;

// A beat of 120 per minute: a kick on every beat, a hi-hat between, and a slow chord whose
// loudness swells over four bars, so the level moves the way music moves it.
float sample(long n) {
  const double t = double(n) / kRate;
  const double beat = std::fmod(t, 0.5);
  const double kick =
      std::exp(-beat * 18) * std::sin(2 * M_PI * (55 + 90 * std::exp(-beat * 30)) * beat);
  const double offbeat = std::fmod(t + 0.25, 0.5);
  const double hat = std::exp(-offbeat * 60) * std::sin(2 * M_PI * 6000 * t) * 0.3;
  const double swell = 0.5 + 0.5 * std::sin(2 * M_PI * t / 8);
  const double chord = (std::sin(2 * M_PI * 220 * t) + std::sin(2 * M_PI * 277.18 * t) +
                        std::sin(2 * M_PI * 329.63 * t)) *
                       0.12 * swell;
  return float(0.55 * kick + hat + chord);
}

}  // namespace

int signalCommand(std::span<const std::string_view> args) {
  double seconds = -1;  // until the reader goes away
  if (args.size() == 2 && args[0] == "--seconds") {
    auto [end, ec] = std::from_chars(args[1].data(), args[1].data() + args[1].size(), seconds);
    if (ec != std::errc() || end != args[1].data() + args[1].size() || seconds <= 0) {
      std::fprintf(stderr, "visu signal: --seconds takes a positive number, not \"%.*s\".\n",
                   int(args[1].size()), args[1].data());
      return 2;
    }
  } else if (!args.empty()) {
    if (looksLikeOption(args[0]) && args[0] != "--seconds")
      std::fputs(unknownOption("signal", args[0]).c_str(), stderr);
    else
      std::fputs("visu signal: use \"visu signal [--seconds N]\".\n", stderr);
    return 2;
  }
  // Raw 32-bit float samples, little-endian as the machine writes them, two channels at 44.1 kHz.
  float block[2 * 1024];
  const long total = seconds > 0 ? long(seconds * kRate) : -1;
  for (long n = 0; total < 0 || n < total;) {
    int frames = 0;
    for (; frames < 1024 && (total < 0 || n < total); ++frames, ++n)
      block[2 * frames] = block[2 * frames + 1] = sample(n);
    if (std::fwrite(block, sizeof(float) * 2, std::size_t(frames), stdout) != std::size_t(frames))
      return 0;  // the player stopped reading
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
