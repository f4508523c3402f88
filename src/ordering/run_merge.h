// The merge of a gathering sort's runs: where they lie in the work file, the
// samples and the memory budget it is planned from, and merge_runs, in passes
// and in pieces shared by the pool's threads.

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/failure.h"
#include "base/worker_pool.h"
#include "files/sequential_output.h"
#include "ordering/index_sink.h"
#include "ordering/merge_plan.h"
#include "ordering/work_file_checksums.h"
#include "os/host_file.h"

namespace vuvudava {

// Where the sorted runs of a gathering sort lie in the work file:
// entry_count entries one after another from byte first_byte on, cut into
// runs of run_length entries (the last may be shorter), each in ascending
// order. Nothing else is stored: no end entry, no lengths.
struct RunLayout {
  std::uint64_t first_byte = 0;
  std::uint64_t run_length = 1;
  std::uint64_t entry_count = 0;

  std::uint64_t run_count() const { return (entry_count + run_length - 1) / run_length; }
};

// Every sample_spacing-th entry of each run, from the run's first, run after
// run: what a merge in pieces is planned from. Taken as a run is written.
inline constexpr std::size_t sample_spacing = 256;

struct RunSamples {
  std::vector<std::uint8_t> entries;

  // Appends the samples of run (entry_length bytes an entry, ascending).
  void add_run(std::span<const std::uint8_t> run, std::size_t entry_length) {
    add_entries(run, entry_length, 0);
  }
  // The same for entries of a run that arrives in parts: they follow the
  // first entries already seen.
  void add_entries(std::span<const std::uint8_t> entries, std::size_t entry_length,
                   std::uint64_t first);
};

// How the merge shares out its memory. The runs are merged in pieces: a piece
// is the entries of every run between two keys, read run after run, merged in
// memory and written out; the pieces follow each other in key order.
class MergeBudget {
 public:
  // The pass structure counts one block of min_block_bytes per run merged at
  // once. A piece holds at least least_piece_entries, and the memory is
  // shared out among up to most_pieces_at_once pieces in the work at once,
  // whatever the threads.
  static constexpr std::size_t min_block_bytes = std::size_t{64} << 10;
  static constexpr std::uint64_t least_piece_entries = 4096;
  static constexpr std::uint64_t most_pieces_at_once = 16;

  MergeBudget(std::int64_t memory, std::size_t entry_length);

  // Runs merged at once: as many smallest blocks as memory holds, at least 2.
  std::uint64_t fan_in() const { return fan_in_; }
  // The entries of a piece, for output_bytes written out per entry.
  std::uint64_t piece_entries(std::size_t output_bytes) const;

 private:
  std::int64_t memory_;
  std::size_t entry_length_;
  std::uint64_t fan_in_;
};

// The merge reads through at least this many bytes of memory in all, whatever
// the figure: below it pieces get so small, or passes so many, that a tiny
// figure would cost a read per entry. It comes out of the fixed memory the
// program takes beside the figure, as its file buffers do.
inline constexpr std::int64_t least_merge_memory = std::int64_t{1} << 20;

// The budget of a gathering sort's merge at the memory figure.
MergeBudget merge_budget_for(std::int64_t memory, std::size_t entry_length);

// How the index of entry_count entries in runs of run_length is written: from
// memory when there is one run at most, otherwise by merge_runs, with its run
// count and passes.
IndexPlan plan_merge_in_passes(std::uint64_t entry_count, std::uint64_t run_length,
                               const MergeBudget& budget);

// Merges the runs into index. While there are more runs than
// budget.fan_in(), a pass merges each fan_in() consecutive runs into one,
// appended to work_file (which goes on being written), and the next pass
// reads those; the last pass writes one index line per entry. samples are
// the runs' samples (RunSamples) and checksums their checksums (RunChecksums);
// reads come from reopened_work_file, the same file opened for reading, and every read
// must find the bytes written, as many of them and as the checksums have
// them, or the failure is disk_media_error. A stretch is checked when a read
// first reaches it; what a piece reads again of the stretch that the piece
// before ended in is checked against what that piece read.
//
// Each merge of runs goes piece by piece (MergeBudget): the pieces' bounds
// are samples, so where a piece starts and ends in each run is found in the
// bytes it reads. A piece's reads, one per run, come after the reads of the
// piece before, on whatever thread, so the reads are the same for every pool;
// the pool's threads merge pieces at once, and the pieces are written out in
// order on the calling thread. Read and write failures pass through, and
// out_of_string_space when the memory cannot be had, marked with the slot
// (entry number in the file, from 1) of the last read of the piece written or
// failing, once a piece has been.
struct RunsMerged {
  // The passes made, the last included.
  std::uint64_t passes = 1;
  // Where the merge ends: the slot of the last read of the last piece, or
  // nothing when there was none.
  std::optional<std::uint32_t> last_slot;
};
RunsMerged merge_runs(HostFile& reopened_work_file, SequentialOutput& work_file, RunLayout layout,
                      const RunSamples& samples, const RunChecksums& checksums,
                      std::size_t entry_length, const MergeBudget& budget, IndexSink& index,
                      WorkerPool& pool);

}  // namespace vuvudava
