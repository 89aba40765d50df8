// SPDX-License-Identifier: MIT
#pragma once

// Reading and replacing small files so that a reader sees either the old or the new contents,
// never a mix, never nothing. Failures throw std::system_error whose code is the system's error
// (code().message() is its text); the caller names the file in its own message.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace host {

// The path with every symbolic link in its last component followed, a relative link read from
// the link's folder, so that replacing the file replaces what the link points to and keeps the
// link. A path that is no link, or whose target does not exist yet, ends there. ELOOP after 40
// links.
std::filesystem::path followLinks(const std::filesystem::path& path);

// Writes all of data to the descriptor, through interruptions; 0, or the system's error (errno
// is left set to it) when the descriptor refuses.
int writeAll(int fd, std::string_view data);

// The file's contents, or nothing when it holds more than maxBytes bytes. It reads at most
// maxBytes + 1 bytes, so a huge or endless file costs no memory. A folder fails with EISDIR.
std::optional<std::string> readFileAtMost(const std::filesystem::path& path, std::size_t maxBytes);

// Gives the file (through its links) the contents: they are written to a new file of a unique
// name in the same folder, created without following a link planted there, flushed to disk and
// renamed over the old file; then the folder is flushed so the rename survives a power cut. A
// file that existed keeps its permissions. On failure the old file is as it was and the new one
// is removed. What is no regular file (a device such as /dev/null, a FIFO) is written into
// instead, never replaced; a folder fails with EISDIR.
void replaceFile(const std::filesystem::path& path, std::string_view contents);

// An exclusive lock between processes (flock) on the given lock file, created when needed and
// never removed, held until destruction. A planted link in its place is refused (ELOOP).
class FileLock {
 public:
  explicit FileLock(const std::filesystem::path& lockFile);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_;
};

}  // namespace host
