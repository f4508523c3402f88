#include "output/sorted_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "files/sequential_output.h"
#include "os/host_file.h"
#include "output/index_reader.h"
#include "support/faulty_system_calls.h"
#include "support/temp_dir.h"

namespace vuvudava {
namespace {

using testing::Bytes;

struct WindowCase {
  const char* name;
  std::int32_t record_length;
  std::uint32_t records;  // in the file, a partial last one among them
  std::uint32_t listed;   // index lines, each record at most once
  // The window is this / (length + 16) when every record fits, otherwise
  // this / (2 * (length + 16)); at least 1 record.
  std::int64_t window_memory;
};

// The records of numbers, in that order, read by hand; zeros past the end.
Bytes expected_records(const Bytes& data, const std::vector<std::uint32_t>& numbers,
                       std::size_t length) {
  Bytes out;
  for (const std::uint32_t n : numbers) {
    for (std::size_t i = 0; i < length; ++i) {
      const std::size_t at = (n - 1) * length + i;
      out.push_back(at < data.size() ? data[at] : 0);
    }
  }
  return out;
}

// Writes the sorted records of a file of c.records random records through an
// index of c.listed of them in random order, and compares them with the
// records read by hand.
void expect_records_in_index_order(const WindowCase& c, unsigned threads) {
  const auto length = static_cast<std::size_t>(c.record_length);
  std::mt19937 random(c.records);
  // The last record lacks its last byte.
  Bytes data(c.records * length - 1);
  for (std::uint8_t& byte : data) byte = static_cast<std::uint8_t>(random());
  std::vector<std::uint32_t> numbers(c.records);
  std::iota(numbers.begin(), numbers.end(), 1u);
  std::shuffle(numbers.begin(), numbers.end(), random);
  numbers.resize(c.listed);
  std::string index;
  for (const std::uint32_t n : numbers) {
    char line[16];
    std::snprintf(line, sizeof line, "%06u\r\n", n);
    index += line;
  }
  index += "\x1A";

  testing::TempDir dir;
  testing::write_file(dir / "DATA.DAT", data);
  testing::write_file(dir / "IDX.TXT", index);
  HostFile input = HostFile::open_for_reading(dir / "DATA.DAT", "input record file");
  IndexReader reader(HostFile::open_for_reading(dir / "IDX.TXT", "index file"), c.records);
  SequentialOutput out(HostFile::create_for_writing(dir / "SORTED.DAT", "sorted file"),
                       std::size_t{1} << 20, OutputEnding::none);
  const std::uint64_t written = write_sorted_records(
      reader, input, {c.record_length, c.window_memory, c.records, threads}, out);
  out.close();
  EXPECT_EQ(written, c.listed);
  EXPECT_TRUE(testing::read_file(dir / "SORTED.DAT") == expected_records(data, numbers, length));
}

TEST(SortedRecordsTest, WindowsOfEverySizeGiveTheRecordsInIndexOrder) {
  const std::vector<WindowCase> cases = {
      {"one record a window", 10, 50, 50, 1},
      {"three records a window", 10, 50, 37, 3 * 2 * 26},
      {"one window", 10, 50, 50, 1 << 20},
      // Windows of 5,000 slots are put in file order by digits, not by comparison.
      {"large windows, short records", 3, 30000, 20000, 5000 * 2 * 19},
      // Every record fits one window of 20,000: no second one.
      {"one window of just the records", 3, 30000, 20000, 30000 * 19},
      // Records 40,000 bytes long: never two in one read.
      {"records longer than a read's gap", 40000, 40, 25, 3 * 2 * 40016},
      {"a file of one record", 7, 1, 1, 100},
      // Windows of 600 records of 4,096 bytes (the first four smaller), each
      // gathered in pieces of 256 records, the last window of 300.
      {"windows of several pieces", 4096, 2000, 1500, 600 * 2 * (4096 + 16)},
      // 999 records of 50,000 bytes: windows of 16, 16, 32, 64, then six of
      // 128 and one of 103, in pieces of 20 records.
      {"many windows of many pieces", 50000, 1000, 999, 128 * 2 * (50000 + 16)},
  };
  for (const WindowCase& c : cases) {
    for (const unsigned threads : {1u, 2u, 5u}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(threads) + " threads");
      expect_records_in_index_order(c, threads);
    }
  }
}
struct FailureCase {
  const char* name;
  testing::FaultySystemCalls::Fault fault;
  FailureKind kind;
  std::uint32_t item;
};

TEST(SortedRecordsTest, AFailureIsMarkedWithTheLastLineOfItsWindowAtEveryThreadCount) {
  // Windows of 600 records of 4,096 bytes (the first four 75, 75, 150 and
  // 300) ending at lines 75, 150, 300, 600, 1,200 and 1,500. The output's
  // buffer of 1 MiB holds the first two; its first write is with the third,
  // and each window from the fourth on is a write of its own.
  constexpr std::int32_t length = 4096;
  constexpr std::uint32_t records = 2000;
  const std::vector<FailureCase> cases = {
      {"every read of a record",
       {SystemCall::pread, "DATA.DAT", 0, EIO},
       FailureKind::disk_media_error,
       75},
      {"the first write",
       {SystemCall::write, "SORTED.DAT", 1, ENOSPC},
       FailureKind::disk_full,
       300},
      {"the fifth window's write",
       {SystemCall::write, "SORTED.DAT", 4, ENOSPC},
       FailureKind::disk_full,
       1200},
      {"the last window's write",
       {SystemCall::write, "SORTED.DAT", 5, ENOSPC},
       FailureKind::disk_full,
       1500},
  };
  Bytes data(std::size_t{records} * length);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 / 3);
  std::string index;
  for (std::uint32_t n = 1; n <= 1500; ++n) {
    char line[16];
    std::snprintf(line, sizeof line, "%06u\r\n", (n * 769) % records + 1);
    index += line;
  }
  index += "\x1A";
  testing::TempDir dir;
  testing::write_file(dir / "DATA.DAT", data);
  testing::write_file(dir / "IDX.TXT", index);
  for (const FailureCase& c : cases) {
    std::optional<std::string> first_message;
    for (const unsigned threads : {1u, 2u, 5u}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(threads) + " threads");
      testing::FaultySystemCalls calls;
      calls.add(c.fault);
      HostFile input = HostFile::open_for_reading(dir / "DATA.DAT", "input record file", calls);
      IndexReader reader(HostFile::open_for_reading(dir / "IDX.TXT", "index file"), records);
      SequentialOutput out(HostFile::create_for_writing(dir / "SORTED.DAT", "sorted file", calls),
                           std::size_t{1} << 20, OutputEnding::none);
      try {
        write_sorted_records(reader, input, {length, 600 * 2 * (length + 16), records, threads},
                             out);
        ADD_FAILURE() << "no failure";
      } catch (const Failure& failure) {
        EXPECT_EQ(failure.kind(), c.kind);
        EXPECT_EQ(failure.marked_item(), c.item);
        const std::string message = failure.context();
        if (!first_message) first_message = message;
        EXPECT_EQ(message, *first_message);
      }
      out.abandon();
    }
  }
}

}  // namespace
}  // namespace vuvudava
