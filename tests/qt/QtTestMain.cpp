// SPDX-License-Identifier: MIT
// The Qt host tests run in a QApplication on the offscreen platform, with a private runtime
// folder and a private registry in which this build's component library is registered.
#include "tests/QtTestRunner.h"

int main(int argc, char** argv) {
  return runQtTests(argc, argv, "visu_qt_tests", VISU_LIBRARY_PATH);
}
