// SPDX-License-Identifier: MIT
#include "tools/visu/PendingOutput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "tools/visu/Arguments.h"

namespace {

// The umask can only be read by setting it, so it is set to 0 and put back at once. It belongs to
// the whole process, not to one thread. With a umask of 022, 0666 becomes 0644.
mode_t withoutUmask(mode_t mode) {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mode & ~mask;
}

// The file a path names, through its links; "-" is standard input.
std::optional<std::pair<dev_t, ino_t>> identity(const std::string& path) {
  struct stat st {};
  // Asking the descriptor lets a file redirected to standard input be recognised too.
  const int status = path == "-" ? ::fstat(STDIN_FILENO, &st) : ::stat(path.c_str(), &st);
  if (status != 0) return std::nullopt;
  return std::pair(st.st_dev, st.st_ino);
}

}  // namespace

void refuseOutputOntoInput(std::string_view option, const std::string& path, std::string_view role,
                           const std::string& input) {
  if (path == "-") return;
  const auto output = identity(path);
  // An output that does not exist yet has no identity and cannot overwrite anything; an input that
  // cannot be examined never equals an existing output.
  if (!output || output != identity(input)) return;
  throw UsageError(std::string(option) + " " + inQuotes(path) + " is " + std::string(role) + " " +
                   inQuotes(input) + (path == input ? "" : " (the same file under another name)") +
                   "; give another name, so that it is not overwritten.");
}

PendingOutput::PendingOutput(std::string path, Kind kind) : path_(std::move(path)), kind_(kind) {
  while (path_.size() > 1 && path_.back() == '/') path_.pop_back();
  // A link stays a link: the output replaces what it points to.
  std::error_code linkError;
  // Renaming onto the link itself would replace the link, so the path is resolved first; the weak
  // form also accepts a target that does not exist yet.
  if (std::filesystem::is_symlink(path_, linkError))
    path_ = std::filesystem::weakly_canonical(path_, linkError).string();
  const std::filesystem::path target(path_);
  const std::filesystem::path folder =
      target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  // The temporary sits in the target's own folder because rename cannot cross file systems. For
  // out.wav the pattern is .out.wav.XXXXXX.
  std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  // mkostemp and mkdtemp write the chosen name over the X's, so they need a writable buffer ending
  // in a null.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (kind == Kind::File) {
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0)
      throw std::runtime_error("cannot create a file in " + inQuotes(folder.string()) + ": " +
                               std::strerror(errno) + ".");
  } else {
    std::error_code ec;
    // Checked here so that a full folder is refused before any frames are made; rename in commit()
    // checks again.
    if (std::filesystem::is_directory(target, ec) && !std::filesystem::is_empty(target, ec))
      throw std::runtime_error("the folder " + inQuotes(path_) +
                               " is not empty; give a new or empty folder for the frames.");
    if (!::mkdtemp(name.data()))
      throw std::runtime_error("cannot create a folder in " + inQuotes(folder.string()) + ": " +
                               std::strerror(errno) + ".");
  }
  temporary_ = name.data();
}

PendingOutput::~PendingOutput() {
  if (fd_ >= 0) ::close(fd_);
  if (committed_) return;
  // The error code form keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(temporary_, ec);
}

int PendingOutput::releaseFd() {
  const int fd = fd_;
  // Forgetting the descriptor keeps the destructor from closing it a second time.
  fd_ = -1;
  return fd;
}

void PendingOutput::commit() {
  // What it replaces keeps its permissions: a private file stays private.
  struct stat old {};
  const bool replaces = ::stat(path_.c_str(), &old) == 0 &&
                        (kind_ == Kind::File ? S_ISREG(old.st_mode) : S_ISDIR(old.st_mode));
  // The mask drops the file type bits from st_mode and keeps the permissions with the set-id and
  // sticky bits.
  const mode_t mode =
      replaces ? old.st_mode & 07777 : withoutUmask(kind_ == Kind::File ? 0666 : 0777);
  // Permissions are set before the rename, so the output never appears under its name with the
  // temporary's. If chmod fails, rename is not tried.
  if (::chmod(temporary_.c_str(), mode) != 0 || ::rename(temporary_.c_str(), path_.c_str()) != 0) {
    // Saved first, since building the message may change errno.
    const int error = errno;
    if (kind_ == Kind::Folder && (error == ENOTEMPTY || error == EEXIST))
      throw std::runtime_error("the folder " + inQuotes(path_) +
                               " is not empty; give a new or empty folder for the frames.");
    throw std::runtime_error("cannot write " + inQuotes(path_) + ": " + std::strerror(error) + ".");
  }
  // Reached only after the rename; after a throw the flag stays false and the destructor removes
  // the temporary.
  committed_ = true;
}
