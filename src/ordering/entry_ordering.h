// The choice of how a job's entries are put in order (ordered insertion or
// gathering sort), its settings and tally, and EntryOrdering, the interface
// both give the scan and the driver.

#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "base/failure.h"
#include "base/worker_pool.h"
#include "files/sequential_output.h"
#include "ordering/index_sink.h"
#include "ordering/merge_plan.h"
#include "ordering/sort_listener.h"
#include "scan/record_scan.h"

namespace vuvudava {

// How the entries of a job are put in order.
enum class OrderingMethod : std::uint8_t {
  // Each entry goes to its place as it arrives, at most 999 are held; the runs
  // are merged by the direct or the buffered merge.
  ordered_insertion,
  // A run is gathered and then sorted as a unit; any number of runs is merged
  // through a loser tree, in passes when memory does not hold a read block
  // per run.
  gather_and_sort,
};

struct OrderingSettings {
  OrderingMethod method = OrderingMethod::ordered_insertion;
  std::size_t entry_length = 2;
  // Entries held in memory at once.
  std::int64_t capacity = 1;
  // No more entries than this can come from the input: buffers are never
  // made larger.
  std::uint64_t most_entries = 0;
  // Bytes the sort may use; the merge of a gathering sort shares them out as
  // read blocks.
  std::int64_t memory = 0;
  // The threads that sort the runs of a gathering sort, write its index lines
  // and read ahead in its merge; none: all on the calling thread.
  WorkerPool* pool = nullptr;
  // The threads of a gathering sort that sort and write each full run while
  // the scan fills the next one, in the same memory; 0: the scan waits while
  // the pool sorts and writes it.
  unsigned spill_threads = 0;
};

// How the ordering of settings.method, at settings' capacity and memory,
// writes the index of a scan that hands it that many entries: from memory, or
// by which merge of how many runs (and passes). The job's plan shows it.
IndexPlan plan_entry_ordering(const OrderingSettings& settings, std::uint64_t entries);

// What an ordering did, for the job's summary.
struct OrderingTally {
  std::uint64_t sorted_entries = 0;
  std::uint64_t runs_written = 0;
  // How the runs were merged; nothing when the index was written from memory.
  std::optional<MergeStrategy> merge;
  // The passes of a merge in passes, the last included; 0 for other merges.
  std::uint64_t merge_passes = 0;
};

// The entries of the scan, held in order in memory and spilled as runs to the
// work file, and afterwards the index file.
class EntryOrdering : public EntrySink {
 public:
  // After the scan: writes the index file from memory when no run was
  // spilled (with the count message), otherwise finishes by merge (with the
  // merge message). A failure is marked with the index line or the slot
  // being handled, once there is one.
  virtual void write_index(IndexSink& index) = 0;
  // What was done so far.
  virtual OrderingTally tally() const = 0;
};

// The ordering of settings.method. Throws Failure out_of_string_space when its
// tables cannot be had.
std::unique_ptr<EntryOrdering> make_entry_ordering(const OrderingSettings& settings,
                                                   SequentialOutput& work_file,
                                                   SortListener& listener);

}  // namespace vuvudava
