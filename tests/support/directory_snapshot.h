#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "support/temp_dir.h"

namespace vuvudava::testing {

// One entry of a directory tree as a job could change it.
struct EntryState {
  std::string kind;  // "file", "directory", "link" or "other"
  std::uintmax_t size = 0;
  Bytes content;              // of a file; the target of a link
  std::int64_t modified = 0;  // nanoseconds since the epoch
  friend bool operator==(const EntryState&, const EntryState&) = default;
};

// Every entry under a directory by its relative path, the directory itself
// as ".".
using DirectorySnapshot = std::map<std::string, EntryState>;

DirectorySnapshot snapshot_directory(const std::filesystem::path& directory);

// What differs between two snapshots, one entry a line; empty when nothing.
std::string snapshot_changes(const DirectorySnapshot& before, const DirectorySnapshot& after);

}  // namespace vuvudava::testing
