// SPDX-License-Identifier: MIT
// The unit tests run in a private environment and on Qt's offscreen platform, whatever the
// calling environment has: they never touch the user's session.
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>

#include "tests/PrivateEnvironment.h"

namespace {

struct UnitTestEnvironment {
  UnitTestEnvironment() {
    if (!environment.ok()) {  // never run in the caller's session instead
      std::perror("visu_unit_tests");
      std::exit(1);
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  PrivateEnvironment environment{"visu-tests"};
};

const UnitTestEnvironment environment;

}  // namespace
