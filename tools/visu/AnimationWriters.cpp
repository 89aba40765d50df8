// SPDX-License-Identifier: MIT
#include "tools/visu/AnimationWriters.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <QBuffer>
#include <QByteArray>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

#include "platform/host/SafeFile.h"

extern char** environ;

namespace {

[[noreturn]] void failWith(const std::string& what) {
  throw std::runtime_error(what);
}

std::string systemError() {
  return std::strerror(errno);
}

// A file descriptor written in full or not at all; closing reports a late write error.
class FdWriter {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}
  ~FdWriter() {
    if (fd_ >= 0) ::close(fd_);
  }
  void write(const void* data, std::size_t size) {
    buffer_.append(static_cast<const char*>(data), size);
    if (buffer_.size() >= (1 << 16)) flush();
  }
  void flush() {
    if (host::writeAll(fd_, buffer_) != 0)
      failWith("cannot write the output: " + systemError() + ".");
    buffer_.clear();
  }
  // Flushed to disk too unless `sync` is false, for one of many files whose folder is
  // renamed into place at the end.
  void close(bool sync = true) {
    flush();
    const int fd = fd_;
    fd_ = -1;
    if ((sync && ::fsync(fd) != 0) || ::close(fd) != 0)
      failWith("cannot write the output: " + systemError() + ".");
  }

 private:
  int fd_;
  std::string buffer_;
};

// Qt's middle compression: a quarter faster to encode than its default for a tenth more bytes
// on the control's flat pictures.
constexpr int kPngQuality = 50;

QByteArray encodePng(const QImage& frame) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!frame.save(&buffer, "PNG", kPngQuality)) failWith("cannot encode a frame as PNG.");
  return png;
}

std::uint32_t bigEndian32(const unsigned char* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

void putBigEndian32(std::string& out, std::uint32_t v) {
  const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  out.append(b, 4);
}
void putBigEndian16(std::string& out, std::uint16_t v) {
  const char b[2] = {char(v >> 8), char(v)};
  out.append(b, 2);
}

// The animated PNG container around the PNG data of each frame: the first frame's IDAT
// chunks stay as they are (so a viewer without animation shows it), later frames' image data
// goes into fdAT chunks, each frame headed by an fcTL.
class ApngWriter : public FrameWriter {
 public:
  ApngWriter(int fd, std::int64_t frames) : out_(fd), frames_(frames) {}

  void add(const QImage& frame, std::int64_t shownMs) override {
    const QByteArray png = encodePng(frame);
    const auto* p = reinterpret_cast<const unsigned char*>(png.constData());
    const std::size_t size = std::size_t(png.size());
    static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size < 8 || std::memcmp(p, kSignature, 8) != 0) failWith("the PNG encoder wrote no PNG.");
    bool controlWritten = false;
    for (std::size_t at = 8; at + 12 <= size;) {
      const std::uint32_t length = bigEndian32(p + at);
      if (length > size - at - 12) failWith("the PNG encoder wrote a damaged PNG.");
      const std::string_view type(reinterpret_cast<const char*>(p + at + 4), 4);
      const unsigned char* data = p + at + 8;
      at += 12 + length;
      if (type == "IEND") break;
      if (type == "IDAT") {
        if (!controlWritten) {
          frameControl(frame, shownMs);
          controlWritten = true;
        }
        if (written_ == 0) {
          chunk("IDAT", data, length);
        } else {
          std::string fdat;
          putBigEndian32(fdat, sequence_++);
          fdat.append(reinterpret_cast<const char*>(data), length);
          chunk("fdAT", fdat.data(), fdat.size());
        }
      } else if (written_ == 0) {
        // The header and what the encoder puts before the image data, once.
        if (type == "IHDR") {
          out_.write(kSignature, 8);
          chunk("IHDR", data, length);
          std::string actl;
          putBigEndian32(actl, std::uint32_t(frames_));
          putBigEndian32(actl, 0);  // plays in a loop
          chunk("acTL", actl.data(), actl.size());
        } else {
          chunk(type, data, length);
        }
      }
    }
    if (!controlWritten) failWith("the PNG encoder wrote no image data.");
    ++written_;
  }

  void finish() override {
    if (written_ != frames_) failWith("the animation has fewer frames than announced.");
    chunk("IEND", nullptr, 0);
    out_.close();
  }

 private:
  void frameControl(const QImage& frame, std::int64_t shownMs) {
    std::string fctl;
    putBigEndian32(fctl, sequence_++);
    putBigEndian32(fctl, std::uint32_t(frame.width()));
    putBigEndian32(fctl, std::uint32_t(frame.height()));
    putBigEndian32(fctl, 0);
    putBigEndian32(fctl, 0);
    // The delay as a fraction of a second: milliseconds over 1000, or in seconds when longer
    // than the 16-bit numerator holds.
    if (shownMs <= 65535) {
      putBigEndian16(fctl, std::uint16_t(shownMs));
      putBigEndian16(fctl, 1000);
    } else {
      putBigEndian16(fctl, std::uint16_t(std::min<std::int64_t>(shownMs / 1000, 65535)));
      putBigEndian16(fctl, 1);
    }
    fctl += char(0);  // dispose: none
    fctl += char(0);  // blend: the frame replaces what was there
    chunk("fcTL", fctl.data(), fctl.size());
  }

  void chunk(std::string_view type, const void* data, std::size_t length) {
    std::string head;
    putBigEndian32(head, std::uint32_t(length));
    head.append(type);
    out_.write(head.data(), head.size());
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
    if (length > 0) {
      out_.write(data, length);
      crc = crc32(crc, static_cast<const Bytef*>(data), uInt(length));
    }
    std::string tail;
    putBigEndian32(tail, std::uint32_t(crc));
    out_.write(tail.data(), tail.size());
  }

  FdWriter out_;
  std::int64_t frames_;
  std::int64_t written_ = 0;
  std::uint32_t sequence_ = 0;
};

// A frame's colours as palette indexes: an open-addressed table of the colours seen so far.
class ExactPalette {
 public:
  // False when the frame has more than 256 colours.
  bool build(const QImage& frame, std::vector<GifByteType>& indexes) {
    slots_.fill(kFree);
    colours_.clear();
    const int w = frame.width(), h = frame.height();
    indexes.resize(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(frame.constScanLine(y));
      GifByteType* out = indexes.data() + std::size_t(y) * std::size_t(w);
      for (int x = 0; x < w; ++x) {
        const std::uint32_t rgb = row[x] & 0xFFFFFF;
        std::size_t slot = (rgb * 2654435761u) >> 20;
        while (slots_[slot] != kFree && colours_[slots_[slot]] != rgb)
          slot = (slot + 1) & (kSlots - 1);
        if (slots_[slot] == kFree) {
          if (colours_.size() == 256) return false;
          slots_[slot] = std::uint16_t(colours_.size());
          colours_.push_back(rgb);
        }
        out[x] = GifByteType(slots_[slot]);
      }
    }
    return true;
  }
  const std::vector<std::uint32_t>& colours() const { return colours_; }

 private:
  static constexpr std::size_t kSlots = 4096;
  static constexpr std::uint16_t kFree = 0xFFFF;
  std::array<std::uint16_t, kSlots> slots_{};
  std::vector<std::uint32_t> colours_;
};

class GifWriter : public FrameWriter {
 public:
  GifWriter(int fd, int width, int height) : out_(fd), width_(width), height_(height) {
    int error = 0;
    gif_ = EGifOpen(this, &GifWriter::output, &error);
    if (!gif_) failWith(std::string("cannot start the GIF: ") + GifErrorString(error) + ".");
    EGifSetGifVersion(gif_, true);
    check(EGifPutScreenDesc(gif_, width, height, 8, 0, nullptr));
    static const char kLoop[] = "NETSCAPE2.0";
    static const GifByteType kForever[3] = {1, 0, 0};
    check(EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE));
    check(EGifPutExtensionBlock(gif_, 11, kLoop));
    check(EGifPutExtensionBlock(gif_, 3, kForever));
    check(EGifPutExtensionTrailer(gif_));
  }
  ~GifWriter() override {
    if (gif_) EGifCloseFile(gif_, nullptr);
  }

  void add(const QImage& frame, std::int64_t shownMs) override {
    // Hundredths of a second on a running total, so 25 ms frames alternate 2 and 3.
    const std::int64_t endCs = (elapsedMs_ + shownMs + 5) / 10;
    const int delay = int(std::min<std::int64_t>(endCs - elapsedCs_, 65535));
    elapsedMs_ += shownMs;
    elapsedCs_ += delay;

    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSE_DO_NOT;
    gcb.UserInputFlag = false;
    gcb.DelayTime = delay;
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    const std::size_t n = EGifGCBToExtension(&gcb, extension);
    check(EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, int(n), extension));

    GifColorType colours[256]{};
    int count = 0;
    if (palette_.build(frame, indexes_)) {
      for (std::uint32_t rgb : palette_.colours())
        colours[count++] =
            GifColorType{GifByteType(rgb >> 16), GifByteType(rgb >> 8), GifByteType(rgb)};
    } else {
      count = quantize(frame, colours);
    }
    int mapSize = 2;  // a power of two, at least 2
    while (mapSize < count) mapSize *= 2;
    ColorMapObject* map = GifMakeMapObject(mapSize, colours);
    if (!map) failWith("cannot make a GIF palette.");
    const int put = EGifPutImageDesc(gif_, 0, 0, width_, height_, false, map);
    GifFreeMapObject(map);
    check(put);
    for (int y = 0; y < height_; ++y)
      check(EGifPutLine(gif_, indexes_.data() + std::size_t(y) * std::size_t(width_), width_));
  }

  void finish() override {
    int error = 0;
    GifFileType* gif = gif_;
    gif_ = nullptr;
    if (EGifCloseFile(gif, &error) != GIF_OK) {
      if (writeError_) std::rethrow_exception(writeError_);
      failWith(std::string("cannot finish the GIF: ") + GifErrorString(error) + ".");
    }
    out_.close();
  }

 private:
  // The library's writes go through our writer, so a full disk is reported with its cause; an
  // error is kept for check() rather than thrown through the C library.
  static int output(GifFileType* gif, const GifByteType* data, int size) {
    auto* self = static_cast<GifWriter*>(gif->UserData);
    try {
      self->out_.write(data, std::size_t(size));
    } catch (...) {
      if (!self->writeError_) self->writeError_ = std::current_exception();
      return 0;
    }
    return size;
  }

  void check(int result) {
    if (result == GIF_OK) return;
    if (writeError_) std::rethrow_exception(writeError_);
    failWith(std::string("cannot write the GIF: ") + GifErrorString(gif_->Error) + ".");
  }

  int quantize(const QImage& frame, GifColorType (&colours)[256]) {
    const std::size_t n = std::size_t(width_) * std::size_t(height_);
    red_.resize(n);
    green_.resize(n);
    blue_.resize(n);
    for (int y = 0; y < height_; ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(frame.constScanLine(y));
      for (int x = 0; x < width_; ++x) {
        const std::size_t i = std::size_t(y) * std::size_t(width_) + std::size_t(x);
        red_[i] = GifByteType(row[x] >> 16);
        green_[i] = GifByteType(row[x] >> 8);
        blue_[i] = GifByteType(row[x]);
      }
    }
    indexes_.resize(n);
    int size = 256;
    if (GifQuantizeBuffer(unsigned(width_), unsigned(height_), &size, red_.data(), green_.data(),
                          blue_.data(), indexes_.data(), colours) != GIF_OK)
      failWith("cannot reduce a frame to 256 colours.");
    return size;
  }

  FdWriter out_;
  std::exception_ptr writeError_;
  GifFileType* gif_ = nullptr;
  int width_, height_;
  std::int64_t elapsedMs_ = 0, elapsedCs_ = 0;
  ExactPalette palette_;
  std::vector<GifByteType> indexes_, red_, green_, blue_;
};

class FolderWriter : public FrameWriter {
 public:
  explicit FolderWriter(std::string folder) : folder_(std::move(folder)) {}
  void add(const QImage& frame, std::int64_t) override {
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%06lld.png", static_cast<long long>(++count_));
    const std::string path = folder_ + name;
    // Written and closed here, not by the image library, so that a full disk fails the render
    // instead of leaving an empty frame.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) failWith("cannot write the frame \"" + path + "\": " + systemError() + ".");
    FdWriter out(fd);
    const QByteArray png = encodePng(frame);
    out.write(png.constData(), std::size_t(png.size()));
    out.close(false);
  }
  void finish() override {}

 private:
  std::string folder_;
  std::int64_t count_ = 0;
};

std::string millisecondsText(std::int64_t ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(ms / 1000),
                static_cast<long long>(ms % 1000));
  return text;
}

// ffmpeg reading raw frames on a pipe. Its arguments go to it directly, never through a shell,
// and both file names carry the file: prefix, so a name is never taken for an option, a
// protocol or a device.
class VideoWriter : public FrameWriter {
 public:
  explicit VideoWriter(const VideoJob& job) : output_(job.output) {
    const std::string size = std::to_string(job.width) + "x" + std::to_string(job.height);
    const std::string rate = std::to_string(job.fpsNum) + "/" + std::to_string(job.fpsDen);
    std::vector<std::string> args = {
        "ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
        // the frames: QImage's RGB32 is B, G, R, A in memory on a little-endian machine
        "-f", "rawvideo", "-pix_fmt", "bgra", "-video_size", size, "-framerate", rate, "-i",
        "pipe:0",
        // the same stretch of the sound
        "-ss", millisecondsText(job.fromMs), "-t", millisecondsText(job.lengthMs), "-i",
        "file:" + job.sound, "-map", "0:v:0", "-map", "1:a:0?",
        // H.264 wants even sizes: an odd one gets a black column or row (the caller says so)
        "-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a",
        "aac", "-shortest", "-movflags", "+faststart", "-f", "mp4", "file:" + job.output};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // What ffmpeg says goes to a file in memory, to quote its reason when it fails.
    errors_ = ::memfd_create("ffmpeg-errors", MFD_CLOEXEC);
    if (errors_ < 0) failWith("cannot start ffmpeg: " + systemError() + ".");
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      const std::string error = systemError();
      ::close(errors_);
      failWith("cannot start ffmpeg: " + error + ".");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_adddup2(&actions, errors_, 2);
    const int spawned = posix_spawnp(&pid_, "ffmpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    if (spawned != 0) {
      ::close(fds[1]);
      ::close(errors_);
      failWith("cannot start ffmpeg: " + std::string(std::strerror(spawned)) +
               "; install it (Debian: apt install ffmpeg) to write videos.");
    }
    pipe_ = fds[1];
  }
  ~VideoWriter() override {
    // Unfinished (an error or a stop): ffmpeg is ended, not left to finish a video that goes.
    if (pid_ > 0) ::kill(pid_, SIGTERM);
    if (pipe_ >= 0) ::close(pipe_);
    if (pid_ > 0) wait();
    if (errors_ >= 0) ::close(errors_);
  }

  void add(const QImage& frame, std::int64_t) override {
    if (host::writeAll(pipe_, {reinterpret_cast<const char*>(frame.constBits()),
                               std::size_t(frame.sizeInBytes())}) == 0)
      return;
    const std::string pipeError = systemError();
    ::close(pipe_);
    pipe_ = -1;
    wait();
    const std::string reason = lastError();
    failWith("ffmpeg stopped taking frames: " + (reason.empty() ? pipeError : reason) + ".");
  }

  void finish() override {
    ::close(pipe_);
    pipe_ = -1;
    const int status = wait();
    const std::string reason = lastError();
    // Some versions of ffmpeg end with 0 after failing to write the output, so a complaint of
    // theirs that names the output counts as a failure too.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
        errorText().find(output_) == std::string::npos)
      return;
    const bool exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::string text = exited ? "ffmpeg could not write the video"
                              : "ffmpeg could not make the video (exit status " +
                                    std::to_string(WIFEXITED(status) ? WEXITSTATUS(status)
                                                                     : 128 + WTERMSIG(status)) +
                                    ")";
    if (!reason.empty()) text += ": " + reason;
    failWith(text + ".");
  }

 private:
  // The end of what ffmpeg wrote.
  std::string errorText() const {
    char text[4096];
    const off_t size = ::lseek(errors_, 0, SEEK_END);
    const off_t from = size > off_t(sizeof text) ? size - off_t(sizeof text) : 0;
    const ssize_t n = size > 0 ? ::pread(errors_, text, std::size_t(size - from), from) : 0;
    return std::string(text, n > 0 ? std::size_t(n) : 0);
  }

  // The last line ffmpeg wrote, without the "[muxer @ 0x...] " that heads some of them.
  std::string lastError() const {
    const std::string text = errorText();
    std::string_view all(text);
    while (!all.empty() && (all.back() == '\n' || all.back() == '\r' || all.back() == ' '))
      all.remove_suffix(1);
    std::string_view line =
        all.substr(all.rfind('\n') == std::string_view::npos ? 0 : all.rfind('\n') + 1);
    if (line.starts_with('[') && line.find("] ") != std::string_view::npos)
      line.remove_prefix(line.find("] ") + 2);
    while (!line.empty() && line.back() == '.') line.remove_suffix(1);
    return std::string(line);
  }

  int wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status;
  }

  std::string output_;
  pid_t pid_ = -1;
  int pipe_ = -1;
  int errors_ = -1;
};

}  // namespace

std::unique_ptr<FrameWriter> apngWriter(int fd, std::int64_t frames) {
  return std::make_unique<ApngWriter>(fd, frames);
}
std::unique_ptr<FrameWriter> gifWriter(int fd, int width, int height) {
  return std::make_unique<GifWriter>(fd, width, height);
}
std::unique_ptr<FrameWriter> folderWriter(std::string folder) {
  return std::make_unique<FolderWriter>(std::move(folder));
}
std::unique_ptr<FrameWriter> videoWriter(const VideoJob& job) {
  return std::make_unique<VideoWriter>(job);
}
