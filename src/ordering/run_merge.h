#pragma once

#include <cstddef>
#include <cstdint>

#include "fileio/failure.h"
#include "fileio/host_file.h"
#include "fileio/sequential_output.h"
#include "ordering/merge_plan.h"
#include "output/index_writer.h"

namespace vuvudava {

// Where the sorted runs of a gathering sort lie in the temporary merge file:
// entry_count entries one after another from byte first_byte on, cut into
// runs of run_length entries (the last may be shorter), each in ascending
// order. Nothing else is stored: no end entry, no lengths.
struct RunLayout {
  std::uint64_t first_byte = 0;
  std::uint64_t run_length = 1;
  std::uint64_t entry_count = 0;

  std::uint64_t run_count() const { return (entry_count + run_length - 1) / run_length; }
};

// How the merge shares out its memory: one read block per run merged at once.
class MergeBudget {
 public:
  // Blocks hold a whole number of entries; each holds at least one entry and,
  // as far as that allows, at least min_block_bytes, and takes no more than
  // max_block_bytes, beyond which larger reads gain nothing.
  static constexpr std::size_t min_block_bytes = std::size_t{64} << 10;
  static constexpr std::size_t max_block_bytes = std::size_t{4} << 20;

  MergeBudget(std::int64_t memory, std::size_t entry_length);

  // Runs merged at once: as many smallest blocks as memory holds, at least 2.
  std::uint64_t fan_in() const { return fan_in_; }
  // The block of each of runs (<= fan_in()) runs merged at once: memory
  // shared out evenly, within the bounds above.
  std::size_t block_bytes(std::uint64_t runs) const;

 private:
  std::int64_t memory_;
  std::size_t entry_length_;
  std::size_t smallest_block_;
  std::size_t largest_block_;
  std::uint64_t fan_in_;
};

// The merge reads through blocks of at least this many bytes in all, whatever
// the memory figure: below it blocks get so small, or passes so many, that a
// tiny figure would cost a read per entry. It comes out of the fixed memory
// the program takes beside the figure, as its file buffers do.
inline constexpr std::int64_t least_merge_memory = std::int64_t{1} << 20;

// The budget of a gathering sort's merge at the memory figure.
MergeBudget merge_budget_for(std::int64_t memory, std::size_t entry_length);

// How the index of entry_count entries in runs of run_length is written: from
// memory when there is one run at most, otherwise by merge_runs, with its run
// count and passes.
IndexPlan plan_merge_in_passes(std::uint64_t entry_count, std::uint64_t run_length,
                               const MergeBudget& budget);

// Merges the runs into index through a loser tree over the runs' current
// entries, each run read a block at a time with one read; with read_ahead, a
// reader thread reads each run's next block while the merge works on the one
// before (the same reads, each failure met where the plain merge meets it). While there are more
// runs than budget.fan_in(), a pass merges each fan_in() consecutive runs into
// one, appended to merge_file (which goes on being written), and the next pass
// reads those; the last pass writes one index line per entry. Reads come from
// runs_file, the same file opened for reading; every read must find the bytes
// written, or the failure is disk_media_error. Keeps location.item at the slot
// (entry number in the file, from 1) of each read; read and write failures
// pass through, and out_of_string_space when the blocks cannot be had.
// Returns the passes made, the last included.
std::uint64_t merge_runs(HostFile& runs_file, SequentialOutput& merge_file, RunLayout layout,
                         std::size_t entry_length, const MergeBudget& budget, IndexWriter& index,
                         FailureLocation& location, bool read_ahead = false);

}  // namespace vuvudava
