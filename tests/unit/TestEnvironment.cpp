// SPDX-License-Identifier: MIT
// The unit tests run with a private runtime folder and Qt's offscreen platform, whatever the
// calling environment has: they never touch the user's session.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct PrivateEnvironment {
  PrivateEnvironment() {
    std::string folder =
        std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/visu-tests-XXXXXX";
    if (mkdtemp(folder.data())) {
      setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
      folder_ = folder;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  ~PrivateEnvironment() {
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }
  std::string folder_;
};

const PrivateEnvironment environment;

}  // namespace
