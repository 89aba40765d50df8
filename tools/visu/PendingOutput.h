// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

// An output file or folder that appears under its name only when complete: it is written
// under a temporary name beside it and renamed at commit(). Until then the destructor
// removes the temporary, so an error or an interruption leaves nothing half-written and an
// older output of the same name as it was.
class PendingOutput {
 public:
  enum class Kind { File, Folder };

  // Creates the temporary (mode 0600 until commit; a file is opened for writing). Throws
  // std::runtime_error naming the path and the cause when it cannot.
  PendingOutput(std::string path, Kind kind);
  ~PendingOutput();
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;

  const std::string& temporaryPath() const { return temporary_; }
  // The open file's descriptor, handed over: the caller closes it. -1 for a folder.
  int releaseFd();
  // Gives the output its name, and the permissions of the file or folder it replaces, or the
  // usual ones for a new one (0666, or 0777 for a folder, less the umask). A folder replaces
  // only a missing or empty folder.
  void commit();

 private:
  std::string path_, temporary_;
  Kind kind_;
  int fd_ = -1;
  bool committed_ = false;
};

// Throws a UsageError when the output `path` (given with `option`) is, or leads through a link
// to, the input `input` (described as `role`, such as "the sound file"), so that writing the
// output never replaces what is being read. "-" as input is standard input.
void refuseOutputOntoInput(std::string_view option, const std::string& path, std::string_view role,
                           const std::string& input);
