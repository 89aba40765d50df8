// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The client library keeps an authentication cookie under HOME; this process's goes into a
  // folder of the run, so the tests leave the user's home alone. Set before any thread runs.
  std::string folder = (std::filesystem::temp_directory_path() / "visu-client-XXXXXX").string();
  if (mkdtemp(folder.data())) setenv("PULSE_COOKIE", (folder + "/cookie").c_str(), 1);
  const int status = RUN_ALL_TESTS();
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return status;
}
