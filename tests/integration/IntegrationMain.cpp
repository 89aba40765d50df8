// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The client library in this process keeps a cookie and reads its configuration under HOME
  // and the XDG folders: those of this run, so the tests leave the user's home alone. No
  // server is found by default either; every test names its own. Set before any thread runs.
  std::string folder = (std::filesystem::temp_directory_path() / "visu-client-XXXXXX").string();
  if (!mkdtemp(folder.data())) return 1;
  const std::pair<const char*, const char*> own[] = {{"HOME", "/home"},
                                                     {"XDG_CONFIG_HOME", "/config"},
                                                     {"XDG_STATE_HOME", "/state"},
                                                     {"XDG_CACHE_HOME", "/cache"},
                                                     {"XDG_RUNTIME_DIR", "/runtime"}};
  for (const auto& [name, sub] : own) {
    std::filesystem::create_directory(folder + sub);
    setenv(name, (folder + sub).c_str(), 1);
  }
  std::filesystem::permissions(folder + "/runtime", std::filesystem::perms::owner_all);
  for (const char* name : {"PULSE_SERVER", "PULSE_COOKIE", "PULSE_CLIENTCONFIG",
                           "DBUS_SESSION_BUS_ADDRESS", "PIPEWIRE_REMOTE", "PIPEWIRE_RUNTIME_DIR"})
    unsetenv(name);
  const int status = RUN_ALL_TESTS();
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return status;
}
