#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "files/record_file.h"
#include "files/record_stream.h"
#include "os/filtered_system_calls.h"
#include "support/faulty_system_calls.h"
#include "support/temp_dir.h"

namespace vuvudava {
namespace {

using testing::Bytes;
using testing::TempDir;

Bytes pattern(std::size_t length) {
  Bytes bytes(length);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(i % 251 + 1);
  return bytes;
}

// Record r of the file as the layer must show it: bytes past the end are 0x00.
Bytes expected_record(const Bytes& file, std::size_t length, std::uint64_t r) {
  Bytes record(length, 0);
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint64_t at = (r - 1) * length + i;
    if (at < file.size()) record[i] = file[at];
  }
  return record;
}

struct StreamCase {
  std::size_t file_bytes;
  std::int32_t record_length;
  std::size_t block_bytes;
};

TEST(RecordStream, RecordsAcrossBlocksAndPastTheEnd) {
  const std::vector<StreamCase> cases = {
      {23, 5, 1},   // every record assembled from one-byte blocks
      {23, 5, 3},   // blocks shorter than a record
      {23, 5, 5},   // blocks that hold exactly one record
      {23, 5, 7},   // records spanning two blocks
      {23, 5, 23},  // the whole file in one block, last record short
      {20, 5, 10},  // file length a multiple of the record length
      {20, 5, 20},  // a full block at the very end of the file
      {0, 4, 16},   // empty file
      {100000, 333, 4096}, {70000, 32767, std::size_t{1} << 20},
  };
  for (const StreamCase& test_case : cases) {
    SCOPED_TRACE(std::to_string(test_case.file_bytes) + " bytes, L " +
                 std::to_string(test_case.record_length) + ", block " +
                 std::to_string(test_case.block_bytes));
    TempDir dir;
    const Bytes file = pattern(test_case.file_bytes);
    testing::write_file(dir / "DATA.DAT", file);
    // Read by the stream itself, and by a thread that keeps blocks ready.
    for (const std::size_t read_ahead : {std::size_t{0}, std::size_t{3}}) {
      SCOPED_TRACE("read-ahead " + std::to_string(read_ahead));
      RecordStream stream(HostFile::open_for_reading(dir / "DATA.DAT", "input record file"),
                          test_case.record_length, test_case.block_bytes, read_ahead);
      EXPECT_EQ(stream.file_length(), test_case.file_bytes);
      EXPECT_EQ(stream.reads_ahead(), read_ahead != 0);
      const auto length = static_cast<std::size_t>(test_case.record_length);
      // The records of the file, then three wholly past its end.
      const std::uint64_t records = (test_case.file_bytes + length - 1) / length + 3;
      for (std::uint64_t r = 1; r <= records; ++r) {
        const std::span<const std::uint8_t> record = stream.next_record();
        ASSERT_EQ(Bytes(record.begin(), record.end()), expected_record(file, length, r))
            << "record " << r;
      }
    }
  }
}

// Where a stream of 7-byte records in blocks of 64 meets the failure of the
// n-th read: the call of next_records() that throws (counted from 1), or
// nothing when the first calls do not, and its message.
struct MetFailure {
  std::optional<int> call;
  std::string diagnostic;
  friend bool operator==(const MetFailure&, const MetFailure&) = default;
};

MetFailure meet_read_failure(const TempDir& dir, int failing_read, std::size_t read_ahead,
                             int calls) {
  testing::FaultySystemCalls faults;
  faults.add({SystemCall::read, "DATA.DAT", failing_read, EIO});
  RecordStream stream(HostFile::open_for_reading(dir / "DATA.DAT", "input record file", faults), 7,
                      64, read_ahead);
  for (int call = 1; call <= calls; ++call) {
    try {
      stream.next_records();
    } catch (const Failure& failure) {
      return {call, failure.diagnostic()};
    }
  }
  return {};
}

TEST(RecordStream, ReadAheadMeetsEachReadFailureWhereTheStreamsOwnReadsDo) {
  // 20 blocks of 64 bytes. A failing read is met by the call that needs its
  // block, with the same message; a block never asked for is never reported,
  // though the thread may have read it.
  TempDir dir;
  testing::write_file(dir / "DATA.DAT", pattern(20 * 64));
  for (int failing_read = 1; failing_read <= 22; ++failing_read) {
    for (const int calls : {5, 40}) {
      SCOPED_TRACE("read " + std::to_string(failing_read) + ", " + std::to_string(calls) +
                   " calls");
      const MetFailure plain = meet_read_failure(dir, failing_read, 0, calls);
      EXPECT_EQ(meet_read_failure(dir, failing_read, 3, calls), plain);
      EXPECT_EQ(meet_read_failure(dir, failing_read, 1, calls), plain);
    }
  }
}

TEST(RecordStream, BlocksReadByOthersAndPutBack) {
  // Blocks of 4 records of 5 bytes, read into buffers of their own; the bytes
  // after the records looked at go back, and the stream goes on from them,
  // then from the file. A failure put back with them is met after them.
  TempDir dir;
  const Bytes file = pattern(100);
  testing::write_file(dir / "DATA.DAT", file);
  for (const bool with_failure : {false, true}) {
    SCOPED_TRACE(with_failure ? "with a failure" : "without a failure");
    RecordStream stream(HostFile::open_for_reading(dir / "DATA.DAT", "input record file"), 5, 20);
    Bytes first(20);
    Bytes second(20);
    ASSERT_EQ(stream.read_block_into(first), 20u);
    ASSERT_EQ(stream.read_block_into(second), 20u);
    // Records 1 to 6 looked at; 7 and 8 go back.
    std::exception_ptr failure;
    if (with_failure) failure = std::make_exception_ptr(Failure(FailureKind::disk_media_error));
    stream.put_back_bytes(std::span(second).subspan(10), failure);
    for (std::uint64_t r = 7; r <= 8; ++r) {
      const std::span<const std::uint8_t> record = stream.next_record();
      EXPECT_EQ(Bytes(record.begin(), record.end()), expected_record(file, 5, r)) << r;
    }
    if (with_failure) {
      EXPECT_THROW(stream.next_record(), Failure);
      EXPECT_THROW(stream.next_bytes_hold_nonzero(10), Failure);
    } else {
      for (std::uint64_t r = 9; r <= 21; ++r) {
        const std::span<const std::uint8_t> record = stream.next_record();
        EXPECT_EQ(Bytes(record.begin(), record.end()), expected_record(file, 5, r)) << r;
      }
    }
  }
  // At the end of the file a block comes back short, and nothing after it.
  RecordStream stream(HostFile::open_for_reading(dir / "DATA.DAT", "input record file"), 5, 60);
  Bytes block(60);
  EXPECT_EQ(stream.read_block_into(block), 60u);
  EXPECT_EQ(stream.read_block_into(block), 40u);
  EXPECT_EQ(stream.read_block_into(block), 0u);
}

TEST(RecordStream, RefusesARecordLengthOutOfRange) {
  TempDir dir;
  testing::write_file(dir / "DATA.DAT", "abc");
  for (const std::int32_t length : {0, -1, 32768}) {
    try {
      RecordStream stream(HostFile::open_for_reading(dir / "DATA.DAT", "input record file"),
                          length);
      ADD_FAILURE() << "record length " << length << " accepted";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.kind(), FailureKind::illegal_function_call);
    }
  }
}

// The host's calls, counting the reads.
class CountedReads final : public FilteredSystemCalls {
 public:
  CountedReads() : FilteredSystemCalls(host_system_calls()) {}
  int reads = 0;

 protected:
  int check(SystemCall call, std::string_view, int) override {
    if (call == SystemCall::read) ++reads;
    return 0;
  }
};

TEST(RecordStream, LooksPastTheLastRecordOnlyAsFarAsItMust) {
  struct Case {
    const char* name;
    std::size_t nonzero_at;  // the one byte of the file that is not zero (0: none)
    std::uint64_t count;     // bytes looked at after record 3
    bool found;
    int reads;  // reads the look makes
  };
  // Ten records of 4 bytes in blocks of 8: record 3 ends in the middle of the
  // second block, so bytes 12..15 are already in memory.
  const std::vector<Case> cases = {
      {"in the block already read", 14, 28, true, 0},
      {"in the next block", 21, 28, true, 1},
      {"in the last block", 39, 28, true, 3},
      {"beyond the bytes looked at", 30, 12, false, 1},
      {"just within the bytes looked at", 23, 12, true, 1},
      {"nowhere, up to the end of the file", 0, 28, false, 3},
      {"nowhere, more bytes asked than the file holds", 0, 1000, false, 4},
      {"none asked", 14, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Bytes file(40, 0);
    file[0] = 1;  // records 1..3 are not what is looked at
    if (c.nonzero_at != 0) file[c.nonzero_at] = 0x80;
    testing::write_file(dir / "DATA.DAT", file);
    CountedReads calls;
    RecordStream stream(HostFile::open_for_reading(dir / "DATA.DAT", "input record file", calls), 4,
                        8);
    for (int r = 1; r <= 3; ++r) stream.next_record();
    const int reads_before = calls.reads;
    EXPECT_EQ(stream.next_bytes_hold_nonzero(c.count), c.found);
    EXPECT_EQ(calls.reads - reads_before, c.reads);
  }
}

struct ReadCase {
  std::uint32_t first;
  std::uint32_t count;
};

TEST(RecordFile, ReadsRecordsWithZerosPastTheEnd) {
  // Four records of 6 bytes and two bytes of a fifth.
  constexpr std::int32_t length = 6;
  const Bytes file = pattern(26);
  const std::vector<ReadCase> cases = {
      {1, 1},
      {2, 3},
      {4, 1},
      {5, 1},
      {4, 3},
      {6, 1},
      {1, 10},
      {100000, 2},
      // (first - 1) * L is 2^32 here: a 32-bit offset would wrap to record 1.
      {(std::uint32_t{1} << 31) + 1, 1},
      {1, 0},
  };
  TempDir dir;
  testing::write_file(dir / "$$$.TMP", file);
  RecordFile records(HostFile::open_for_reading(dir / "$$$.TMP", "work file"), length);
  EXPECT_EQ(records.file_length(), 26u);
  for (const ReadCase& test_case : cases) {
    SCOPED_TRACE("records " + std::to_string(test_case.first) + " count " +
                 std::to_string(test_case.count));
    // Stale bytes in the buffer must not survive the read.
    Bytes out(test_case.count * length, 0xEE);
    records.read_records(test_case.first, test_case.count, out);
    Bytes expected;
    for (std::uint32_t i = 0; i < test_case.count; ++i) {
      const Bytes record = expected_record(file, length, std::uint64_t{test_case.first} + i);
      expected.insert(expected.end(), record.begin(), record.end());
    }
    EXPECT_EQ(out, expected);
  }
}

TEST(RecordFile, RefusesRecordZeroAndAShortBuffer) {
  TempDir dir;
  testing::write_file(dir / "$$$.TMP", pattern(26));
  RecordFile records(HostFile::open_for_reading(dir / "$$$.TMP", "work file"), 6);
  Bytes out(12);
  EXPECT_THROW(records.read_records(0, 1, out), Failure);
  EXPECT_THROW(records.read_records(1, 3, out), Failure);
}

}  // namespace
}  // namespace vuvudava
