// GatheringOrdering, the gathering sort: entries gathered into a run that is
// sorted as a whole when it is spilled to the work file, the runs merged in
// passes, or the one run written from memory.

#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "base/background_thread.h"
#include "files/file_buffer.h"
#include "files/sequential_output.h"
#include "ordering/entry_ordering.h"
#include "ordering/run_merge.h"
#include "ordering/sort_listener.h"

namespace vuvudava {

// Whether the memory of the gathering sort at settings is cut into two runs
// and a workspace of a third of it each, so that spill threads sort and write
// one run while the scan fills the other: when the input can give more than
// the memory holds as one run, and two thirds of that run are at least
// least_two_run_bytes. The runs are the same at every thread count, so that
// the work file is too; on one thread each run is written while the scan
// waits.
inline constexpr std::size_t least_two_run_bytes = std::size_t{1} << 20;
bool holds_two_runs(const OrderingSettings& settings);

// The entries of a run of the gathering sort at settings: the capacity, no
// more than the input can give, or two thirds of it when the memory holds two
// runs.
std::uint64_t gathering_run_length(const OrderingSettings& settings);

// The gathering sort: entries are gathered one after another into a run of up
// to capacity entries, and the run is sorted as a whole when it is spilled or,
// when no run had to be spilled, written from memory. The runs go to the
// work file with nothing between them and are merged by
// merge_runs. Memory: the run and a workspace of the same size for sorting it;
// the merge shares the same figure out among its pieces (merge_budget_for).
// With a pool of threads, a run is sorted, the index lines are made and the
// pieces of the merge are merged by all of them; the files get the same bytes.
//
// When the memory holds two runs (holds_two_runs), a full run is handed to
// the spill thread, which sorts it on the spill threads and writes it while
// the scan fills the other; its failure is met when the next run is handed
// over, or when the index is written. (Without spill threads, or where no
// thread can be had for them, each run is written while the scan waits.)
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
  // Sorts the held entries and writes them as one run: here, or handed to
  // the spill thread once the run before has been written.
  void spill_run();
  // Sorts run on pool, then takes its samples and checksums and writes it.
  void write_run(std::span<std::uint8_t> run, WorkerPool& pool);
  // Waits for the run the spill thread writes, if any, and throws its
  // failure.
  void finish_spill();

  // The settings' pool, or one of this thread alone.
  WorkerPool own_pool_{1};
  WorkerPool& pool_;
  std::size_t entry_length_;
  std::int64_t memory_;
  SequentialOutput& work_file_;
  SortListener& listener_;
  // Whether full runs go to the spill thread, and the entries of a run
  // (gathering_run_length).
  bool spills_alongside_ = false;
  std::uint64_t run_length_ = 0;
  FileBytes run_;
  FileBytes workspace_;
  // The run the spill thread sorts and writes while run_ fills.
  FileBytes spilling_;
  // A sample of every run written, for planning the merge, and the checksums
  // that the merge checks its reads against. While the spill thread writes a
  // run, they and the work file are its own.
  RunSamples samples_;
  RunChecksums checksums_;
  std::uint64_t held_ = 0;
  std::uint64_t total_ = 0;
  std::uint64_t runs_ = 0;
  // Passes the merge took; 0 before it.
  std::uint64_t merge_passes_ = 0;
  // The threads that sort a run handed over, and the thread that hands it to
  // them and writes it; last, so that it has ended before the rest goes.
  std::unique_ptr<WorkerPool> spill_pool_;
  std::optional<BackgroundThread> spill_thread_;
};

}  // namespace vuvudava
