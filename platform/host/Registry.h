// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace host {

// The registry could not be read or written; the message names the file.
class RegistryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  ~RegistryError() override;  // in Errors.cpp
};

// One registered item: a programmatic identifier or class identifier, with named values.
struct RegistryEntry {
  std::string key;
  std::vector<std::pair<std::string, std::string>> values;
  // The value of that name, or "" when there is none.
  std::string value(std::string_view name) const;
};

// Where component libraries record their classes and hosts look them up: a small text file,
// one "[key]" line per entry followed by "name=value" lines. By default it lives in
// $XDG_CONFIG_HOME/visualization/registry (~/.config when XDG_CONFIG_HOME is unset); a host can
// point the whole process elsewhere with setPath, or with the environment variable
// VISUALIZATION_REGISTRY, so tests and demos keep a private registry.
class Registry {
 public:
  // The most a registry file may hold: a few libraries take a few KiB, so more is not one, and
  // reading stops there rather than fill memory from a device or an endless file.
  static constexpr std::size_t kMaxFileBytes = 1u << 20;

  static std::string defaultPath();
  static void setPath(std::string path);
  static std::string path();

  // Reads the file at path(); a file that does not exist is an empty registry. A file larger
  // than kMaxFileBytes is a RegistryError.
  static Registry load();
  static Registry load(const std::string& file);
  // Applies the changes made by set and remove since load to the registry as the file holds it
  // now, under a lock that every saving program takes, so what other programs saved in between
  // is kept; then this object holds the merged entries. The file is replaced whole through a
  // temporary file (see SafeFile.h): a reader sees the old or the new registry, never part of
  // one. Creates the folder when needed; a link keeps pointing at the replaced file. Throws
  // RegistryError naming the file and the system's reason.
  void save();

  const RegistryEntry* find(std::string_view key) const;
  void set(RegistryEntry entry);
  void remove(std::string_view key);
  const std::vector<RegistryEntry>& entries() const { return entries_; }
  const std::string& file() const { return file_; }

 private:
  struct Change {
    bool removal;
    RegistryEntry entry;  // for a removal only its key
  };
  void apply(const Change& change);

  std::string file_;
  std::vector<RegistryEntry> entries_;
  std::vector<Change> changes_;
};

}  // namespace host
