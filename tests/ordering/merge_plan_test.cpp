/*
 * Checks the arithmetic that plans a merge of sorted runs, without touching a file. The number of
 * entries and the table capacity give the number of runs; runs and capacity then give the
 * strategy, the slots of a run and the block it gets. The expected values are written out as
 * numbers, many of them on either side of a limit, so a shifted bound or a changed rounding fails
 * here.
 */
#include "ordering/merge_plan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ordering/buffered_merge.h"

namespace vuvudava {
namespace {

TEST(MergePlanTest, BufferedOnlyForAtMostFiftyRunsAndTwoEntriesPerRun) {
  struct Case {
    std::int32_t runs;
    std::int32_t capacity;
    MergeStrategy expected;
  };
  // Both limits must hold: capacity 100 gives 50 runs exactly two entries each, 99 falls one
  // short, and 51 runs are too many even at 999.
  const std::vector<Case> cases = {
      {2, 4, MergeStrategy::buffered},    {2, 3, MergeStrategy::direct},
      {3, 100, MergeStrategy::buffered},  {33, 999, MergeStrategy::buffered},
      {50, 100, MergeStrategy::buffered}, {50, 99, MergeStrategy::direct},
      {51, 999, MergeStrategy::direct},   {32768, 1, MergeStrategy::direct},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choose_merge_strategy(c.runs, c.capacity), c.expected)
        << c.runs << " runs, capacity " << c.capacity;
  }
}

TEST(MergePlanTest, IndexPlanFromMemoryUntilATableIsFull) {
  struct Case {
    std::int32_t total;
    std::int32_t capacity;
    IndexPlan plan;
  };
  // The run count is total / capacity rounded down, plus one: 4999 / 100 gives 50 runs, 5000 / 100
  // gives 51.
  const std::vector<Case> cases = {
      {0, 5, {IndexSource::memory, 0}},
      {4, 5, {IndexSource::memory, 0}},
      {5, 5, {IndexSource::buffered_merge, 2}},
      {3, 3, {IndexSource::direct_merge, 2}},
      // The first entry of a table is never tested: capacity 1 holds two.
      {1, 1, {IndexSource::memory, 0}},
      {2, 1, {IndexSource::direct_merge, 3}},
      {4999, 100, {IndexSource::buffered_merge, 50}},
      {5000, 100, {IndexSource::direct_merge, 51}},
      {4949, 99, {IndexSource::direct_merge, 50}},
      {32767, 999, {IndexSource::buffered_merge, 33}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plan_index(c.total, c.capacity), c.plan)
        << c.total << " entries, capacity " << c.capacity;
  }
}

TEST(MergePlanTest, RunTablesFollowTheCapacity) {
  struct Case {
    std::int32_t total;
    std::int32_t capacity;
    std::int32_t runs;
    std::int32_t last_run_end;
    std::int32_t last_run_start;
  };
  // Run r spans slots (r - 1) * capacity + 1 to r * capacity, filled or not: with 250 entries, run
  // 3 ends at 300 although the end entry is at 251.
  const std::vector<Case> cases = {
      {250, 100, 3, 300, 201},
      // The table was full with the last entry: the last run is empty and
      // starts at the end entry.
      {200, 100, 3, 300, 201},
      {100, 100, 2, 200, 101},
      {32000, 999, 33, 32967, 31969},
      // Capacity 1: every slot a run, the last one the end entry alone.
      {32767, 1, 32768, 32768, 32768},
      {5, 2, 3, 6, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "T " << c.total << ", C " << c.capacity);
    EXPECT_EQ(merge_run_count(c.total, c.capacity), c.runs);
    RunTables tables(c.total, c.capacity);
    // Must stop the test on a mismatch, since the expected count is used as a run number below.
    ASSERT_EQ(tables.run_count(), c.runs);
    EXPECT_EQ(tables.end_entry_slot(), c.total + 1);
    EXPECT_EQ(tables.run_end(c.runs), c.last_run_end);
    EXPECT_EQ(tables.run_position(c.runs), c.last_run_start);
    EXPECT_EQ(tables.run_end(1), c.capacity);
    EXPECT_EQ(tables.run_position(1), 1);
  }
}

TEST(MergePlanTest, BlockSizeSharesTheCapacityAmongTheRuns) {
  // The division rounds down: 33 runs of 30 entries leave 9 of 999 unused.
  EXPECT_EQ(merge_block_size(3, 100), 33);
  EXPECT_EQ(merge_block_size(33, 999), 30);
  EXPECT_EQ(merge_block_size(50, 100), 2);
  EXPECT_EQ(merge_block_size(2, 4), 2);
}

TEST(MergePlanTest, OnlyAllZeroBytesAreTheEndEntry) {
  const std::vector<std::uint8_t> zero(5, 0);
  // The low byte of record number 256 is zero, so every byte has to be looked at.
  std::vector<std::uint8_t> record_256 = {0, 0, 0, 0x00, 0x01};
  std::vector<std::uint8_t> high_first = {0x80, 0, 0, 0, 0};
  EXPECT_TRUE(is_end_entry(zero));
  EXPECT_FALSE(is_end_entry(record_256));
  EXPECT_FALSE(is_end_entry(high_first));
}

}  // namespace
}  // namespace vuvudava
