#include "ordering/direct_merge.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "ordering/merge_fixture.h"

namespace vuvudava {
namespace {

using namespace merge_testing;

struct DirectCase {
  std::string name;
  std::int32_t total;
  std::int32_t capacity;
  std::size_t key_length;
  std::size_t window_budget;
  // The most slots one read may take, but for one read of the whole file.
  std::int32_t window_entries;
};

void PrintTo(const DirectCase& c, std::ostream* out) {
  *out << c.name;
}

class DirectMergeTest : public ::testing::TestWithParam<DirectCase> {};

TEST_P(DirectMergeTest, WritesEveryRecordInEntryOrderReadingEachSlotOnce) {
  const DirectCase& c = GetParam();
  const std::size_t entry_length = c.key_length + 2;
  const std::vector<Entry> entries = make_entries(c.total, c.key_length, 7);
  MemorySlots slots(work_file_image(entries, c.capacity), entry_length);
  RunTables runs(c.total, c.capacity);
  IndexFile index;
  LinesAtReads watched(slots, index.writer());

  direct_merge(watched, runs, entry_length, index.writer(), c.window_budget);

  EXPECT_EQ(index.lines(), expected_index_lines(entries));
  expect_lines_written_before_reads(watched, entries, c.capacity);
  expect_each_slot_read_once(slots.reads, c.total, c.capacity, PastEndEntry::never_read);
  for (const SlotRead& read : slots.reads) {
    if (read.first == 1 && read.count == c.total + 1) continue;
    EXPECT_LE(read.count, c.window_entries) << "read at slot " << read.first;
  }
  ASSERT_FALSE(slots.reads.empty());

  // The last read failing: the failure is marked with its first slot.
  MemorySlots failing(work_file_image(entries, c.capacity), entry_length, slots.reads.size());
  RunTables failing_runs(c.total, c.capacity);
  IndexFile failing_index;
  try {
    direct_merge(failing, failing_runs, entry_length, failing_index.writer(), c.window_budget);
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind(), FailureKind::disk_media_error);
    EXPECT_EQ(failure.marked_item(), static_cast<std::uint32_t>(slots.reads.back().first));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, DirectMergeTest,
    ::testing::Values(
        // Capacity 1: every slot a run; the windows hold the whole file.
        DirectCase{"capacity_1", 9, 1, 1, direct_merge_window_budget, 1},
        DirectCase{"capacity_2", 11, 2, 2, direct_merge_window_budget, 2},
        // The table was full with the last entry: the last run is empty.
        DirectCase{"exact_multiple_empty_last_run", 12, 2, 2, direct_merge_window_budget, 2},
        DirectCase{"fifty_runs_capacity_99", 4900, 99, 3, direct_merge_window_budget, 99},
        // Windows of 7 slots, which do not divide the runs of 99.
        DirectCase{"windows_of_7", 4900, 99, 3, 50 * 5 * 7, 7},
        // A budget below one slot per run still reads one slot at a time.
        DirectCase{"windows_of_1", 95, 10, 2, 1, 1},
        DirectCase{"thirty_three_runs_windows_of_30", 32000, 999, 4, 33 * 6 * 30, 30}),
    [](const ::testing::TestParamInfo<DirectCase>& info) { return info.param.name; });

TEST(DirectMergeRunsTest, ThirtyTwoThousandRunsFinish) {
  // Capacity 1 and 32,767 entries: 32,768 runs, the last the end entry alone.
  constexpr std::int32_t total = 32767;
  const std::vector<Entry> entries = make_entries(total, 2, 11);
  MemorySlots slots(work_file_image(entries, 1), 4);
  RunTables runs(total, 1);
  ASSERT_EQ(runs.run_count(), 32768);
  IndexFile index;

  direct_merge(slots, runs, 4, index.writer());

  EXPECT_EQ(index.lines(), expected_index_lines(entries));
  EXPECT_EQ(slots.reads, (std::vector<SlotRead>{{1, total + 1}}));
}

}  // namespace
}  // namespace vuvudava
