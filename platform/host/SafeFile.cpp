// SPDX-License-Identifier: MIT
#include "platform/host/SafeFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>

namespace host {
namespace {

namespace fs = std::filesystem;

// Does file work directly on system calls, turning their error numbers into exceptions. Replacing
// a file resolves its links, fills a temporary neighbour, flushes it and renames it into place, so
// each step must succeed before the next one runs. Descriptors close themselves when an exception
// leaves a function, except the temporary file's, which is closed by hand because its close result
// matters. The lock is independent of the replacement: callers that read, change and rewrite a
// file must hold it around all three.
[[noreturn]] void fail(int error) {
  throw std::system_error(error, std::generic_category());
}

// Owns the descriptor; a copy would close it a second time. A negative value, from a failed open,
// is left alone.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

fs::path folderOf(const fs::path& file) {
  return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

// Unique among writers of several processes at once; O_EXCL settles the rare collision.
std::string temporaryName(const fs::path& target) {
  thread_local std::mt19937_64 random{std::random_device{}()};
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string suffix;
  auto r = random();
  // Twelve hexadecimal digits, taken four bits at a time from the low end of the random number.
  for (int i = 0; i < 12; ++i, r >>= 4) suffix += kDigits[r & 15];
  return "." + target.filename().string() + ".tmp-" + suffix;
}

}  // namespace

int writeAll(int fd, std::string_view data) {
  for (std::size_t done = 0; done < data.size();) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A write may take only part of the data; the next round goes on from there.
    done += std::size_t(n);
  }
  return 0;
}

fs::path followLinks(const fs::path& path) {
  fs::path current = path;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    // A path whose status cannot be read counts as no link, which lets a file that does not exist
    // yet be the result.
    if (!fs::is_symlink(fs::symlink_status(current, ec))) return current;
    const fs::path next = fs::read_symlink(current, ec);
    if (ec) fail(ec.value());
    // For example, /a/link pointing to ../b/f becomes /a/../b/f, whatever the working directory
    // is.
    current = next.is_absolute() ? next : folderOf(current) / next;
  }
  fail(ELOOP);
}

std::optional<std::string> readFileAtMost(const fs::path& path, std::size_t maxBytes) {
  const Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) fail(errno);
  struct stat st {};
  if (::fstat(file.fd, &st) == 0) {
    if (S_ISDIR(st.st_mode)) fail(EISDIR);
    // The size is only a shortcut: some files report none, so the reading below still counts.
    if (S_ISREG(st.st_mode) && static_cast<unsigned long long>(st.st_size) > maxBytes)
      return std::nullopt;
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(file.fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    // Only the end of the file yields the text, so a file of exactly maxBytes bytes is still
    // returned.
    if (n == 0) return text;
    text.append(buffer, std::size_t(n));
    if (text.size() > maxBytes) return std::nullopt;
  }
}

void replaceFile(const fs::path& path, std::string_view contents) {
  const fs::path target = followLinks(path);
  const fs::path folder = folderOf(target);

  // A device or a pipe is written into: renaming a file over it would replace it (/dev/null).
  struct stat existing {};
  if (::stat(target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
    if (S_ISDIR(existing.st_mode)) fail(EISDIR);
    const Descriptor out{::open(target.c_str(), O_WRONLY | O_CLOEXEC)};
    if (out.fd < 0) fail(errno);
    if (const int error = writeAll(out.fd, contents)) fail(error);
    return;
  }

  fs::path temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    // In the target's own folder, because a rename cannot cross file systems.
    temporary = folder / temporaryName(target);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) fail(errno);
  }
  if (fd < 0) fail(EEXIST);

  int error = 0;
  struct stat old {};
  // The creation mode is cut by the umask, so the old permissions are set explicitly, before any
  // contents are written.
  if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode))
    if (::fchmod(fd, old.st_mode & 07777) != 0) error = errno;
  if (error == 0) error = writeAll(fd, contents);
  // Flushed before the rename; otherwise a crash could leave the final name on a file whose data
  // never reached the disk.
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  // Closing can report a late write error, but an earlier error is the one kept.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    fail(error);
  }
  // The new contents are in place; a folder that cannot be flushed changes nothing for readers.
  const Descriptor dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (dir.fd >= 0) ::fsync(dir.fd);
}

// Waits until the lock is free. Close-on-exec keeps a started program from inheriting the
// descriptor and holding the lock on.
FileLock::FileLock(const fs::path& lockFile)
    : fd_(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666)) {
  if (fd_ < 0) fail(errno);
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    // Saved first, since close may overwrite errno.
    const int error = errno;
    ::close(fd_);
    fail(error);
  }
}

// Closing releases the lock. The file stays: if it were deleted, a waiting program and a newcomer
// could lock two different files.
FileLock::~FileLock() {
  ::close(fd_);
}

}  // namespace host
