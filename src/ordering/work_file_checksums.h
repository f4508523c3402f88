// The checksums the merge checks its reads of the work file against: one per
// slot for the ordered insertion, one per stretch of a run for the gathering
// sort.

#pragma once

// Checksums of what the job writes to the work file, kept in
// memory (the file's bytes stay as they are), so that the merge can tell
// whether each read gives back the bytes written: a file cut and written past
// its cut, zeroed or changed in place has the right length but other bytes.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/failure.h"
#include "base/worker_pool.h"
#include "os/host_file.h"

namespace vuvudava {

// Failure disk_media_error for bytes bytes at offset of file that are not
// those written to it.
Failure bytes_not_as_written(const HostFile& file, std::uint64_t offset, std::uint64_t bytes);

// A checksum per slot of the ordered insertion's work file, in slot order
// (the end entry included): the merges read any number of slots from
// anywhere, one slot at least.
class SlotChecksums {
 public:
  // Takes the slot written after the others. Throws Failure
  // out_of_string_space when the memory cannot be had.
  void add(std::span<const std::uint8_t> slot);

  // Slots taken so far.
  std::int32_t count() const { return static_cast<std::int32_t>(checksums_.size()); }

  // Checks slots first .. first + count - 1 (first >= 1), read from file into
  // slots, count entries of entry_length bytes: Failure disk_media_error at
  // the first one taken here whose bytes are not those written. Slots past
  // the last one taken were never written as slots (what follows the end
  // entry) and are not looked at.
  void check(const HostFile& file, std::int32_t first, std::int32_t count,
             std::span<const std::uint8_t> slots, std::size_t entry_length) const;

 private:
  std::vector<std::uint32_t> checksums_;
};

// A checksum per stretch of sample_spacing (run_merge.h) entries of each run
// of a gathering sort, from the run's first entry (its last stretch may be
// shorter), run after run: a stretch is what lies between two samples, and
// every read of a run by the merge ends at a sample or at the run's end. Taken
// as a run is written, as the samples are (RunSamples), with as many
// stretches per run.
struct RunChecksums {
  std::vector<std::uint32_t> stretches;

  // Takes run (entry_length bytes an entry), written after the runs before;
  // the stretches are shared out among the pool's threads. Throws Failure
  // out_of_string_space when the memory cannot be had.
  void add_run(std::span<const std::uint8_t> run, std::size_t entry_length, WorkerPool& pool);
  // Takes entries of a run that arrives in parts, on this thread: they follow
  // the first entries of it already taken.
  void add_entries(std::span<const std::uint8_t> entries, std::size_t entry_length,
                   std::uint64_t first);
};

}  // namespace vuvudava
