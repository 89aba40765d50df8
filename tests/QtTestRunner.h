// SPDX-License-Identifier: MIT
// The main of the Qt test programs: a QApplication on the offscreen platform, with a private
// runtime folder and a private registry in which one component library is registered.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/host/ComponentLoader.h"
#include "platform/host/Registry.h"

inline int runQtTests(int argc, char** argv, const char* program, const char* library) {
  std::string folder = std::filesystem::temp_directory_path().string() + "/" + program + "-XXXXXX";
  if (!mkdtemp(folder.data())) {
    std::perror(program);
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
    if (host::ComponentLibrary::open(library)->registerServer() == host::S_OK)
      result = RUN_ALL_TESTS();
    else
      std::fprintf(stderr, "%s: %s could not be registered\n", program, library);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", program, e.what());
  }
  host::Registry::setPath("");
  std::filesystem::remove_all(folder);
  return result;
}
