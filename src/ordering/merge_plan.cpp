// The run count, the rule that chooses the merge, the plan of the index, and
// the run tables' first and last slot of each run.

#include "ordering/merge_plan.h"

#include <algorithm>
#include <cassert>
#include <new>
#include <stdexcept>

#include "base/failure.h"

namespace vuvudava {

namespace {

// Runs the buffered merge can keep a block for.
constexpr std::int32_t max_buffered_runs = 50;

}  // namespace

bool is_end_entry(std::span<const std::uint8_t> entry) {
  return std::all_of(entry.begin(), entry.end(), [](std::uint8_t byte) { return byte == 0; });
}

std::int32_t merge_run_count(std::int32_t total_entry_count, std::int32_t capacity) {
  assert(capacity >= 1 && total_entry_count >= 0);
  // The quotient counts the full runs and the 1 adds the run after them, which is empty when the
  // capacity divides the total: 200 entries at capacity 100 give 3 runs, the third starting at
  // slot 201, the end entry.
  return total_entry_count / capacity + 1;
}

MergeStrategy choose_merge_strategy(std::int32_t run_count, std::int32_t capacity) {
  // The run limit is tested first, so the doubling is reached with at most 50 runs and cannot
  // overflow.
  if (run_count <= max_buffered_runs && 2 * run_count <= capacity) return MergeStrategy::buffered;
  return MergeStrategy::direct;
}

std::int32_t full_table_entries(std::int32_t capacity) {
  return std::max<std::int32_t>(capacity, 2);
}

IndexPlan plan_index(std::int32_t total_entry_count, std::int32_t capacity) {
  // A total equal to the full count has already spilled: at capacity 100, 99 entries stay in
  // memory and 100 make 2 runs.
  if (total_entry_count < full_table_entries(capacity)) return {IndexSource::memory, 0};
  const std::int32_t runs = merge_run_count(total_entry_count, capacity);
  const bool buffered = choose_merge_strategy(runs, capacity) == MergeStrategy::buffered;
  return {buffered ? IndexSource::buffered_merge : IndexSource::direct_merge, runs};
}

RunTables::RunTables(std::int32_t total_entry_count, std::int32_t capacity)
    : total_entry_count_(total_entry_count), capacity_(capacity) {
  const std::int32_t runs = merge_run_count(total_entry_count, capacity);
  try {
    run_end_.resize(static_cast<std::size_t>(runs));
    run_position_.resize(static_cast<std::size_t>(runs));
  } catch (const std::bad_alloc&) {
    throw Failure(FailureKind::out_of_string_space, "allocating the run tables");
  } catch (const std::length_error&) {
    throw Failure(FailureKind::out_of_string_space, "allocating the run tables");
  }
  for (std::int32_t run = 1; run <= runs; ++run) {
    // The largest product is at most total plus capacity, which must fit 32 bits. For 250 entries
    // at capacity 100 the ends are 100, 200, 300 and the first slots 1, 101, 201.
    run_end_[index_of(run)] = capacity * run;
    run_position_[index_of(run)] = (run - 1) * capacity + 1;
  }
}

}  // namespace vuvudava
