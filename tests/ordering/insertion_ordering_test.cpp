#include "ordering/insertion_ordering.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "base/failure.h"
#include "files/sequential_output.h"
#include "ordering/merge_fixture.h"
#include "ordering/sort_listener.h"
#include "os/host_file.h"
#include "output/index_writer.h"
#include "support/faulty_system_calls.h"
#include "support/temp_dir.h"

namespace vuvudava {
namespace {

using namespace merge_testing;

class CountListener final : public SortListener {
 public:
  void show_spill_start() override { ADD_FAILURE() << "spilled"; }
  void show_spill_end() override {}
  void show_merge_start() override { ADD_FAILURE() << "merged"; }
  void show_count_message(std::int64_t entry_count) override { counts.push_back(entry_count); }
  std::vector<std::int64_t> counts;
};

// The entries put into a sorter that holds them all.
void insert_all(InsertionOrdering& sorter, const std::vector<Entry>& entries) {
  for (const Entry& entry : entries) {
    const std::span<std::uint8_t> place = sorter.claim_entry_places(1);
    std::copy(entry.begin(), entry.end(), place.begin());
    sorter.insert_claimed_entries(1);
  }
}

TEST(InsertionOrderingFromMemory, WritesTheHeldEntriesInOrderAfterTheCount) {
  // Fewer entries than a batch handed to the index at once, as many and
  // more; the table of 999 spills at its 999th.
  for (const std::int32_t count : {1, 2, 511, 512, 513, 998}) {
    SCOPED_TRACE(std::to_string(count) + " entries");
    testing::TempDir dir;
    SequentialOutput work_file(HostFile::create_for_writing(dir / "$$$.TMP", "work file"));
    CountListener listener;
    InsertionOrdering sorter(5, 999, work_file, listener);
    const std::vector<Entry> entries = make_entries(count, 3, 13);
    insert_all(sorter, entries);
    IndexFile index;

    sorter.write_index(index.writer());

    EXPECT_EQ(listener.counts, std::vector<std::int64_t>{count});
    EXPECT_EQ(index.lines(), expected_index_lines(entries));
    EXPECT_EQ(work_file.bytes_written(), 0u);
  }
}

// A write of the index failing while it is written from memory: the failure
// is marked with the line being written, the first that does not fit in the
// buffers written before (16 lines of 8 bytes each).
TEST(InsertionOrderingFromMemory, AFailedWriteIsMarkedWithItsLine) {
  const std::vector<Entry> entries = make_entries(100, 3, 17);
  for (const int failing_write : {1, 2, 6}) {
    SCOPED_TRACE("failing write " + std::to_string(failing_write));
    testing::TempDir dir;
    SequentialOutput work_file(HostFile::create_for_writing(dir / "$$$.TMP", "work file"));
    CountListener listener;
    InsertionOrdering sorter(5, 999, work_file, listener);
    insert_all(sorter, entries);
    testing::FaultySystemCalls faults;
    faults.add({SystemCall::write, "IDX.TXT", failing_write, ENOSPC});
    SequentialOutput file(HostFile::create_for_writing(dir / "IDX.TXT", "index file", faults), 128);
    IndexWriter index(file);
    try {
      sorter.write_index(index);
      ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.kind(), FailureKind::disk_full);
      EXPECT_EQ(failure.marked_item(), static_cast<std::uint32_t>(16 * failing_write + 1));
    }
    file.abandon();
  }
}

}  // namespace
}  // namespace vuvudava
