// SPDX-License-Identifier: MIT
#include "platform/host/Registry.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

namespace host {
namespace {

struct Override {
  std::mutex lock;
  std::string path;
};

Override& override() {
  static Override o;
  return o;
}

std::string trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return std::string(s);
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
  r.file_ = file;
  std::ifstream in(file);
  if (!in) {
    if (std::filesystem::exists(file))
      throw RegistryError("The component registry " + file +
                          " cannot be read; check its permissions.");
    return r;
  }
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    std::string text = trimmed(line);
    if (text.empty() || text.front() == '#') continue;
    if (text.front() == '[' && text.back() == ']') {
      r.entries_.push_back({text.substr(1, text.size() - 2), {}});
      continue;
    }
    std::size_t eq = text.find('=');
    if (eq == std::string::npos || r.entries_.empty())
      throw RegistryError("The component registry " + file + " is damaged at line " +
                          std::to_string(number) +
                          "; remove the file and register the libraries again.");
    r.entries_.back().values.emplace_back(trimmed(text.substr(0, eq)),
                                          trimmed(text.substr(eq + 1)));
  }
  return r;
}

void Registry::save() const {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path target(file_);
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
  std::ostringstream text;
  text << "# Components registered for Visualization hosts, written by the libraries.\n";
  for (const RegistryEntry& e : entries_) {
    text << '[' << e.key << "]\n";
    for (const auto& [n, v] : e.values) text << n << '=' << v << '\n';
  }
  const std::string temporary = file_ + ".new";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << text.str();
    if (!out.flush())
      throw RegistryError("The component registry " + file_ + " cannot be written; check that " +
                          target.parent_path().string() + " is writable.");
  }
  fs::rename(temporary, target, ec);
  if (ec)
    throw RegistryError("The component registry " + file_ + " cannot be replaced: " + ec.message() +
                        ".");
}

const RegistryEntry* Registry::find(std::string_view key) const {
  for (const RegistryEntry& e : entries_)
    if (e.key == key) return &e;
  return nullptr;
}

void Registry::set(RegistryEntry entry) {
  for (RegistryEntry& e : entries_) {
    if (e.key == entry.key) {
      e = std::move(entry);
      return;
    }
  }
  entries_.push_back(std::move(entry));
}

void Registry::remove(std::string_view key) {
  std::erase_if(entries_, [&](const RegistryEntry& e) { return e.key == key; });
}

}  // namespace host
