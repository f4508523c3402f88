#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

#include "fileio/system_calls.h"

namespace vuvudava {

// The names that a writer of a file uses beside it, in the file's directory:
// "<name>.lock" for its lock, "<name>.new-<process>-<n>" for the new file
// while it is made and "<name>.swap" for the record of files swapped in with
// it. A name that would grow longer than a directory takes is cut short first.

std::filesystem::path lock_file_path(const std::filesystem::path& target);

std::filesystem::path swap_record_path(const std::filesystem::path& target);

std::filesystem::path staged_file_path(const std::filesystem::path& target, pid_t process, int n);

// The process that made a staged file of target named name (a name in
// target's directory), or nothing when name is no staged name of target.
std::optional<pid_t> staged_file_process(const std::filesystem::path& target,
                                         std::string_view name);

// Removes the staged files of target that processes which are gone left
// behind (killed before they could). Only for the holder of target's lock,
// before it stages a file of its own: no live writer has a staged file then.
void remove_leftovers(const std::filesystem::path& target, SystemCalls& calls) noexcept;

}  // namespace vuvudava
