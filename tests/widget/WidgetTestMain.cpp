// SPDX-License-Identifier: MIT
// The typed widget's tests run on the offscreen platform in a folder of their own: HOME, the
// XDG folders and the sound server's address all point into it, so the widgets' level sources
// find no server at all unless a test starts its own.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/QtTestRunner.h"

int main(int argc, char** argv) {
  std::string home = std::filesystem::temp_directory_path().string() + "/visu-widget-XXXXXX";
  if (!mkdtemp(home.data())) {
    std::perror("visu_widget_tests");
    return 1;
  }
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
    const std::string folder = home + "/" + name;
    std::filesystem::create_directories(folder);
    setenv(name, folder.c_str(), 1);
  }
  setenv("HOME", home.c_str(), 1);
  setenv("PULSE_COOKIE", (home + "/cookie").c_str(), 1);
  // A socket nobody listens on: opening the mixer fails at once.
  setenv("PULSE_SERVER", ("unix:" + home + "/no-server").c_str(), 1);
  unsetenv("VISU_SINK");
  setenv("QML_IMPORT_PATH", VISU_QML_IMPORT_PATH, 1);
  const int status = runQtTests(argc, argv, "visu_widget_tests", VISU_LIBRARY_PATH);
  std::filesystem::remove_all(home);
  return status;
}
