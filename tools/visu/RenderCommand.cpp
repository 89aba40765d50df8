// SPDX-License-Identifier: MIT
// visu render: a sound file played through a control, written as an animation.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/host/Conversion.h"
#include "platform/host/Dispatch.h"
#include "platform/host/Text.h"
#include "tools/visu/Arguments.h"
#include "tools/visu/Commands.h"
#include "tools/visu/Help.h"
#include "tools/visu/PendingOutput.h"
#include "tools/visu/SoundRender.h"

namespace {

// Turns a render command line into a RenderOptions, picks a frame writer from the output's name,
// and lets a SoundRender push its frames into that writer. The writer works on a PendingOutput,
// which is committed only after a complete run, so an error or a stop leaves through its cleanup
// instead. The signal handler does no more than set stopSignal; the callback given to the run
// reads it between frames, and renderCommand raises the signal again once render has unwound.
// Errors travel as exceptions up to reportFailure.
enum class Format { Apng, Gif, Video, Folder };

// Players show a GIF frame with a delay below 2 hundredths as if it were 10, so this is the
// fastest rate a GIF plays at its own speed.
constexpr int kGifMaxFps = 50;

// The job is what SoundRender needs; the other fields only decide where the frames go and what is
// printed.
struct RenderOptions {
  RenderJob job;
  std::string out;
  Format format = Format::Apng;
  bool quiet = false;
};

// Seconds as a decimal number (3, 1.5), as whole milliseconds.
std::int64_t seconds(std::string_view text, std::string_view option) {
  // from_chars also reads "inf", "nan" and a minus sign, so the first character must be a digit or
  // a dot, and !(v >= 0) refuses NaN as well. The end check refuses trailing text such as "3s".
  // The cap of 1e9 keeps the product with 1000 far inside 64 bits.
  double v = -1;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !(v >= 0) ||
      v > 1e9 || (text[0] != '.' && (text[0] < '0' || text[0] > '9')))
    throw UsageError(std::string(option) + " takes seconds as a number such as 12.5, not " +
                     inQuotes(text) + ".");
  // Rounds to the nearest millisecond: "1.5" gives 1500 and "0.0004" gives 0.
  return std::llround(v * 1000);
}

// Ignores case, so "A.GIF" counts as .gif. The length test comes first because substr would throw
// on a position past the end.
bool endsWith(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && host::equalsIgnoringCase(s.substr(s.size() - end.size()), end);
}

// Needs a name that is not empty, because it looks at the last character; parseOptions checks that
// before the call.
Format formatOf(const std::string& out) {
  std::error_code ec;
  // An existing directory is a folder output whatever its name ends in, even "x.gif". With the
  // error code a path that does not exist yet is just not a directory, and nothing is thrown.
  if (out.back() == '/' || std::filesystem::is_directory(out, ec)) return Format::Folder;
  if (endsWith(out, ".apng") || endsWith(out, ".png")) return Format::Apng;
  if (endsWith(out, ".gif")) return Format::Gif;
  if (endsWith(out, ".mp4")) return Format::Video;
  throw UsageError("--out takes NAME.apng, NAME.gif, NAME.mp4 or a folder written as DIR/, not " +
                   inQuotes(out) + ".");
}

// Reads the arguments once from left to right, then checks the combinations, so the order of
// options does not matter to those checks. A repeated option replaces the earlier value, except
// --set, which collects its settings in order, and the sound file, which may be given only once.
RenderOptions parseOptions(std::span<const std::string_view> args) {
  RenderOptions o;
  std::optional<std::string> sound;
  bool onlyFiles = false;  // after "--", a name that starts with a dash is a file too
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view opt = args[i];
    // Moves the loop's own index, so the value is not read again as an option. The value is taken
    // as it stands: "--out --quiet" names an output "--quiet".
    auto next = [&]() -> std::string_view {
      if (i + 1 >= args.size()) throw UsageError(std::string(opt) + " needs a value.");
      return args[++i];
    };
    // Tested before the option names, so that after "--" even "--out" is taken as the sound file.
    if (onlyFiles) {
      if (sound)
        throw UsageError("give one sound file, not " + inQuotes(*sound) + " and " + inQuotes(opt) +
                         ".");
      sound = std::string(opt);
    } else if (opt == "--") {
      onlyFiles = true;
    } else if (opt == "--out") {
      o.out = std::string(next());
      if (o.out.empty()) throw UsageError("--out needs a file or folder name.");
    } else if (opt == "--size") {
      const PixelSize size = parseSize(next());
      o.job.width = size.width;
      o.job.height = size.height;
    } else if (opt == "--set") {
      o.job.settings.push_back(parseSetArgument(next()));
    } else if (opt == "--fps") {
      o.job.fps = int(wholeNumber(next(), "--fps", 1, 1000));
    } else if (opt == "--from") {
      o.job.fromMs = seconds(next(), opt);
    } else if (opt == "--to") {
      o.job.toMs = seconds(next(), opt);
    } else if (opt == "--bands") {
      o.job.bands = parseBandsOption(next());
    } else if (opt == "--auto-sensitivity") {
      o.job.spectrum.autoSensitivity = true;
    } else if (opt == "--quiet") {
      o.quiet = true;
    } else if (looksLikeOption(opt)) {
      throw UsageError("unknown option " + inQuotes(opt) +
                       "; \"visu render --help\" lists the options.");
    } else if (sound) {
      throw UsageError("give one sound file, not " + inQuotes(*sound) + " and " + inQuotes(opt) +
                       ".");
    } else {
      sound = std::string(opt);
    }
  }
  if (!sound) throw UsageError("give the sound file to render.");
  if (o.out.empty()) throw UsageError("give the output with --out FILE or --out DIR/.");
  if (o.job.spectrum.autoSensitivity && o.job.bands != BandsOption::Spectrum)
    throw UsageError("--auto-sensitivity goes with --bands spectrum.");
  // Compares whole milliseconds, so two times that round to the same one are refused like equal
  // times.
  if (o.job.toMs && *o.job.toMs <= o.job.fromMs)
    throw UsageError("--to must be later than --from.");
  o.job.sound = *sound;
  o.format = formatOf(o.out);
  refuseOutputOntoInput("--out", o.out, "the sound file", o.job.sound);
  if (o.format == Format::Gif) {
    if (o.job.fps && *o.job.fps > kGifMaxFps)
      throw UsageError("a GIF cannot keep --fps " + std::to_string(*o.job.fps) +
                       ": its delays are in hundredths of a second and players slow down frames "
                       "shorter than 2; give --fps " +
                       std::to_string(kGifMaxFps) + " or less, or write NAME.apng or NAME.mp4.");
    // Set without --fps too, so that a rate the render chooses itself is also held to the limit.
    o.job.maxFps = kGifMaxFps;
  }
  // ffmpeg reads the sound again for the video's sound track: a pipe would be empty by then.
  struct stat st {};
  // A failed stat is not refused here; only a name known to be something other than a regular file
  // is.
  if (o.format == Format::Video &&
      (o.job.sound == "-" || (::stat(o.job.sound.c_str(), &st) == 0 && !S_ISREG(st.st_mode))))
    throw UsageError("a video reads its sound a second time, so it needs a sound file, not " +
                     std::string(o.job.sound == "-" ? "standard input" : "a pipe or device") + ".");
  return o;
}

// Ctrl-C, termination and a closed terminal stop the render between two frames, so the temporary
// output is removed by its owner before the process ends with the signal.
volatile std::sig_atomic_t stopSignal = 0;

// Runs in signal context, where little more than a store to a volatile sig_atomic_t is allowed;
// printing and cleaning up wait for normal code.
void onStopSignal(int signo) {
  stopSignal = signo;
}

// Holds the handlers for its lifetime and puts the previous ones back at the end.
class StopSignals {
 public:
  StopSignals() {
    struct sigaction action {};
    // The flags stay zero, so without SA_RESTART a blocking system call can return early with
    // EINTR when a stop arrives.
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &oldInt_);
    sigaction(SIGTERM, &action, &oldTerm_);
    // A hang-up ignored from the start (nohup) stays ignored.
    sigaction(SIGHUP, &action, &oldHup_);
    if (oldHup_.sa_handler == SIG_IGN) sigaction(SIGHUP, &oldHup_, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &oldPipe_);  // a writer that ended is an error, not a death
  }
  ~StopSignals() {
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGTERM, &oldTerm_, nullptr);
    sigaction(SIGHUP, &oldHup_, nullptr);
    sigaction(SIGPIPE, &oldPipe_, nullptr);
  }

 private:
  struct sigaction oldInt_ {
  }, oldTerm_{}, oldHup_{}, oldPipe_{};
};

// A bar on a terminal, redrawn in place; elsewhere a line at every tenth.
class Progress {
 public:
  // The frame count must be above zero by the first update, which divides by it.
  Progress(bool quiet, std::int64_t frames, std::int64_t lengthMs)
      : quiet_(quiet),
        terminal_(::isatty(STDERR_FILENO) == 1),
        frames_(frames),
        lengthMs_(lengthMs) {}

  void update(std::int64_t done) {
    if (quiet_) return;
    // Rounds down, so 100 appears only with the last frame: 299 of 300 gives 99.
    const int percent = int(done * 100 / frames_);
    if (terminal_) {
      const auto now = std::chrono::steady_clock::now();
      // Redraws when the percentage changes or 200 ms have passed; the last frame is drawn
      // regardless, since it also ends the line.
      if (done != frames_ && percent == shown_ && now - last_ < std::chrono::milliseconds(200))
        return;
      last_ = now;
      shown_ = percent;
      constexpr int kWidth = 30;
      // The precision cuts the row of marks to the filled part and the padding makes up the rest:
      // 45 of 90 frames give 15 marks and 15 blanks. The row must be at least kWidth long.
      const int filled = int(done * kWidth / frames_);
      std::fprintf(stderr, "\rvisu render: [%.*s%*s] %3d%%  %.1f of %.1f s", filled,
                   "##############################", kWidth - filled, "", percent,
                   double(done * lengthMs_ / frames_) / 1000, double(lengthMs_) / 1000);
      if (done == frames_) std::fputc('\n', stderr);
      return;
    }
    // Compares tenths: after 9% the next line comes at 10% or above. The first call prints because
    // shown_ is still negative.
    if (shown_ >= 0 && percent / 10 == shown_ / 10) return;
    shown_ = percent;
    std::fprintf(stderr, "visu render: %d%%, %lld of %lld frames\n", percent,
                 static_cast<long long>(done), static_cast<long long>(frames_));
  }
  // Ends a bar that an error or a stop cut short.
  void interrupt() {
    if (!quiet_ && terminal_ && shown_ >= 0) std::fputc('\n', stderr);
  }

 private:
  bool quiet_, terminal_;
  std::int64_t frames_, lengthMs_;
  // Negative until something has been shown, which interrupt uses to tell whether there is a bar
  // to end.
  int shown_ = -1;
  std::chrono::steady_clock::time_point last_{};
};

int render(const RenderOptions& o) {
  // Declared first and so destroyed last: the handlers stay in place while the writer and the
  // pending output clean up.
  StopSignals handlers;
  SoundRender render(o.job);
  const PendingOutput::Kind kind =
      o.format == Format::Folder ? PendingOutput::Kind::Folder : PendingOutput::Kind::File;
  PendingOutput output(o.out, kind);

  std::unique_ptr<FrameWriter> writer;
  switch (o.format) {
    case Format::Apng:
      writer = apngWriter(output.releaseFd(), render.frames());
      break;
    case Format::Gif:
      writer = gifWriter(output.releaseFd(), o.job.width, o.job.height);
      break;
    case Format::Folder:
      writer = folderWriter(output.temporaryPath());
      break;
    // This writer is given a path instead of a descriptor, so the released descriptor is closed
    // here. Range and rate come from the render, because --to and --fps may not have been given.
    case Format::Video: {
      ::close(output.releaseFd());
      VideoJob video;
      video.output = output.temporaryPath();
      video.sound = o.job.sound;
      video.fromMs = render.fromMs();
      video.lengthMs = render.lengthMs();
      video.fpsNum = render.fpsNum();
      video.fpsDen = render.fpsDen();
      video.width = o.job.width;
      video.height = o.job.height;
      writer = videoWriter(video);
      break;
    }
  }

  // Both notes come before the first progress update, so they cannot break into the bar.
  if (render.loweredFromFps() > 0)
    std::fprintf(stderr,
                 "visu render: a GIF plays at most %d frames a second (its delays are in "
                 "hundredths), so it takes the control's picture %d times a second, not at each "
                 "of its %g frames.\n",
                 kGifMaxFps, kGifMaxFps, render.loweredFromFps());
  if (o.format == Format::Video && (o.job.width % 2 != 0 || o.job.height % 2 != 0))
    std::fprintf(stderr,
                 "visu render: H.264 needs an even width and height, so the video is %dx%d, "
                 "the %dx%d pictures with a black edge.\n",
                 o.job.width + o.job.width % 2, o.job.height + o.job.height % 2, o.job.width,
                 o.job.height);
  Progress progress(o.quiet, render.frames(), render.lengthMs());
  bool complete = false;
  try {
    // The callback's result tells the run whether to go on, so a stop takes effect after the frame
    // just reported.
    complete = render.run(*writer, [&](std::int64_t done) {
      progress.update(done);
      return stopSignal == 0;
    });
  } catch (...) {
    // Ends the bar's line first, so the error message starts on a line of its own.
    progress.interrupt();
    throw;
  }
  if (!complete) {
    progress.interrupt();
    writer.reset();
    return -1;
  }
  // The writer must be gone before the commit, so that nothing it still does on destruction
  // reaches the output after it has its final name.
  writer.reset();
  output.commit();
  if (!o.quiet)
    std::printf("Wrote %lld frames (%.3f s) to %s\n", static_cast<long long>(render.frames()),
                double(render.lengthMs()) / 1000, o.out.c_str());
  return 0;
}

}  // namespace

int renderCommand(std::span<const std::string_view> args) {
  int status = 0;
  try {
    status = render(parseOptions(args));
  } catch (...) {
    status = reportFailure("render");
  }
  if (stopSignal != 0) {
    // Everything temporary is gone: end as the signal would have ended the process.
    std::fputs("visu render: stopped; no output written.\n", stderr);
    // The restored handler may be one that ignores the signal; the default action makes raise end
    // the process, and the parent sees which signal it was.
    std::signal(stopSignal, SIG_DFL);
    std::raise(stopSignal);
  }
  return status;
}
