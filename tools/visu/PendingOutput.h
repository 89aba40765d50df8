// SPDX-License-Identifier: MIT
#pragma once

#include <string>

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
  // Gives the output the usual permissions (0666, or 0777 for a folder, less the umask) and
  // its name. A folder replaces only a missing or empty folder.
  void commit();

 private:
  std::string path_, temporary_;
  Kind kind_;
  int fd_ = -1;
  bool committed_ = false;
};
