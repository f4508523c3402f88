// The names a writer uses beside its file (".lock", ".new-<process>-<n>",
// ".swap"), the refusal of an output named like one of them, and the removal
// of staged files that gone processes left.

#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

#include "os/system_calls.h"

namespace vuvudava {

// The names that a writer of a file uses beside it, in the file's directory:
// "<name>.lock" for its lock, "<name>.new-<process>-<n>" for the new file
// while it is made and "<name>.swap" for the record of files swapped in with
// it. A name that would grow longer than a directory takes is cut short first.

std::filesystem::path lock_file_path(const std::filesystem::path& target);

// Throws Failure file_already_open when target, the file an output named
// host_path leads to, has a name kept for the files beside an output: one
// that ends in ".lock" (lock files) or ".swap" (the records of swaps), in any
// case (a stored name finds a name that differs in case). A job's file there
// would be taken for one of them, or take one's place.
void refuse_reserved_name(const std::filesystem::path& target, std::string_view role,
                          const std::filesystem::path& host_path);

// The record of the swaps of target and the files committed with it
// ("IDX.TXT.swap"), beside target.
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
