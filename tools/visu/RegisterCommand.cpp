// SPDX-License-Identifier: MIT
// visu register / visu unregister: record a component library in the registry, or remove it.
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/host/ComponentLoader.h"
#include "tools/visu/Commands.h"
#include "tools/visu/Help.h"

namespace {

// An installed visu registers the library installed with it (bin/../lib); one in the build tree
// the library it was built with.
std::string defaultLibrary() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const std::filesystem::path installed = self.parent_path() / VISU_INSTALLED_LIBRARY;
    if (std::filesystem::exists(installed, ec)) return installed.lexically_normal().string();
  }
  return VISU_LIBRARY_PATH;
}

int registration(std::span<const std::string_view> args, bool registering) {
  const char* command = registering ? "register" : "unregister";
  if (!args.empty() && looksLikeOption(args[0])) {
    std::fputs(unknownOption(command, args[0]).c_str(), stderr);
    return 2;
  }
  if (args.size() > 1) {
    std::fprintf(stderr, "visu %s: give at most one library.\n", command);
    return 2;
  }
  std::error_code ec;
  const std::string given = args.empty() ? defaultLibrary() : std::string(args[0]);
  // The registry keeps an absolute path, so hosts started elsewhere find the library.
  const std::string path = std::filesystem::absolute(given, ec).lexically_normal().string();
  try {
    auto library = host::ComponentLibrary::open(path);
    const host::HRESULT hr = registering ? library->registerServer() : library->unregisterServer();
    if (hr != host::S_OK) {
      std::fprintf(stderr, "visu %s: %s could not update the registry %s.\n", command, path.c_str(),
                   host::Registry::path().c_str());
      return 1;
    }
  } catch (const host::ComponentError& e) {
    std::fprintf(stderr, "visu %s: %s\n", command, e.what());
    return 1;
  }
  std::printf("%s %s in %s\n", registering ? "Registered" : "Unregistered", path.c_str(),
              host::Registry::path().c_str());
  return 0;
}

}  // namespace

int registerCommand(std::span<const std::string_view> args) {
  return registration(args, true);
}
int unregisterCommand(std::span<const std::string_view> args) {
  return registration(args, false);
}
