/*
 * Records the state of a directory tree and tells two such records apart. state_of() describes one
 * entry, snapshot_directory() gathers the entries in a map, and snapshot_changes() compares two
 * maps by name.
 */
#include "support/directory_snapshot.h"

#include <sys/stat.h>

#include <stdexcept>

namespace vuvudava::testing {

namespace {

EntryState state_of(const std::filesystem::path& path) {
  struct stat status {};
  // lstat describes a link itself, not what it points to, so a dangling link is no error here.
  if (::lstat(path.c_str(), &status) != 0) throw std::runtime_error("cannot stat " + path.string());
  EntryState state;
  state.size = static_cast<std::uintmax_t>(status.st_size);
  // 2 seconds and 5 nanoseconds become 2000000005.
  state.modified = std::int64_t{status.st_mtim.tv_sec} * 1'000'000'000 + status.st_mtim.tv_nsec;
  if (S_ISREG(status.st_mode)) {
    state.kind = "file";
    state.content = read_file(path);
  } else if (S_ISDIR(status.st_mode)) {
    state.kind = "directory";
    // The modification time is still compared, so a file created in a directory can show up as a
    // change of that directory too.
    state.size = 0;  // the size of a directory says nothing portable
  } else if (S_ISLNK(status.st_mode)) {
    state.kind = "link";
    const std::string target = std::filesystem::read_symlink(path).string();
    state.content.assign(target.begin(), target.end());
  } else {
    state.kind = "other";
  }
  return state;
}

}  // namespace

DirectorySnapshot snapshot_directory(const std::filesystem::path& directory) {
  DirectorySnapshot snapshot;
  snapshot["."] = state_of(directory);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
    snapshot[std::filesystem::relative(entry.path(), directory).string()] = state_of(entry.path());
  }
  return snapshot;
}

// The first pass finds removed and changed entries, the second the created ones, so a renamed file
// gives a removed and a created line. Content is compared but not printed: a changed line with
// equal sizes and times on both sides means that the bytes differ.
std::string snapshot_changes(const DirectorySnapshot& before, const DirectorySnapshot& after) {
  std::string changes;
  for (const auto& [name, state] : before) {
    const auto found = after.find(name);
    if (found == after.end()) {
      changes += name + ": removed\n";
    } else if (found->second != state) {
      changes += name + ": changed (" + state.kind + ", " + std::to_string(state.size) +
                 " bytes, modified " + std::to_string(state.modified) + " -> " +
                 found->second.kind + ", " + std::to_string(found->second.size) +
                 " bytes, modified " + std::to_string(found->second.modified) + ")\n";
    }
  }
  for (const auto& [name, state] : after) {
    if (!before.contains(name)) changes += name + ": created\n";
  }
  return changes;
}

}  // namespace vuvudava::testing
