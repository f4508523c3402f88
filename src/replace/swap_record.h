// The record of several new files swapped into place one after another
// ("IDX.TXT.swap"), left on the disk while they are, and its use by the next
// job to put the files back together after a job stopped between the swaps.

#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "os/file_lock.h"
#include "os/host_file.h"
#include "os/system_calls.h"

namespace vuvudava {

// Several new files (the index file and the sorted file) are put in place by
// one swap each, one after another, and no host call makes two renames one: a
// kill between them would leave the new index beside the earlier sorted file.
// So, before the first swap, the job leaves a record beside the first file
// ("IDX.TXT.swap", on the disk with its name) of every file's place, staged
// name and new file, and removes it only once every new file is in its place
// (or every earlier one back) and before it gives its locks up. The next job
// that takes the first file's lock finds the record and makes the files go
// together again before anything else (finish_interrupted_swaps).

// One file of a record: where its new file goes and how that file is known.
struct SwapEntry {
  std::string role;              // "sorted file"
  std::filesystem::path target;  // the file whose place it takes, links followed
  std::filesystem::path staged;  // the new file's name beside it until then
  bool had_earlier = false;      // an earlier file was there, to be swapped out
  // The new file's inode number and size, which it keeps when it is renamed.
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  friend bool operator==(const SwapEntry&, const SwapEntry&) = default;
};

// The record's bytes for entries, the first one the file beside which it lies.
std::string swap_record_text(std::span<const SwapEntry> entries);
// The entries of a complete record; nothing for anything else.
std::optional<std::vector<SwapEntry>> parse_swap_record(std::string_view text);

// Writes the record of entries beside entries[0].target, flushed to the disk
// before it gets its name; its name (and the staged names, to be given next)
// are for the caller to flush. record_path gets the record's path as soon as
// the record has its name, so that whoever gives the files up can remove it
// whatever fails after. Throws Failure bad_file_number when the name is taken,
// and the host's refusals.
void write_swap_record(std::span<const SwapEntry> entries, SystemCalls& calls,
                       std::filesystem::path& record_path);

// For the holder of target's lock, before it stages a file of its own: when a
// job that wrote target with other files was stopped while it swapped them in,
// puts each other file where target says it belongs (the new one when target
// is the new file, else the earlier one), each under its own lock, flushes the
// directories, then removes the staged files that are left, and the record.
// notes gets a line when a file was put in place, or could not be (its file is
// gone). A record that is none of this user's (another owner, a link, several
// names, bytes that are no record) is left as it is: Failure bad_file_number.
// A lock another job holds is waited for as wait says, else Failure
// file_already_open, the record kept for the next job; the same when an other
// file is one of the files in use, which the job reads.
void finish_interrupted_swaps(const std::filesystem::path& target, const std::string& role,
                              std::span<const FileInUse> in_use, SystemCalls& calls, LockWait& wait,
                              std::vector<std::string>* notes);

}  // namespace vuvudava
