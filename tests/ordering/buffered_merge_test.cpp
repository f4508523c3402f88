#include "ordering/buffered_merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "ordering/direct_merge.h"
#include "ordering/merge_fixture.h"

namespace vuvudava {
namespace {

using namespace merge_testing;

constexpr std::size_t key_length = 3;
constexpr std::size_t entry_length = key_length + 2;

struct MergeResult {
  Bytes lines;
  std::vector<SlotRead> reads;
};

enum class Merge { direct, buffered };

// The merge of the entries at that capacity; the read numbered failing_read
// (from 1; 0 for none) fails.
MergeResult run_merge(Merge merge, const std::vector<Entry>& entries, std::int32_t capacity,
                      std::size_t failing_read = 0) {
  const auto total = static_cast<std::int32_t>(entries.size());
  MemorySlots slots(work_file_image(entries, capacity), entry_length, failing_read);
  RunTables runs(total, capacity);
  IndexFile index;
  LinesAtReads watched(slots, index.writer());
  if (merge == Merge::buffered) {
    buffered_merge(watched, runs, entry_length, index.writer());
  } else {
    direct_merge(watched, runs, entry_length, index.writer());
  }
  expect_lines_written_before_reads(watched, entries, capacity);
  std::vector<SlotRead> reads = slots.reads;
  std::sort(reads.begin(), reads.end());
  return {index.lines(), reads};
}

struct ReadCase {
  std::string name;
  std::int32_t total;
  std::int32_t capacity;
  std::vector<SlotRead> reads;
};

void PrintTo(const ReadCase& c, std::ostream* out) {
  *out << c.name;
}

class BufferedMergeReadsTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(BufferedMergeReadsTest, ReadsEachBlockWithOneReadAndWritesEveryRecord) {
  const ReadCase& c = GetParam();
  const std::vector<Entry> entries = make_entries(c.total, key_length, 3);
  const MergeResult result = run_merge(Merge::buffered, entries, c.capacity);
  EXPECT_EQ(result.lines, expected_index_lines(entries));
  EXPECT_EQ(result.reads, c.reads);
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, BufferedMergeReadsTest,
    ::testing::Values(
        // R = 3, J = 33: runs 1 and 2 end with a block of one entry; run 3's
        // refill reads 234 to 266, with the end entry in slot 251.
        ReadCase{"t250_c100",
                 250,
                 100,
                 {{1, 33},
                  {34, 33},
                  {67, 33},
                  {100, 1},
                  {101, 33},
                  {134, 33},
                  {167, 33},
                  {200, 1},
                  {201, 33},
                  {234, 33}}},
        // J = 2: runs 1 and 2 fill the last slot of their last block, so the
        // next refill reads nothing and puts the end entry first.
        ReadCase{"runs_ending_with_their_block",
                 14,
                 6,
                 {{1, 2}, {3, 2}, {5, 2}, {7, 2}, {9, 2}, {11, 2}, {13, 2}, {15, 2}}},
        // Empty last run: its initial fill reads the end entry alone.
        ReadCase{
            "empty_last_run", 12, 6, {{1, 2}, {3, 2}, {5, 2}, {7, 2}, {9, 2}, {11, 2}, {13, 1}}},
        // R = 2, C = 4, J = 2: the last run is shorter than its block.
        ReadCase{"last_run_shorter_than_block", 5, 4, {{1, 2}, {3, 2}, {5, 2}}}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

TEST(BufferedMergeTest, LastRunIsReadToItsEndEntryFarBeforeItsRunEnd) {
  // Capacity 999, 32,000 entries: R = 33, J = 30, run end 33 = 32,967, and
  // run 33 holds slots 31,969 to 32,000.
  const std::vector<Entry> entries = make_entries(32000, key_length, 5);
  const MergeResult result = run_merge(Merge::buffered, entries, 999);
  EXPECT_EQ(result.lines, expected_index_lines(entries));
  expect_each_slot_read_once(result.reads, 32000, 999, PastEndEntry::may_be_read);
  std::vector<SlotRead> last_run_reads;
  std::copy_if(result.reads.begin(), result.reads.end(), std::back_inserter(last_run_reads),
               [](const SlotRead& read) { return read.first >= 31969; });
  EXPECT_EQ(last_run_reads, (std::vector<SlotRead>{{31969, 30}, {31999, 30}}));
}

TEST(BufferedMergeTest, GivesTheSameIndexAsTheDirectMergeOnTheSameRuns) {
  struct Case {
    std::int32_t total;
    std::int32_t capacity;
  };
  const std::vector<Case> cases = {{250, 100}, {200, 100}, {100, 100},  {4950, 100},
                                   {5, 4},     {14, 6},    {32000, 999}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "T " << c.total << ", C " << c.capacity);
    ASSERT_EQ(choose_merge_strategy(merge_run_count(c.total, c.capacity), c.capacity),
              MergeStrategy::buffered);
    const std::vector<Entry> entries = make_entries(c.total, key_length, 9);
    const Bytes buffered = run_merge(Merge::buffered, entries, c.capacity).lines;
    const Bytes direct = run_merge(Merge::direct, entries, c.capacity).lines;
    EXPECT_EQ(buffered, direct);
    EXPECT_EQ(buffered, expected_index_lines(entries));
  }
}

TEST(BufferedMergeTest, AFailedReadIsMarkedWithItsFirstSlot) {
  const std::vector<Entry> entries = make_entries(250, key_length, 4);
  // The reads in the order they are made (run_merge sorts them).
  MemorySlots slots(work_file_image(entries, 100), entry_length);
  RunTables runs(250, 100);
  IndexFile index;
  buffered_merge(slots, runs, entry_length, index.writer());
  const std::vector<SlotRead> reads = slots.reads;
  ASSERT_EQ(reads.size(), 10u);
  for (const std::size_t failing : {std::size_t{1}, std::size_t{4}, std::size_t{10}}) {
    SCOPED_TRACE(::testing::Message() << "read " << failing);
    try {
      run_merge(Merge::buffered, entries, 100, failing);
      ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.kind(), FailureKind::disk_media_error);
      EXPECT_EQ(failure.marked_item(), static_cast<std::uint32_t>(reads[failing - 1].first));
    }
  }
}

}  // namespace
}  // namespace vuvudava
