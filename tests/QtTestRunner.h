// SPDX-License-Identifier: MIT
// The main of the Qt test programs: a QApplication on the offscreen platform, in a private
// environment, with a private registry in which one component library is registered.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/host/ComponentLoader.h"
#include "platform/host/Registry.h"
#include "tests/PrivateEnvironment.h"

// prepare, when given, sets up what the program needs beyond that, in the private folder.
inline int runQtTests(int argc, char** argv, const char* program, const char* library,
                      const std::function<void(const std::string& folder)>& prepare = {}) {
  const PrivateEnvironment environment(program);
  if (!environment.ok()) {
    std::perror(program);
    return 1;
  }
  const std::string& folder = environment.folder();
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (prepare) prepare(folder);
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
  return result;
}
