#include "ordering/insertion_merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "files/sequential_output.h"
#include "ordering/insertion_ordering.h"
#include "ordering/merge_fixture.h"
#include "ordering/sort_listener.h"
#include "os/host_file.h"
#include "support/temp_dir.h"

namespace vuvudava {
namespace {

using namespace merge_testing;

class CountingListener : public SortListener {
 public:
  void show_spill_start() override { events.push_back("spill start"); }
  void show_spill_end() override { events.push_back("spill end"); }
  void show_merge_start() override { events.push_back("merge start"); }
  void show_count_message(std::int64_t) override { events.push_back("count message"); }
  std::vector<std::string> events;
};

// A scan's worth of entries fed to a real sorter over a work file,
// then the merge.
class FinishByMerge {
 public:
  FinishByMerge(const std::vector<Entry>& entries, std::int32_t capacity)
      : work_file_(HostFile::create_for_writing(dir_ / "$$$.TMP", "work file")),
        sorter_(entries.front().size(), capacity, work_file_, listener_) {
    for (const Entry& entry : entries) {
      const std::span<std::uint8_t> place = sorter_.claim_entry_places(1);
      std::copy(entry.begin(), entry.end(), place.begin());
      sorter_.insert_claimed_entries(1);
    }
    plan_ = finish_by_merge(sorter_, index_.writer());
  }

  Bytes index_lines() { return index_.lines(); }
  Bytes work_file_bytes() const { return testing::read_file(dir_ / "$$$.TMP"); }
  bool work_file_open() const { return work_file_.is_open(); }
  const std::vector<std::string>& events() const { return listener_.events; }
  const IndexPlan& plan() const { return plan_; }

 private:
  testing::TempDir dir_;
  CountingListener listener_;
  SequentialOutput work_file_;
  InsertionOrdering sorter_;
  IndexFile index_;
  IndexPlan plan_;
};

struct SetupCase {
  std::string name;
  std::int32_t total;
  std::int32_t capacity;
  // Runs written, the last one by the merge set-up when entries are held.
  std::int32_t spills;
  // The merge chosen, and the runs it merges (the last one may be empty).
  IndexPlan plan;
};

void PrintTo(const SetupCase& c, std::ostream* out) {
  *out << c.name;
}

class FinishByMergeTest : public ::testing::TestWithParam<SetupCase> {};

TEST_P(FinishByMergeTest, ClosesTheLastRunAndMergesAllEntries) {
  const SetupCase& c = GetParam();
  const std::vector<Entry> entries = make_entries(c.total, 2, 21);
  FinishByMerge job(entries, c.capacity);

  EXPECT_EQ(job.index_lines(), expected_index_lines(entries));
  // Runs, end entry, CR LF, end mark, filler; closed before it was read back.
  EXPECT_EQ(job.work_file_bytes(), work_file_image(entries, c.capacity));
  EXPECT_FALSE(job.work_file_open());
  std::vector<std::string> expected_events;
  for (std::int32_t spill = 0; spill < c.spills; ++spill) {
    expected_events.push_back("spill start");
    expected_events.push_back("spill end");
  }
  expected_events.push_back("merge start");
  EXPECT_EQ(job.events(), expected_events);
  // The merge followed is the one a job's plan names.
  EXPECT_EQ(job.plan(), c.plan);
  EXPECT_EQ(job.plan(), plan_index(c.total, c.capacity));
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, FinishByMergeTest,
    ::testing::Values(
        SetupCase{"buffered_three_runs", 250, 100, 3, {IndexSource::buffered_merge, 3}},
        // Full with the last entry: nothing left to spill, empty last run.
        SetupCase{"no_final_spill", 200, 100, 2, {IndexSource::buffered_merge, 3}},
        SetupCase{"single_full_spill", 100, 100, 1, {IndexSource::buffered_merge, 2}},
        // Fifty runs: buffered with capacity 100, direct with 99.
        SetupCase{"fifty_runs_capacity_100", 4900, 100, 49, {IndexSource::buffered_merge, 50}},
        SetupCase{"fifty_runs_capacity_99", 4900, 99, 50, {IndexSource::direct_merge, 50}},
        SetupCase{"fifty_one_runs", 5000, 100, 50, {IndexSource::direct_merge, 51}},
        // Two entries per spill, every slot a run of its own.
        SetupCase{"capacity_1", 7, 1, 4, {IndexSource::direct_merge, 8}},
        SetupCase{"capacity_2", 9, 2, 5, {IndexSource::direct_merge, 5}},
        SetupCase{"capacity_999", 32000, 999, 33, {IndexSource::buffered_merge, 33}}),
    [](const ::testing::TestParamInfo<SetupCase>& info) { return info.param.name; });

// A job's plan says from memory exactly when the sorter never spills.
TEST(FinishByMergePlanTest, TheInsertionOrderingSpillsExactlyWhenThePlanSaysMerge) {
  for (const std::int32_t capacity : {1, 2, 3, 5, 999}) {
    for (std::int32_t total = 1; total <= 12; ++total) {
      testing::TempDir dir;
      SequentialOutput work_file(HostFile::create_for_writing(dir / "$$$.TMP", "work file"));
      CountingListener listener;
      InsertionOrdering sorter(4, capacity, work_file, listener);
      for (const Entry& entry : make_entries(total, 2, 9)) {
        const std::span<std::uint8_t> place = sorter.claim_entry_places(1);
        std::copy(entry.begin(), entry.end(), place.begin());
        sorter.insert_claimed_entries(1);
      }
      EXPECT_EQ(sorter.spilled(), plan_index(total, capacity).source != IndexSource::memory)
          << total << " entries, capacity " << capacity;
    }
  }
}

TEST(FinishByMergeStrategiesTest, BothStrategiesWriteTheSameIndexFile) {
  const std::vector<Entry> entries = make_entries(4900, 3, 33);
  ASSERT_EQ(choose_merge_strategy(merge_run_count(4900, 100), 100), MergeStrategy::buffered);
  ASSERT_EQ(choose_merge_strategy(merge_run_count(4900, 99), 99), MergeStrategy::direct);
  FinishByMerge buffered(entries, 100);
  FinishByMerge direct(entries, 99);
  const Bytes lines = buffered.index_lines();
  EXPECT_EQ(lines, direct.index_lines());
  EXPECT_EQ(lines, expected_index_lines(entries));
}

TEST(FinishByMergeRunsTest, CapacityOneWithThirtyTwoThousandRunsFinishes) {
  const std::vector<Entry> entries = make_entries(32767, 1, 17);
  FinishByMerge job(entries, 1);
  EXPECT_EQ(job.index_lines(), expected_index_lines(entries));
}

}  // namespace
}  // namespace vuvudava
