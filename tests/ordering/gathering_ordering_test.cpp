#include "ordering/gathering_ordering.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/failure.h"
#include "files/sequential_output.h"
#include "os/host_file.h"
#include "output/index_writer.h"
#include "support/temp_dir.h"

namespace vuvudava {
namespace {

using testing::Bytes;
using Entry = std::vector<std::uint8_t>;

class EventLog final : public SortListener {
 public:
  void show_spill_start() override { events.push_back("spill start"); }
  void show_spill_end() override { events.push_back("spill end"); }
  void show_merge_start() override { events.push_back("merge start"); }
  void show_count_message(std::int64_t entry_count) override {
    events.push_back("count " + std::to_string(entry_count));
  }
  std::vector<std::string> events;
};

// 6-byte entries: two key bytes from few values, then the record number, 4
// bytes low byte first.
std::vector<Entry> make_entries(std::uint32_t count) {
  std::mt19937 random(count);
  std::vector<Entry> entries;
  for (std::uint32_t record = 1; record <= count; ++record) {
    entries.push_back({static_cast<std::uint8_t>(random() % 4),
                       static_cast<std::uint8_t>(random() % 2), static_cast<std::uint8_t>(record),
                       static_cast<std::uint8_t>(record >> 8),
                       static_cast<std::uint8_t>(record >> 16), 0});
  }
  return entries;
}

Bytes index_lines_of(std::vector<Entry> entries) {
  std::sort(entries.begin(), entries.end());
  Bytes lines;
  for (const Entry& entry : entries) {
    char text[16];
    std::snprintf(text, sizeof text, "%06u\r\n", entry[2] | entry[3] << 8 | entry[4] << 16);
    lines.insert(lines.end(), text, text + 8);
  }
  return lines;
}

class GatheringOrderingTest : public ::testing::Test {
 protected:
  // Feeds entries through rooms of up to wanted entries, then writes the index.
  void run(const std::vector<Entry>& entries, std::int64_t capacity, std::size_t wanted,
           std::uint64_t most_entries = 1000000, unsigned spill_threads = 0) {
    work_file_.emplace(HostFile::create_for_writing(dir_ / "$$$.TMP", "work file"));
    sorter_.emplace(OrderingSettings{OrderingMethod::gather_and_sort, 6, capacity, most_entries,
                                     std::int64_t{1} << 20, nullptr, spill_threads},
                    *work_file_, log_);
    std::size_t next = 0;
    while (next < entries.size()) {
      const std::span<std::uint8_t> room =
          sorter_->claim_entry_places(std::min(wanted, entries.size() - next));
      ASSERT_EQ(room.size() % 6, 0u);
      const std::size_t count = room.size() / 6;
      ASSERT_GE(count, 1u);
      for (std::size_t i = 0; i < count; ++i) {
        std::copy(entries[next + i].begin(), entries[next + i].end(),
                  room.begin() + static_cast<std::ptrdiff_t>(6 * i));
      }
      sorter_->insert_claimed_entries(count);
      next += count;
    }
    SequentialOutput index_file(HostFile::create_for_writing(dir_ / "IDX.TXT", "index file"));
    IndexWriter index(index_file, {4, SuffixOrder::low_byte_first}, 6);
    sorter_->write_index(index);
    const std::uint64_t lines = index_file.bytes_written();
    index_file.close();
    index_ = testing::read_file(dir_ / "IDX.TXT");
    index_.resize(lines);
    merge_bytes_ = work_file_->bytes_written();
  }

  testing::TempDir dir_;
  EventLog log_;
  std::optional<SequentialOutput> work_file_;
  std::optional<GatheringOrdering> sorter_;
  Bytes index_;
  std::uint64_t merge_bytes_ = 0;
};

TEST_F(GatheringOrderingTest, AtMostCapacityEntriesAreWrittenFromMemory) {
  for (const std::uint32_t count : {0u, 1u, 500u}) {
    SCOPED_TRACE(std::to_string(count) + " entries");
    log_.events.clear();
    const std::vector<Entry> entries = make_entries(count);
    run(entries, 500, 64);
    EXPECT_EQ(index_, index_lines_of(entries));
    EXPECT_EQ(log_.events, (std::vector<std::string>{"count " + std::to_string(count)}));
    EXPECT_EQ(merge_bytes_, 0u);
    // No run spilled: the job's phase is the writing from memory.
    EXPECT_EQ(sorter_->tally().runs_written, 0u);
  }
}

TEST_F(GatheringOrderingTest, OneEntryMoreThanTheCapacitySpillsAndMerges) {
  // 501 entries at capacity 500: a run of 500, spilled when the 501st
  // arrives, and a run of 1 at the end, each sorted; the runs are kept after
  // the merge.
  const std::vector<Entry> entries = make_entries(501);
  run(entries, 500, 1000);
  EXPECT_EQ(index_, index_lines_of(entries));
  EXPECT_EQ(log_.events, (std::vector<std::string>{"spill start", "spill end", "spill start",
                                                   "spill end", "merge start"}));
  // Runs spilled: the job's phase is the merge.
  EXPECT_EQ(sorter_->tally().runs_written, 2u);
  work_file_->close();
  Bytes expected(entries.size() * 6);
  std::vector<Entry> first_run(entries.begin(), entries.begin() + 500);
  std::sort(first_run.begin(), first_run.end());
  first_run.push_back(entries.back());
  for (std::size_t i = 0; i < first_run.size(); ++i)
    std::copy(first_run[i].begin(), first_run[i].end(),
              expected.begin() + static_cast<std::ptrdiff_t>(6 * i));
  Bytes file = testing::read_file(dir_ / "$$$.TMP");
  ASSERT_GE(file.size(), expected.size());
  file.resize(expected.size());
  EXPECT_EQ(file, expected);
}

TEST_F(GatheringOrderingTest, RoomsOfAnySizeAndManyRunsGiveTheSameIndex) {
  const std::vector<Entry> entries = make_entries(3000);
  const Bytes expected = index_lines_of(entries);
  struct Case {
    std::int64_t capacity;
    std::size_t wanted;
    int spills;
  };
  for (const Case& c :
       std::vector<Case>{{1, 1, 3000}, {7, 3, 429}, {2999, 1000, 2}, {3000, 5, 0}}) {
    SCOPED_TRACE("capacity " + std::to_string(c.capacity) + ", rooms of " +
                 std::to_string(c.wanted));
    log_.events.clear();
    run(entries, c.capacity, c.wanted);
    EXPECT_EQ(index_, expected);
    EXPECT_EQ(std::count(log_.events.begin(), log_.events.end(), "spill start"), c.spills);
  }
}

TEST_F(GatheringOrderingTest, TwoRunsInMemoryAreTwoThirdsOfTheCapacityEachSorted) {
  // Capacity 300,000: runs of 200,000 entries (1.2 MB, more than the least
  // of two runs in memory), with spill threads the first three handed over
  // as the next fills and the last 100,000 written at the end, without them
  // each written as it fills. Either way the work file holds the same runs,
  // each sorted, in order, and the index is that of one run.
  const std::vector<Entry> entries = make_entries(700000);
  const Bytes expected_index = index_lines_of(entries);
  const OrderingSettings settings{
      OrderingMethod::gather_and_sort, 6, 300000, 1000000, 1 << 20, nullptr, 2};
  ASSERT_TRUE(holds_two_runs(settings));
  EXPECT_EQ(gathering_run_length(settings), 200000u);
  struct Case {
    std::size_t wanted;
    unsigned spill_threads;
    std::size_t run_length;
    int runs;
  };
  for (const Case& c :
       std::vector<Case>{{4096, 2, 200000, 4}, {200000, 2, 200000, 4}, {4096, 0, 200000, 4}}) {
    SCOPED_TRACE("rooms of " + std::to_string(c.wanted) + ", spill threads " +
                 std::to_string(c.spill_threads));
    log_.events.clear();
    run(entries, 300000, c.wanted, 1000000, c.spill_threads);
    EXPECT_TRUE(index_ == expected_index);
    EXPECT_EQ(sorter_->tally().runs_written, static_cast<std::uint64_t>(c.runs));
    std::vector<std::string> events;
    for (int r = 0; r < c.runs; ++r) events.insert(events.end(), {"spill start", "spill end"});
    events.push_back("merge start");
    EXPECT_EQ(log_.events, events);
    work_file_->close();
    Bytes expected(entries.size() * 6);
    for (std::size_t first = 0; first < entries.size(); first += c.run_length) {
      std::vector<Entry> one_run(entries.begin() + static_cast<std::ptrdiff_t>(first),
                                 entries.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                       first + c.run_length, entries.size())));
      std::sort(one_run.begin(), one_run.end());
      for (std::size_t i = 0; i < one_run.size(); ++i)
        std::copy(one_run[i].begin(), one_run[i].end(),
                  expected.begin() + static_cast<std::ptrdiff_t>(6 * (first + i)));
    }
    Bytes file = testing::read_file(dir_ / "$$$.TMP");
    ASSERT_GE(file.size(), expected.size());
    file.resize(expected.size());
    EXPECT_TRUE(file == expected);
  }
  // With or without spill threads alike; when the input holds no more than
  // one run, or when two thirds of one are less than 1 MiB, the runs are the
  // capacity.
  EXPECT_EQ(gathering_run_length({OrderingMethod::gather_and_sort, 6, 300000, 1000000, 1 << 20}),
            200000u);
  EXPECT_EQ(gathering_run_length(
                {OrderingMethod::gather_and_sort, 6, 300000, 300000, 1 << 20, nullptr, 2}),
            300000u);
  EXPECT_EQ(gathering_run_length(
                {OrderingMethod::gather_and_sort, 6, 262143, 1000000, 1 << 20, nullptr, 2}),
            262143u);
  EXPECT_EQ(gathering_run_length(
                {OrderingMethod::gather_and_sort, 6, 262146, 1000000, 1 << 20, nullptr, 2}),
            174764u);
}

TEST_F(GatheringOrderingTest, TheRunIsNoLargerThanTheInputCanFill) {
  // A capacity far beyond what the input holds allocates only for the input.
  const std::vector<Entry> entries = make_entries(100);
  run(entries, std::int64_t{1} << 40, 7, 100);
  EXPECT_EQ(index_, index_lines_of(entries));
  EXPECT_EQ(log_.events, (std::vector<std::string>{"count 100"}));
}

}  // namespace
}  // namespace vuvudava
