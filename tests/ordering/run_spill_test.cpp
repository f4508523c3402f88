#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "files/sequential_output.h"
#include "ordering/insertion_ordering.h"
#include "ordering/sort_listener.h"
#include "os/host_file.h"
#include "support/temp_dir.h"

namespace vuvudava {
namespace {

using testing::Bytes;
using Entry = std::vector<std::uint8_t>;

// Records every screen call with the bytes the work file had taken by then.
class RecordingListener : public SortListener {
 public:
  struct Event {
    std::string what;
    std::uint64_t bytes_written;
    friend bool operator==(const Event&, const Event&) = default;
  };

  void watch(const SequentialOutput& file) { file_ = &file; }
  void show_spill_start() override { events.push_back({"spill start", file_->bytes_written()}); }
  void show_spill_end() override { events.push_back({"spill end", file_->bytes_written()}); }
  void show_merge_start() override { events.push_back({"merge start", file_->bytes_written()}); }
  void show_count_message(std::int64_t) override {
    events.push_back({"count message", file_->bytes_written()});
  }

  std::vector<Event> events;

 private:
  const SequentialOutput* file_ = nullptr;
};

class RunSpillTest : public ::testing::Test {
 protected:
  void start(std::size_t entry_length, std::int32_t capacity) {
    work_file_.emplace(HostFile::create_for_writing(dir_ / "$$$.TMP", "work file"));
    listener_.watch(*work_file_);
    sorter_.emplace(entry_length, capacity, *work_file_, listener_);
  }

  void feed(const Entry& entry) {
    const std::span<std::uint8_t> place = sorter_->claim_entry_places(1);
    ASSERT_EQ(place.size(), entry.size());
    std::copy(entry.begin(), entry.end(), place.begin());
    sorter_->insert_claimed_entries(1);
  }

  // Feeds entries through rooms of up to wanted entries, as the scan does: a
  // room never reaches past the entry that fills the table.
  void feed_in_rooms(const std::vector<Entry>& entries, std::size_t wanted) {
    std::size_t next = 0;
    while (next < entries.size()) {
      const std::size_t asked = std::min(wanted, entries.size() - next);
      const std::span<std::uint8_t> room = sorter_->claim_entry_places(asked);
      const std::size_t length = entries[next].size();
      ASSERT_EQ(room.size() % length, 0u);
      const std::size_t count = room.size() / length;
      ASSERT_GE(count, 1u);
      ASSERT_LE(count, asked);
      const std::size_t spilled_before = listener_.events.size();
      for (std::size_t i = 0; i < count; ++i) {
        std::copy(entries[next + i].begin(), entries[next + i].end(),
                  room.begin() + static_cast<std::ptrdiff_t>(i * length));
      }
      sorter_->insert_claimed_entries(count);
      next += count;
      // A spill, if any, came after the last entry of the room: nothing is held.
      if (listener_.events.size() != spilled_before) {
        EXPECT_EQ(sorter_->table().entry_count(), 0);
      }
    }
  }

  // The data bytes of the closed work file, without end mark and filler.
  Bytes written_data() {
    const std::uint64_t data_bytes = work_file_->bytes_written();
    work_file_->close();
    Bytes bytes = testing::read_file(dir_ / "$$$.TMP");
    EXPECT_GE(bytes.size(), data_bytes);
    bytes.resize(data_bytes);
    return bytes;
  }

  testing::TempDir dir_;
  RecordingListener listener_;
  std::optional<SequentialOutput> work_file_;
  std::optional<InsertionOrdering> sorter_;
};

// A 3-byte entry: one key byte, then the record number low byte first.
Entry entry_of(char key, std::uint16_t record) {
  return {static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(record & 0xFF),
          static_cast<std::uint8_t>(record >> 8)};
}

TEST_F(RunSpillTest, WritesTheHeldEntriesInAscendingOrderWithNothingBetween) {
  start(3, 10);
  feed(entry_of('D', 1));
  feed(entry_of('B', 2));
  feed(entry_of('C', 3));
  feed(entry_of('B', 1));
  ASSERT_FALSE(sorter_->spilled());
  ASSERT_TRUE(listener_.events.empty());

  sorter_->spill_run();

  EXPECT_TRUE(sorter_->spilled());
  EXPECT_EQ(sorter_->table().entry_count(), 0);
  EXPECT_EQ(sorter_->table().total_entry_count(), 4);
  EXPECT_TRUE(sorter_->table().order_positions().empty());
  // The start message comes before the first byte of the run, the end message
  // after the last.
  const std::vector<RecordingListener::Event> expected_events = {{"spill start", 0},
                                                                 {"spill end", 12}};
  EXPECT_EQ(listener_.events, expected_events);
  EXPECT_EQ(written_data(), (Bytes{'B', 1, 0, 'B', 2, 0, 'C', 3, 0, 'D', 1, 0}));
}

TEST_F(RunSpillTest, AFullTableIsSpilledRightAfterTheInsertionThatFillsIt) {
  start(3, 3);
  feed(entry_of('C', 1));
  feed(entry_of('A', 2));
  EXPECT_FALSE(sorter_->spilled());
  EXPECT_EQ(work_file_->bytes_written(), 0u);
  feed(entry_of('B', 3));
  EXPECT_TRUE(sorter_->spilled());
  EXPECT_EQ(sorter_->table().entry_count(), 0);
  EXPECT_EQ(listener_.events.size(), 2u);

  // The next table starts empty at index 1; the flag stays set.
  feed(entry_of('Z', 4));
  EXPECT_TRUE(sorter_->spilled());
  EXPECT_EQ(sorter_->table().entry_count(), 1);
  EXPECT_EQ(sorter_->table().total_entry_count(), 4);
  EXPECT_EQ(written_data(), (Bytes{'A', 2, 0, 'B', 3, 0, 'C', 1, 0}));
}

TEST_F(RunSpillTest, FullSpillsLeaveRunsAtFixedSlots) {
  struct Case {
    std::int32_t capacity;
    std::int32_t run_length;  // entries per full spill
    std::int32_t full_runs;
    std::int32_t left_over;  // entries of the last, partial run
  };
  // The first entry of a table is never tested, so capacity 1 spills pairs.
  const std::vector<Case> cases = {{1, 2, 3, 1}, {2, 2, 4, 0}, {4, 4, 3, 2}, {7, 7, 5, 6}};
  constexpr std::size_t entry_length = 5;
  std::mt19937 random(7);
  // Entries fed one at a time, or in rooms as large as the table gives.
  for (const std::size_t wanted : {std::size_t{1}, std::size_t{1000}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE("capacity " + std::to_string(c.capacity) + ", rooms of up to " +
                   std::to_string(wanted));
      start(entry_length, c.capacity);
      listener_.events.clear();

      std::vector<Entry> fed;
      const std::int32_t total = c.full_runs * c.run_length + c.left_over;
      for (std::int32_t record = 1; record <= total; ++record) {
        Entry entry = {static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
                       static_cast<std::uint8_t>(random()),
                       static_cast<std::uint8_t>(record & 0xFF),
                       static_cast<std::uint8_t>(record >> 8)};
        fed.push_back(entry);
      }
      feed_in_rooms(fed, wanted);
      const std::uint64_t run_bytes = static_cast<std::uint64_t>(c.run_length) * entry_length;
      EXPECT_EQ(work_file_->bytes_written(), c.full_runs * run_bytes);
      ASSERT_EQ(listener_.events.size(), 2u * c.full_runs);
      for (std::int32_t r = 0; r < c.full_runs; ++r) {
        const std::vector<RecordingListener::Event> pair = {listener_.events[2 * r],
                                                            listener_.events[2 * r + 1]};
        const std::vector<RecordingListener::Event> expected = {{"spill start", r * run_bytes},
                                                                {"spill end", (r + 1) * run_bytes}};
        EXPECT_EQ(pair, expected) << "run " << r + 1;
      }
      EXPECT_EQ(sorter_->table().entry_count(), c.left_over);
      if (c.left_over > 0) sorter_->spill_run();
      EXPECT_EQ(sorter_->table().total_entry_count(), total);

      // Run r holds the entries fed r-th, sorted, starting at slot
      // (r - 1) * run_length + 1.
      const Bytes data = written_data();
      ASSERT_EQ(data.size(), static_cast<std::size_t>(total) * entry_length);
      for (std::int32_t first = 0; first < total; first += c.run_length) {
        const std::int32_t last = std::min(first + c.run_length, total);
        std::vector<Entry> expected(fed.begin() + first, fed.begin() + last);
        std::sort(expected.begin(), expected.end());
        std::vector<Entry> run;
        for (std::int32_t slot = first; slot < last; ++slot) {
          const auto begin = data.begin() + static_cast<std::ptrdiff_t>(slot * entry_length);
          run.emplace_back(begin, begin + static_cast<std::ptrdiff_t>(entry_length));
        }
        EXPECT_EQ(run, expected) << "run starting at slot " << first + 1;
      }
    }
  }
}

}  // namespace
}  // namespace vuvudava
