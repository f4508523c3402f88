// How the ordered insertion's runs are merged and the index written: the run
// count, the choice between the direct and the buffered merge, and the run
// tables that say where each run lies in the work file.

#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vuvudava {

// Which way the runs of the work file are merged.
enum class MergeStrategy : std::uint8_t {
  // One current entry per run, chosen by a tournament.
  direct,
  // One block of entries per run, refilled a block at a time.
  buffered,
  // Any number of runs of a gathering sort, through a read block each, in
  // passes when memory does not hold a block per run.
  in_passes,
};

// True for the end entry: entry-length bytes 0x00. No sort entry is all zero,
// as its record number is at least 1; the end entry closes the last run in the
// work file and marks an exhausted run in memory.
bool is_end_entry(std::span<const std::uint8_t> entry);

// The run count R = T \ C + 1 for total entry count T and capacity C >= 1.
std::int32_t merge_run_count(std::int32_t total_entry_count, std::int32_t capacity);

// The buffered merge when there are at most 50 runs and the capacity holds at
// least two entries per run, otherwise the direct merge.
MergeStrategy choose_merge_strategy(std::int32_t run_count, std::int32_t capacity);

// Where the index file's lines come from after the scan.
enum class IndexSource : std::uint8_t {
  // No run was spilled: the order table in memory.
  memory,
  buffered_merge,
  direct_merge,
  // The runs of a gathering sort, merged in passes (merge_runs).
  merge_in_passes,
};

// How a job's index file is written: its source and the number of runs merged
// (0 from memory), and for a merge in passes how many passes it takes, the
// last included.
struct IndexPlan {
  IndexSource source = IndexSource::memory;
  std::int64_t run_count = 0;
  std::int64_t passes = 0;

  friend bool operator==(const IndexPlan&, const IndexPlan&) = default;
};

// The entries a table holds when the capacity test finds it full: the
// capacity, and at least 2, as the first entry of a table is never tested.
std::int32_t full_table_entries(std::int32_t capacity);

// How the index of a scan that built total_entry_count entries at capacity is
// written: from memory when no table became full, otherwise by the merge that
// the run count and the capacity choose. The merge set-up follows it, and a
// job's plan is made of it.
IndexPlan plan_index(std::int32_t total_entry_count, std::int32_t capacity);

// Where the runs lie in the work file. Slot k is the k-th entry of
// the file (1-based); run r (1 .. R) occupies slots (r - 1) * C + 1 .. C * r,
// cut off at slot T, and the end entry stands in slot T + 1. The tables are
// sized by the run count, whatever it is.
class RunTables {
 public:
  // Throws Failure out_of_string_space when the tables cannot be had.
  RunTables(std::int32_t total_entry_count, std::int32_t capacity);

  std::int32_t total_entry_count() const { return total_entry_count_; }
  std::int32_t capacity() const { return capacity_; }
  std::int32_t run_count() const { return static_cast<std::int32_t>(run_end_.size()); }
  // The slot of the end entry, T + 1.
  std::int32_t end_entry_slot() const { return total_entry_count_ + 1; }

  // The last slot run r can occupy, C * r; for the last run it lies at or past
  // the end entry.
  std::int32_t run_end(std::int32_t run) const { return run_end_[index_of(run)]; }
  // The next slot to read for run r; starts at the run's first slot.
  std::int32_t& run_position(std::int32_t run) { return run_position_[index_of(run)]; }
  std::int32_t run_position(std::int32_t run) const { return run_position_[index_of(run)]; }

 private:
  static std::size_t index_of(std::int32_t run) { return static_cast<std::size_t>(run - 1); }

  std::int32_t total_entry_count_;
  std::int32_t capacity_;
  std::vector<std::int32_t> run_end_;
  std::vector<std::int32_t> run_position_;
};

}  // namespace vuvudava
