// GatheringOrdering, the gathering sort: entries gathered into a run that is
// sorted as a whole when it is spilled to the work file, the runs merged in
// passes, or the one run written from memory.

#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "files/file_buffer.h"
#include "files/sequential_output.h"
#include "ordering/entry_ordering.h"
#include "ordering/run_merge.h"
#include "ordering/sort_listener.h"

namespace vuvudava {

// The gathering sort: entries are gathered one after another into a run of up
// to capacity entries, and the run is sorted as a whole when it is spilled or,
// when no run had to be spilled, written from memory. The runs go to the
// work file with nothing between them and are merged by
// merge_runs. Memory: the run and a workspace of the same size for sorting it;
// the merge shares the same figure out among its pieces (merge_budget_for).
// With a pool of threads, a run is sorted, the index lines are made and the
// pieces of the merge are merged by all of them; the files get the same bytes.
class GatheringOrdering final : public EntryOrdering {
 public:
  // Throws Failure out_of_string_space when the run cannot be had.
  GatheringOrdering(const OrderingSettings& settings, SequentialOutput& work_file,
                    SortListener& listener);

  // Room after the held entries; a full run is spilled first, so that a job
  // of at most capacity entries never spills.
  std::span<std::uint8_t> claim_entry_places(std::size_t wanted) override;
  void insert_claimed_entries(std::size_t count) override;
  void write_index(IndexSink& index) override;
  OrderingTally tally() const override;

 private:
  std::span<std::uint8_t> held_entries();
  // Sorts the held entries and writes them as one run.
  void spill_run();

  // The settings' pool, or one of this thread alone.
  WorkerPool own_pool_{1};
  WorkerPool& pool_;
  std::size_t entry_length_;
  std::int64_t memory_;
  SequentialOutput& work_file_;
  SortListener& listener_;
  // Entries a run holds here: the capacity, or fewer when the input cannot
  // give that many.
  std::uint64_t room_;
  FileBytes run_;
  FileBytes workspace_;
  // A sample of every run written, for planning the merge, and the checksums
  // that the merge checks its reads against.
  RunSamples samples_;
  RunChecksums checksums_;
  std::uint64_t held_ = 0;
  std::uint64_t total_ = 0;
  std::uint64_t runs_ = 0;
  // Passes the merge took; 0 before it.
  std::uint64_t merge_passes_ = 0;
};

}  // namespace vuvudava
