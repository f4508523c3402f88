// The cached pages of an earlier output file that the job removes at its end,
// dropped on a thread of its own while the job runs, so that the removal after
// the last flush has only the file's blocks to free.

#pragma once

#include <cstdint>
#include <span>

#include "os/host_file.h"
#include "replace/background_release.h"
#include "replace/staged_output.h"

namespace vuvudava {

// Earlier files shorter than this keep their pages until they are removed:
// dropping them first saves the removal well under a millisecond, too little
// to pay for the open and a thread, which a short job may wait for at its end
// (an index of the default mode is a quarter of a MiB at most).
inline constexpr std::uint64_t pages_dropped_from_bytes = std::uint64_t{16} << 20;

// Hands the earlier file that output removes when it commits to release, which
// drops its cached pages on a thread of its own: only a regular file of one
// link (no other name keeps it), of at least pages_dropped_from_bytes, and none
// of files_read (the job's input, its control file), whose pages the job
// reads. Nothing happens to any other file, nor when it cannot be opened: the
// drop is a hint, and the file's bytes stay as they are. (The host writes out
// what of the file it has not yet written before it drops those pages; an
// earlier output of the job's was flushed before it took its name.)
void drop_earlier_file_pages(const StagedOutput& output, std::span<const FileInUse> files_read,
                             BackgroundRelease& release);

}  // namespace vuvudava
