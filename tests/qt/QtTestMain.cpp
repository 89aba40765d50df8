// SPDX-License-Identifier: MIT
// The Qt host tests run in a QApplication on the offscreen platform, with a private runtime
// folder and a private registry in which this build's component library is registered.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/host/ComponentLoader.h"
#include "platform/host/Registry.h"

int main(int argc, char** argv) {
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp ? tmp : "/tmp") + "/visu-qt-tests-XXXXXX";
  if (!mkdtemp(folder.data())) {
    std::perror("visu_qt_tests: cannot make a private folder");
    return 1;
  }
  // mkdtemp makes the folder private (0700), as Qt wants a runtime folder to be.
  setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);

  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);

  host::Registry::setPath(folder + "/registry");
  int result = 1;
  try {
    if (host::ComponentLibrary::open(VISU_LIBRARY_PATH)->registerServer() == host::S_OK)
      result = RUN_ALL_TESTS();
    else
      std::fprintf(stderr, "visu_qt_tests: %s could not be registered\n", VISU_LIBRARY_PATH);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "visu_qt_tests: %s\n", e.what());
  }
  host::Registry::setPath("");
  std::filesystem::remove_all(folder);
  return result;
}
