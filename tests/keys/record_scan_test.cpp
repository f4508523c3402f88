#include "keys/record_scan.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fileio/failure.h"
#include "keys/entry_builder.h"
#include "support/temp_dir.h"

namespace vuvudava {
namespace {

using testing::Bytes;

// Records from memory; past the last one every record is zeros, as for a file.
class MemoryRecords final : public RecordSource {
 public:
  MemoryRecords(std::int32_t record_length, std::vector<Bytes> records)
      : records_(std::move(records)), zeros_(static_cast<std::size_t>(record_length), 0) {}

  std::span<const std::uint8_t> next_record() override {
    const std::size_t index = reads_++;
    return index < records_.size() ? std::span<const std::uint8_t>(records_[index]) : zeros_;
  }
  std::size_t reads() const { return reads_; }

 private:
  std::vector<Bytes> records_;
  Bytes zeros_;
  std::size_t reads_ = 0;
};

// The same nonzero record forever.
class EndlessRecords final : public RecordSource {
 public:
  explicit EndlessRecords(std::int32_t record_length)
      : record_(static_cast<std::size_t>(record_length), 'r') {}
  std::span<const std::uint8_t> next_record() override { return record_; }

 private:
  Bytes record_;
};

// Keeps every entry built and everything shown.
class ScanLog final : public EntrySink, public ScanListener {
 public:
  ScanLog(std::size_t entry_length, const FailureLocation& location)
      : slot_(entry_length), location_(location) {}

  std::span<std::uint8_t> claim_entry_slot() override {
    EXPECT_FALSE(claimed_) << "slot claimed twice";
    claimed_ = true;
    std::fill(slot_.begin(), slot_.end(), std::uint8_t{0xEE});
    return slot_;
  }
  void insert_claimed_entry() override {
    EXPECT_TRUE(claimed_) << "insert without a claimed slot";
    claimed_ = false;
    entries.push_back(slot_);
    items_at_insert.push_back(location_.item);
  }
  void show_scan_header() override { ++headers; }
  void show_progress_count(std::int32_t record_number) override {
    progress.push_back(record_number);
  }

  // The record numbers of entries without keys.
  std::vector<int> record_numbers() const {
    std::vector<int> numbers;
    for (const Bytes& entry : entries) numbers.push_back(entry[0] | (entry[1] << 8));
    return numbers;
  }

  std::vector<Bytes> entries;
  std::vector<std::uint32_t> items_at_insert;
  std::vector<std::int32_t> progress;
  int headers = 0;

 private:
  Bytes slot_;
  bool claimed_ = false;
  const FailureLocation& location_;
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
    return scan_records(records, builder_for(record_length), {record_length, estimate}, log, log,
                        location);
  }
  const EntryBuilder& builder_for(std::int32_t record_length) {
    builder.emplace(KeyTable{}, record_length);
    return *builder;
  }

  FailureLocation location{JobPhase::scan, 0};
  std::optional<EntryBuilder> builder;
  ScanLog log{2, location};
};

TEST_F(ScanTest, ReadsFullRecordsThroughTheZeroRecordAfterThem) {
  MemoryRecords records(128, plain_records(5, 128));
  scan(records, 128, 5);
  EXPECT_EQ(records.reads(), 6u);
  EXPECT_EQ(log.record_numbers(), numbers_from(1, 5));
  EXPECT_EQ(log.headers, 1);
  EXPECT_EQ(location.item, 6u);
  EXPECT_EQ(location.phase, JobPhase::scan);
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
    ScanLog log(2, location);
    const ScanTally tally = scan_records(records, builder_for(c.record_length),
                                         {c.record_length, c.estimate}, log, log, location);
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
  ScanLog log(with_key.entry_length(), location);
  scan_records(records, with_key, {200, 3}, log, log, location);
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
  // The location names the record whose entry is being inserted.
  EXPECT_EQ(log.items_at_insert, (std::vector<std::uint32_t>{1, 2, 5, 6}));
}

TEST_F(ScanTest, ShowsProgressForEveryTenthRecordWhateverBecomesOfIt) {
  std::vector<Bytes> data = plain_records(40, 128);
  data[9].assign(128, 0xFA);  // record 10 is deleted
  data[29].assign(128, 0);    // record 30 ends the input
  MemoryRecords records(128, data);
  scan(records, 128, 30);
  EXPECT_EQ(log.progress, (std::vector<std::int32_t>{10, 20, 30}));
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
    ScanLog log(2, location);
    scan_records(records, builder_for(c.record_length), {c.record_length, c.estimate}, log, log,
                 location);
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
    scan_records(records, builder_for(4), {4, 32767}, log, log, location);
    FAIL() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind(), FailureKind::illegal_function_call);
  }
  EXPECT_EQ(log.entries.size(), 32767u);
  EXPECT_EQ(log.record_numbers().back(), 32767);
  EXPECT_EQ(location.item, 32767u);
}

}  // namespace
}  // namespace vuvudava
