// SPDX-License-Identifier: MIT
// The typed widget's tests run on the offscreen platform in a private environment, with a
// sound server address that leads nowhere, so the widgets' level sources find no server at all
// unless a test starts its own.
#include <stdlib.h>

#include <string>

#include "tests/QtTestRunner.h"

int main(int argc, char** argv) {
  return runQtTests(argc, argv, "visu_widget_tests", VISU_LIBRARY_PATH,
                    [](const std::string& folder) {
                      // A socket nobody listens on: opening the mixer fails at once.
                      setenv("PULSE_SERVER", ("unix:" + folder + "/no-server").c_str(), 1);
                      unsetenv("VISU_SINK");
                      unsetenv("VISU_SOURCE");
                      setenv("QML_IMPORT_PATH", VISU_QML_IMPORT_PATH, 1);
                    });
}
