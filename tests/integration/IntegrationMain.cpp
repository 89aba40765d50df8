// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "tests/PrivateEnvironment.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The client library in this process keeps a cookie and reads its configuration under HOME
  // and the XDG folders: those of this run. No server is found by default either; every test
  // names its own.
  const PrivateEnvironment environment("visu-client");
  if (!environment.ok()) return 1;
  return RUN_ALL_TESTS();
}
