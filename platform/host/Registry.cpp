// SPDX-License-Identifier: MIT
#include "platform/host/Registry.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>

#include "platform/host/SafeFile.h"
#include "platform/host/TextTrim.h"

namespace host {
namespace {

// Keeps component entries in a text file and lets several programs change it without losing each
// other's work. Loading parses the file into entries in file order; set and remove change those
// entries at once and also log the change. Saving reads the file afresh under a lock, replays the
// log on it and writes the result back, so the log, not the in-memory list, decides what reaches
// the disk. The path override is shared by the whole process and guarded by its own mutex.
struct Override {
  std::mutex lock;
  std::string path;
};

Override& override() {
  static Override o;
  return o;
}

namespace fs = std::filesystem;

// The line ends of a file edited on another system carry a carriage return.
constexpr std::string_view kBlanksAndReturn = " \t\r";

std::string trimmedText(std::string_view s) {
  return std::string(trimmed(s, kBlanksAndReturn));
}

}  // namespace

std::string RegistryEntry::value(std::string_view name) const {
  for (const auto& [n, v] : values)
    if (n == name) return v;
  return "";
}

std::string Registry::defaultPath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  if (config && *config) {
    base = config;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home && *home ? home : ".") + "/.config";
  }
  return base + "/visualization/registry";
}

// An empty path lifts the override, since path() then falls through to the environment variable
// and the default.
void Registry::setPath(std::string path) {
  std::lock_guard guard(override().lock);
  override().path = std::move(path);
}

std::string Registry::path() {
  {
    std::lock_guard guard(override().lock);
    if (!override().path.empty()) return override().path;
  }
  const char* env = std::getenv("VISUALIZATION_REGISTRY");
  return env && *env ? std::string(env) : defaultPath();
}

Registry Registry::load() {
  return load(path());
}

Registry Registry::load(const std::string& file) {
  Registry r;
  // Set before reading, so that a registry whose file does not exist yet still knows where save()
  // must create it.
  r.file_ = file;
  std::optional<std::string> contents;
  try {
    contents = readFileAtMost(file, kMaxFileBytes);
  } catch (const std::system_error& e) {
    if (e.code().value() == ENOENT) return r;
    throw RegistryError("The component registry " + file + " cannot be read (" +
                        e.code().message() + "); check its permissions.");
  }
  if (!contents)
    throw RegistryError("The component registry " + file + " is larger than " +
                        std::to_string(kMaxFileBytes >> 20) +
                        " MiB, the most a registry holds; remove the file and register the "
                        "libraries again.");
  std::string_view text = *contents;
  // The number advances in the loop header, so skipped blank and comment lines count too and the
  // error names the line an editor shows.
  for (int number = 1; !text.empty(); ++number) {
    const std::size_t end = text.find('\n');
    const std::string_view line = trimmed(text.substr(0, end), kBlanksAndReturn);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      r.entries_.push_back({std::string(line.substr(1, line.size() - 2)), {}});
      continue;
    }
    // The first '=' splits the line, so a value may hold more of them: " path = a=b" gives the
    // name "path" and the value "a=b". A value line before any "[key]" line has no entry to join
    // and counts as damage.
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos || r.entries_.empty())
      throw RegistryError("The component registry " + file + " is damaged at line " +
                          std::to_string(number) +
                          "; remove the file and register the libraries again.");
    r.entries_.back().values.emplace_back(trimmedText(line.substr(0, eq)),
                                          trimmedText(line.substr(eq + 1)));
  }
  return r;
}

void Registry::save() {
  // Links are resolved first so that programs reaching the file through different links use the
  // same folder and thus the same lock file.
  const fs::path target = [&] {
    try {
      return followLinks(file_);
    } catch (const std::system_error& e) {
      throw RegistryError("The component registry " + file_ + " cannot be written (" +
                          e.code().message() + ").");
    }
  }();
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  auto failWrite = [&](const std::error_code& error) {
    throw RegistryError("The component registry " + file_ + " cannot be written (" +
                        error.message() + "); check that " + folder.string() +
                        " may be written to.");
  };
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) failWrite(ec);

  std::string text;
  try {
    const FileLock lock(folder / ("." + target.filename().string() + ".lock"));
    // Must happen under the lock: a copy read earlier could lack an entry that another program has
    // just saved. A RegistryError from here passes the handler below unchanged.
    Registry now = load(file_);
    for (const Change& change : changes_) now.apply(change);
    text = "# Components registered for Visualization hosts, written by the libraries.\n";
    for (const RegistryEntry& e : now.entries_) {
      text += '[' + e.key + "]\n";
      for (const auto& [n, v] : e.values) text += n + '=' + v + '\n';
    }
    replaceFile(target, text);
    // Reached only once the file is replaced; after a failed save the log is intact and save() can
    // be called again.
    entries_ = std::move(now.entries_);
    changes_.clear();
  } catch (const std::system_error& e) {
    failWrite(e.code());
  }
}

// The pointer leads into entries_, so set, remove and save may leave it dangling. With duplicate
// keys in the file the first entry wins.
const RegistryEntry* Registry::find(std::string_view key) const {
  for (const RegistryEntry& e : entries_)
    if (e.key == key) return &e;
  return nullptr;
}

void Registry::set(RegistryEntry entry) {
  changes_.push_back({false, entry});
  apply(changes_.back());
}

// Logged even when no such key is loaded, so that save() also removes an entry another program
// added since.
void Registry::remove(std::string_view key) {
  changes_.push_back({true, {std::string(key), {}}});
  apply(changes_.back());
}

void Registry::apply(const Change& change) {
  if (change.removal) {
    std::erase_if(entries_, [&](const RegistryEntry& e) { return e.key == change.entry.key; });
    return;
  }
  const RegistryEntry& entry = change.entry;
  for (RegistryEntry& e : entries_) {
    if (e.key == entry.key) {
      // The new entry replaces the old one whole, keeping its position; values it does not name
      // are gone.
      e = entry;
      return;
    }
  }
  entries_.push_back(entry);
}

}  // namespace host
