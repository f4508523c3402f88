#include "scan/record_scan.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "keys/entry_builder.h"
#include "support/temp_dir.h"

namespace vuvudava {
namespace {

using testing::Bytes;

// Records from memory, handed out per_call at a time (fewer where the data
// end); past the last one every record is zeros, as for a file.
class MemoryRecords final : public RecordSource {
 public:
  MemoryRecords(std::int32_t record_length, std::vector<Bytes> records, std::size_t per_call = 1)
      : records_(std::move(records)),
        length_(static_cast<std::size_t>(record_length)),
        per_call_(per_call) {}

  std::span<const std::uint8_t> next_records() override {
    block_.clear();
    if (reads_ >= records_.size()) {
      block_.assign(length_, 0);
      ++reads_;
    } else {
      for (std::size_t i = 0; i < per_call_ && reads_ < records_.size(); ++i) {
        block_.insert(block_.end(), records_[reads_].begin(), records_[reads_].end());
        ++reads_;
      }
    }
    return block_;
  }
  void put_back_records(std::size_t count) override {
    ASSERT_LE(count * length_, block_.size());
    reads_ -= count;
  }
  // Records handed out and not put back.
  std::size_t reads() const { return reads_; }

 private:
  std::vector<Bytes> records_;
  std::size_t length_;
  std::size_t per_call_;
  Bytes block_;
  std::size_t reads_ = 0;
};

// The same nonzero record forever, a block of them at a time.
class EndlessRecords final : public RecordSource {
 public:
  explicit EndlessRecords(std::int32_t record_length)
      : block_(static_cast<std::size_t>(record_length) * 1000, 'r') {}
  std::span<const std::uint8_t> next_records() override { return block_; }
  void put_back_records(std::size_t) override { ADD_FAILURE() << "records put back"; }

 private:
  Bytes block_;
};

// Keeps every entry built and everything shown, in order. Hands out room for
// at most room_limit entries at a time; the insert numbered failing_insert
// (from 1; 0 for none) fails with Disk full.
class ScanLog final : public EntrySink, public ScanListener {
 public:
  explicit ScanLog(std::size_t entry_length, std::size_t room_limit = 1,
                   std::size_t failing_insert = 0)
      : entry_length_(entry_length), room_limit_(room_limit), failing_insert_(failing_insert) {}

  std::span<std::uint8_t> claim_entry_places(std::size_t wanted) override {
    EXPECT_EQ(claimed_, 0u) << "room claimed twice";
    EXPECT_GE(wanted, 1u);
    claimed_ = std::min(wanted, room_limit_);
    room_.assign(claimed_ * entry_length_, std::uint8_t{0xEE});
    return room_;
  }
  void insert_claimed_entries(std::size_t count) override {
    EXPECT_GE(count, 1u);
    EXPECT_LE(count, claimed_) << "more entries inserted than claimed";
    if (++inserts_ == failing_insert_) throw Failure(FailureKind::disk_full);
    for (std::size_t i = 0; i < count; ++i) {
      entries.emplace_back(room_.begin() + static_cast<std::ptrdiff_t>(i * entry_length_),
                           room_.begin() + static_cast<std::ptrdiff_t>((i + 1) * entry_length_));
    }
    events.push_back("insert " + std::to_string(count));
    claimed_ = 0;
  }
  void show_scan_header() override { ++headers; }
  void show_progress_count(std::int64_t record_number) override {
    progress.push_back(record_number);
    events.push_back("progress " + std::to_string(record_number));
  }

  // The record numbers of entries without keys (2-byte suffix, low byte first).
  std::vector<int> record_numbers() const {
    std::vector<int> numbers;
    for (const Bytes& entry : entries) numbers.push_back(entry[0] | (entry[1] << 8));
    return numbers;
  }

  std::vector<Bytes> entries;
  std::vector<std::int64_t> progress;
  std::vector<std::string> events;
  int headers = 0;

 private:
  std::size_t entry_length_;
  std::size_t room_limit_;
  std::size_t failing_insert_;
  std::size_t inserts_ = 0;
  Bytes room_;
  std::size_t claimed_ = 0;
};

std::vector<int> numbers_from(int first, int last) {
  std::vector<int> numbers;
  for (int n = first; n <= last; ++n) numbers.push_back(n);
  return numbers;
}

// n records of record_length bytes, each filled with its record number's low
// byte + 1 (so none is all zeros or all 0xFA).
std::vector<Bytes> plain_records(int n, std::int32_t record_length) {
  std::vector<Bytes> records;
  for (int r = 1; r <= n; ++r) {
    records.emplace_back(static_cast<std::size_t>(record_length),
                         static_cast<std::uint8_t>(r % 200 + 1));
  }
  return records;
}

// Scans records with no keys, so each entry is just its record number.
class ScanTest : public ::testing::Test {
 protected:
  ScanTally scan(MemoryRecords& records, std::int32_t record_length, std::int32_t estimate) {
    return scan_records(records, builder_for(record_length), {record_length, estimate}, log, log);
  }
  const EntryBuilder& builder_for(std::int32_t record_length) {
    builder.emplace(KeyTable{}, record_length);
    return *builder;
  }

  // The item that a failure of each insert is marked with: the scan of the
  // records that make_records() gives, made again with each insert failing in
  // turn until the scan gets through.
  template <typename MakeRecords>
  std::vector<std::uint32_t> items_at_inserts(const MakeRecords& make_records,
                                              std::int32_t record_length,
                                              const ScanSettings& settings,
                                              std::size_t room_limit = 1) {
    std::vector<std::uint32_t> items;
    for (std::size_t failing = 1;; ++failing) {
      auto records = make_records();
      ScanLog failing_log(2, room_limit, failing);
      try {
        scan_records(records, builder_for(record_length), settings, failing_log, failing_log);
        return items;
      } catch (const Failure& failure) {
        EXPECT_EQ(failure.kind(), FailureKind::disk_full);
        items.push_back(failure.marked_item().value_or(0));
      }
    }
  }

  std::optional<EntryBuilder> builder;
  ScanLog log{2};
};

TEST_F(ScanTest, ReadsFullRecordsThroughTheZeroRecordAfterThem) {
  MemoryRecords records(128, plain_records(5, 128));
  EXPECT_EQ(scan(records, 128, 5).end_record, 6u);
  EXPECT_EQ(records.reads(), 6u);
  EXPECT_EQ(log.record_numbers(), numbers_from(1, 5));
  EXPECT_EQ(log.headers, 1);
}

TEST_F(ScanTest, ZeroRecordEndsTheInputOnlyNearTheEstimatedEnd) {
  struct Case {
    const char* name;
    std::int32_t record_length;
    std::int32_t estimate;
    int zero_at;      // the one all-zero record among 100
    int last_record;  // the record the scan ends at
  };
  // The window is (128 \ record length) + 1 records before the estimate.
  const std::vector<Case> cases = {
      {"record length 64, at the window's edge", 64, 19, 16, 16},
      {"record length 64, just before the window", 64, 19, 15, 101},
      {"record length 64, at the estimate", 64, 19, 19, 19},
      {"record length 200, at the window's edge", 200, 10, 9, 9},
      {"record length 200, just before the window", 200, 10, 8, 101},
      {"record length 10, at the window's edge", 10, 89, 76, 76},
      {"record length 10, just before the window", 10, 89, 75, 101},
      {"past the estimate", 128, 3, 20, 20},
  };
  for (const Case& c : cases) {
    std::vector<Bytes> data = plain_records(100, c.record_length);
    data[static_cast<std::size_t>(c.zero_at - 1)].assign(static_cast<std::size_t>(c.record_length),
                                                         0);
    MemoryRecords records(c.record_length, data);
    ScanLog log(2);
    const ScanTally tally = scan_records(records, builder_for(c.record_length),
                                         {c.record_length, c.estimate}, log, log);
    EXPECT_EQ(records.reads(), static_cast<std::size_t>(c.last_record)) << c.name;
    EXPECT_EQ(tally.end_record, c.last_record) << c.name;
    EXPECT_EQ(tally.deleted_records, 0) << c.name;
    // Every record before the end is sorted, a zero record too.
    std::vector<int> expected = numbers_from(1, std::min(c.last_record - 1, 100));
    EXPECT_EQ(log.record_numbers(), expected) << c.name;
  }
}

TEST_F(ScanTest, ZeroRecordFarFromTheEndIsSortedByItsKeys) {
  const KeyTable keys = [] {
    KeyTable table;
    table.keys.push_back({1, 2, KeyType::integer});
    table.total_key_length = 2;
    return table;
  }();
  // With 200-byte records and an estimate of 3, a zero record ends the input
  // from record 2 on: record 1 is sorted, the zeros past the data end it.
  const EntryBuilder with_key(keys, 200);
  MemoryRecords records(200, {Bytes(200, 0x00), Bytes(200, 0x11)});
  ScanLog log(with_key.entry_length());
  scan_records(records, with_key, {200, 3}, log, log);
  EXPECT_EQ(records.reads(), 3u);
  ASSERT_EQ(log.entries.size(), 2u);
  EXPECT_EQ(log.entries[0], (Bytes{0x80, 0x00, 0x01, 0x00}));
  EXPECT_EQ(log.entries[1], (Bytes{0x91, 0x11, 0x02, 0x00}));
}

TEST_F(ScanTest, SkipsDeletedRecordsAndUsesUpTheirNumbers) {
  std::vector<Bytes> data = plain_records(6, 128);
  data[2].assign(128, 0xFA);
  data[3].assign(128, 0xFA);
  Bytes almost_deleted(128, 0xFA);
  almost_deleted[127] = 0xFB;
  data[5] = almost_deleted;
  MemoryRecords records(128, data);
  const ScanTally tally = scan(records, 128, 6);
  EXPECT_EQ(records.reads(), 7u);
  EXPECT_EQ(log.record_numbers(), (std::vector<int>{1, 2, 5, 6}));
  // Only the two records of 0xFA alone count as deleted.
  EXPECT_EQ(tally.deleted_records, 2);
  EXPECT_EQ(tally.end_record, 7);
  // A failure of the sink is marked with the record whose entry it inserts.
  EXPECT_EQ(items_at_inserts([&] { return MemoryRecords(128, data); }, 128, {128, 6}),
            (std::vector<std::uint32_t>{1, 2, 5, 6}));
}

TEST_F(ScanTest, ShowsProgressForEveryTenthRecordWhateverBecomesOfIt) {
  std::vector<Bytes> data = plain_records(40, 128);
  data[9].assign(128, 0xFA);  // record 10 is deleted
  data[29].assign(128, 0);    // record 30 ends the input
  MemoryRecords records(128, data);
  scan(records, 128, 30);
  EXPECT_EQ(log.progress, (std::vector<std::int64_t>{10, 20, 30}));
  EXPECT_EQ(log.entries.size(), 28u);
}

TEST_F(ScanTest, EmptyInputEndsAtRecordOne) {
  struct Case {
    std::int32_t record_length;
    std::int32_t estimate;
  };
  // Estimates of an empty file: 0, less the short-record adjustment.
  for (const Case& c : std::vector<Case>{{128, 0}, {10, -11}, {1, -127}, {1000, 0}}) {
    MemoryRecords records(c.record_length, {});
    ScanLog log(2);
    scan_records(records, builder_for(c.record_length), {c.record_length, c.estimate}, log, log);
    EXPECT_EQ(records.reads(), 1u) << c.record_length;
    EXPECT_TRUE(log.entries.empty()) << c.record_length;
    EXPECT_TRUE(log.progress.empty()) << c.record_length;
    EXPECT_EQ(log.headers, 1) << c.record_length;
  }
}

TEST_F(ScanTest, EndRecordAtTheLastRecordNumberIsAccepted) {
  MemoryRecords records(4, plain_records(32766, 4));
  scan(records, 4, 32767);
  EXPECT_EQ(records.reads(), 32767u);
  EXPECT_EQ(log.entries.size(), 32766u);
}

TEST_F(ScanTest, NeedingRecord32768IsAnIllegalFunctionCall) {
  EndlessRecords records(4);
  try {
    scan_records(records, builder_for(4), {4, 32767}, log, log);
    FAIL() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind(), FailureKind::illegal_function_call);
    EXPECT_EQ(failure.marked_item(), 32767u);
  }
  EXPECT_EQ(log.entries.size(), 32767u);
  EXPECT_EQ(log.record_numbers().back(), 32767);
}

// Blocks of three records, the read of block failing_read (from 1) throwing
// what throw_failure() throws.
class FailingRecords final : public RecordSource {
 public:
  FailingRecords(std::size_t failing_read, std::function<void()> throw_failure)
      : failing_read_(failing_read), throw_failure_(std::move(throw_failure)) {}
  std::span<const std::uint8_t> next_records() override {
    if (++reads_ == failing_read_) throw_failure_();
    return block_;
  }
  void put_back_records(std::size_t) override {}

 private:
  std::size_t failing_read_;
  std::function<void()> throw_failure_;
  std::size_t reads_ = 0;
  Bytes block_ = Bytes(3 * 4, 'r');
};

TEST_F(ScanTest, WhatAReadThrowsIsMarkedWithTheRecordItWasFor) {
  struct Case {
    const char* name;
    std::size_t failing_read;
    std::function<void()> throw_failure;
    FailureKind kind;
    std::uint32_t item;
  };
  const std::vector<Case> cases = {
      {"first read", 1, [] { throw Failure(FailureKind::disk_media_error); },
       FailureKind::disk_media_error, 1},
      {"third read", 3, [] { throw Failure(FailureKind::device_io_error); },
       FailureKind::device_io_error, 7},
      {"no memory for the read", 2, [] { throw std::bad_alloc(); }, FailureKind::out_of_memory, 4},
  };
  for (const Case& c : cases) {
    FailingRecords records(c.failing_read, c.throw_failure);
    ScanLog log(2, 1000);
    try {
      scan_records(records, builder_for(4), {4, 1000}, log, log);
      ADD_FAILURE() << c.name << ": no failure";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.kind(), c.kind) << c.name;
      EXPECT_EQ(failure.marked_item(), c.item) << c.name;
    }
  }
}

TEST_F(ScanTest, BlocksOfRecordsAndRoomsOfEntriesGiveTheSameEntries) {
  // Deleted records, a zero record far from the end and an end record, handed
  // out one at a time or in blocks, into rooms of one or more entries.
  std::vector<Bytes> data = plain_records(95, 128);
  for (int r : {3, 4, 20, 21, 22, 61}) data[static_cast<std::size_t>(r - 1)].assign(128, 0xFA);
  data[39].assign(128, 0);  // record 40: far from the estimated end
  data[89].assign(128, 0);  // record 90 ends the input
  std::vector<int> expected;
  for (int r = 1; r < 90; ++r) {
    if (r != 3 && r != 4 && r != 20 && r != 21 && r != 22 && r != 61) expected.push_back(r);
  }
  struct Case {
    std::size_t per_call;
    std::size_t room_limit;
  };
  for (const Case& c : std::vector<Case>{{1, 1}, {7, 3}, {95, 1000}, {64, 5}, {2, 64}}) {
    SCOPED_TRACE("blocks of " + std::to_string(c.per_call) + ", rooms of " +
                 std::to_string(c.room_limit));
    MemoryRecords records(128, data, c.per_call);
    ScanLog log(2, c.room_limit);
    const ScanTally tally = scan_records(records, builder_for(128), {128, 91}, log, log);
    EXPECT_EQ(log.record_numbers(), expected);
    EXPECT_EQ(log.progress, (std::vector<std::int64_t>{10, 20, 30, 40, 50, 60, 70, 80, 90}));
    EXPECT_EQ(tally.end_record, 90u);
    // The records after the end record are put back, unlooked at.
    EXPECT_EQ(records.reads(), 90u);
  }
}

TEST_F(ScanTest, FullRoomGoesToTheSinkBeforeTheNextRecord) {
  // Rooms of 4 entries: each full room is handed over while the scan still
  // stands at the record that filled it (a failure there is marked with it),
  // so that a spill comes before the next record's progress count; a room
  // that the block leaves part-filled goes over at the block's end.
  std::vector<Bytes> data = plain_records(12, 128);
  for (int r = 5; r <= 9; ++r) data[static_cast<std::size_t>(r - 1)].assign(128, 0xFA);
  MemoryRecords records(128, data, 12);
  ScanLog log(2, 4);
  scan_records(records, builder_for(128), {128, 12}, log, log);
  EXPECT_EQ(log.record_numbers(), (std::vector<int>{1, 2, 3, 4, 10, 11, 12}));
  EXPECT_EQ(items_at_inserts([&] { return MemoryRecords(128, data, 12); }, 128, {128, 12}, 4),
            (std::vector<std::uint32_t>{4, 12}));
  EXPECT_EQ(log.events, (std::vector<std::string>{"insert 4", "progress 10", "insert 3"}));
}

TEST_F(ScanTest, TheRecordNumberLimitIsTheSettingsOne) {
  // With a 4-byte suffix the scan counts past 32,767.
  const EntryBuilder wide(KeyTable{}, 4, {4, SuffixOrder::low_byte_first});
  std::vector<Bytes> data = plain_records(40000, 4);
  MemoryRecords records(4, data, 4096);
  ScanLog log(4, 1000);
  const ScanTally tally = scan_records(records, wide, {4, 40001 - 31, UINT32_MAX}, log, log);
  ASSERT_EQ(log.entries.size(), 40000u);
  EXPECT_EQ(log.entries[39999], (Bytes{0x40, 0x9C, 0x00, 0x00}));  // 40,000
  EXPECT_EQ(tally.end_record, 40001u);

  // A lower limit fails where it lies, with the hint of the settings.
  EndlessRecords endless(4);
  ScanLog limited(2, 7);
  try {
    scan_records(endless, builder_for(4), {4, 1000, 100, "; try harder"}, limited, limited);
    FAIL() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind(), FailureKind::illegal_function_call);
    EXPECT_EQ(failure.context(),
              "scanning record 101: the input has no end-of-input record within 100 records; "
              "try harder");
    EXPECT_EQ(failure.marked_item(), 100u);
  }
  EXPECT_EQ(limited.entries.size(), 100u);
}

}  // namespace
}  // namespace vuvudava
