// SPDX-License-Identifier: MIT
// The unit tests run in a private environment and on Qt's offscreen platform, whatever the
// calling environment has: they never touch the user's session.
#include <stdlib.h>

#include "tests/PrivateEnvironment.h"

namespace {

struct UnitTestEnvironment {
  UnitTestEnvironment() { setenv("QT_QPA_PLATFORM", "offscreen", 1); }
  PrivateEnvironment environment{"visu-tests"};
};

const UnitTestEnvironment environment;

}  // namespace
