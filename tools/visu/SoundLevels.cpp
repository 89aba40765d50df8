// SPDX-License-Identifier: MIT
#include "tools/visu/SoundLevels.h"

#include "headless/MeterWindows.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

// Turns a stretch of a sound file into one level reading per meter poll. The constructor opens the
// file or standard input, checks it and leaves the handle in File, which closes it even if a later
// check throws. readings() converts milliseconds to frames, seeks or reads forward to the first
// one, and passes blocks of samples to MeterWindows, which cuts them into polls. It counts from
// the start of the file and does not seek when the first frame is 0, so it expects a handle that
// has not been read from yet.
struct SoundLevels::File {
  SNDFILE* handle = nullptr;
  SF_INFO info{};
  ~File() {
    if (handle) sf_close(handle);
  }
};

namespace {

// The library's text for why a file does not open, as the end of our own sentence.
std::string libraryReason() {
  std::string_view text = sf_strerror(nullptr);
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.remove_suffix(1);
  return std::string(text);
}

}  // namespace

SoundLevels::SoundLevels(const std::string& path) : file_(std::make_unique<File>()), path_(path) {
  // Opened here rather than by the library, so that a missing file gets our own message.
  const int fd = path == "-" ? ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)
                             : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    throw std::runtime_error("cannot read the sound file " + name() + ": " + std::strerror(errno) +
                             ".");
  struct stat st {};
  // Opening a folder for reading succeeds, so it has to be recognised here. The descriptor still
  // belongs to this function and is closed by hand.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    throw std::runtime_error("cannot read the sound file " + name() +
                             ": it is a folder, not a file.");
  }
  // SF_TRUE hands the descriptor to the library, which closes it with the handle. For "-" that is
  // the duplicate made above, so standard input itself stays open.
  file_->handle = sf_open_fd(fd, SFM_READ, &file_->info, SF_TRUE);
  if (!file_->handle)  // the library has closed the descriptor
    throw std::runtime_error("cannot read the sound file " + name() + ": " + libraryReason() + ".");
  // readings() divides by the rate and sizes its block by the channels.
  if (file_->info.samplerate <= 0 || file_->info.channels <= 0)
    throw std::runtime_error("the sound file " + name() + " has no samples to play.");
}

// Defined here because deleting a File needs its complete type, which the header does not have.
SoundLevels::~SoundLevels() = default;

std::string SoundLevels::name() const {
  return path_ == "-" ? "standard input" : "\"" + path_ + "\"";
}

SoundLevels::Stretch SoundLevels::readings(std::int64_t fromMs, std::int64_t lengthMs) {
  const std::int64_t rate = file_->info.samplerate;
  const int channels = file_->info.channels;
  const std::int64_t first = fromMs * rate / 1000;
  const std::int64_t end =
      std::min<std::int64_t>((fromMs + lengthMs) * rate / 1000, file_->info.frames);
  constexpr std::int64_t kBlockFrames = 4096;
  std::vector<float> block(std::size_t(kBlockFrames) * std::size_t(channels));
  // A pipe cannot seek: the samples before the stretch are read and passed over.
  std::int64_t at = 0;
  if (first > 0 && (!file_->info.seekable || sf_seek(file_->handle, first, SEEK_SET) < 0)) {
    while (at < first) {
      const sf_count_t n =
          sf_readf_float(file_->handle, block.data(), std::min(kBlockFrames, first - at));
      // The sound ended before the stretch began: no readings and a length of 0.
      if (n <= 0) return {};
      at += n;
    }
  }
  // After a seek, at is still 0; the loop above already leaves it at first.
  at = first;

  Stretch out;
  MeterWindows windows(rate);
  bool ended = false;
  while (at < end) {
    const sf_count_t got =
        sf_readf_float(file_->handle, block.data(), std::min(kBlockFrames, end - at));
    if (got <= 0) {  // the samples end here, whatever the header said
      ended = true;
      break;
    }
    windows.add(
        block.data(), got, channels, [](float s) { return s; }, out.readings);
    at += got;
  }
  if (std::optional<std::int32_t> last = windows.finish()) out.readings.push_back(*last);
  const std::int64_t frames = file_->info.frames;
  // A short read is measured by the frames that really came. Otherwise the header decides, and a
  // start past the end gives a negative length: 10 s of sound from 12000 ms gives -2000. A frame
  // count too large to multiply by 1000 leaves the asked length as it is.
  if (ended || at < end)
    out.lengthMs = (at - first) * 1000 / rate;
  else if (frames < std::numeric_limits<std::int64_t>::max() / 1000)
    out.lengthMs = std::min(lengthMs, frames * 1000 / rate - fromMs);
  else
    out.lengthMs = lengthMs;
  return out;
}
