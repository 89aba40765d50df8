// SPDX-License-Identifier: MIT
// A test program's own session: HOME and the XDG folders point into a fresh private folder,
// and the variables that would lead a client to the user's sound server or session bus are
// cleared, so whatever the calling environment has, no test reaches the user's home, server or
// bus unless it names one it started itself. Made before any thread runs; the folder goes with
// it.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

class PrivateEnvironment {
 public:
  explicit PrivateEnvironment(const char* program) {
    std::error_code ec;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    if (ec) return;
    std::string folder = (temp / (std::string(program) + "-XXXXXX")).string();
    if (!mkdtemp(folder.data())) return;  // private (0700), as a runtime folder must be
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
      if (!std::filesystem::create_directory(folder + "/" + name, ec)) {
        std::filesystem::remove_all(folder, ec);
        return;
      }
    folder_ = folder;
    setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
      setenv(name, (folder_ + "/" + name).c_str(), 1);
    for (const char* name : {"PULSE_SERVER", "PULSE_COOKIE", "PULSE_CLIENTCONFIG",
                             "DBUS_SESSION_BUS_ADDRESS", "PIPEWIRE_REMOTE", "PIPEWIRE_RUNTIME_DIR"})
      unsetenv(name);
  }
  ~PrivateEnvironment() {
    std::error_code ec;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
  }
  PrivateEnvironment(const PrivateEnvironment&) = delete;
  PrivateEnvironment& operator=(const PrivateEnvironment&) = delete;

  bool ok() const { return !folder_.empty(); }
  // The private folder, which is also XDG_RUNTIME_DIR.
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
};
