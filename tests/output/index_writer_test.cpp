#include "output/index_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/worker_pool.h"
#include "files/sequential_output.h"
#include "os/host_file.h"
#include "support/faulty_system_calls.h"
#include "support/temp_dir.h"

namespace vuvudava {
namespace {

using testing::Bytes;

class IndexWriterTest : public ::testing::Test {
 protected:
  IndexWriterTest()
      : file_(HostFile::create_for_writing(dir_ / "IDX.TXT", "index file")), index_(file_) {}

  // The whole index file after it has been closed.
  Bytes closed_file() {
    file_.close();
    return testing::read_file(dir_ / "IDX.TXT");
  }

  testing::TempDir dir_;
  SequentialOutput file_;
  IndexWriter index_;
};

// A 5-byte sort entry: three key bytes that look like a record number
// themselves, then the record number low byte first.
Bytes entry_for(std::uint16_t record) {
  return {0xFF, 0x01, 0x02, static_cast<std::uint8_t>(record & 0xFF),
          static_cast<std::uint8_t>(record >> 8)};
}

// The addresses of the 5-byte entries of entries in the order of positions
// (1-based).
std::vector<const std::uint8_t*> addresses_in(const Bytes& entries,
                                              const std::vector<std::uint16_t>& positions) {
  std::vector<const std::uint8_t*> addresses;
  for (const std::uint16_t position : positions) {
    addresses.push_back(entries.data() + static_cast<std::size_t>(position - 1) * 5);
  }
  return addresses;
}

TEST_F(IndexWriterTest, WritesTheRecordNumberAsSixDigitsAndALineEnd) {
  const std::vector<std::pair<std::uint16_t, std::string>> cases = {
      {1, "000001"},    {9, "000009"},    {10, "000010"},    {255, "000255"},   {256, "000256"},
      {4711, "004711"}, {9999, "009999"}, {10000, "010000"}, {32767, "032767"},
  };
  std::string expected;
  for (const auto& [record, digits] : cases) {
    index_.write_index_line(entry_for(record));
    expected += digits + "\r\n";
  }
  EXPECT_EQ(index_.lines_written(), cases.size());
  EXPECT_EQ(file_.bytes_written(), expected.size());

  const Bytes bytes = closed_file();
  ASSERT_GE(bytes.size(), expected.size());
  EXPECT_EQ(
      std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(expected.size())),
      expected);
}

TEST_F(IndexWriterTest, WritesEverySixteenBitRecordFieldAsItsMagnitude) {
  // The field is read as a signed 16-bit number and written without its sign.
  std::string expected;
  for (std::uint32_t record = 0; record <= 0xFFFF; ++record) {
    index_.write_index_line(entry_for(static_cast<std::uint16_t>(record)));
    const int number = static_cast<std::int16_t>(static_cast<std::uint16_t>(record));
    char digits[8];
    std::snprintf(digits, sizeof digits, "%06d", number < 0 ? -number : number);
    expected += std::string(digits) + "\r\n";
  }
  const Bytes bytes = closed_file();
  ASSERT_GE(bytes.size(), expected.size());
  EXPECT_EQ(
      std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(expected.size())),
      expected);
}

TEST_F(IndexWriterTest, WritesTheEntriesAtTheirAddressesInTheirOrder) {
  // Entries 1, 2, 3 hold records 1, 2, 3; they are handed over as 3, 1, 2.
  Bytes entries;
  for (std::uint16_t record = 1; record <= 3; ++record) {
    const Bytes entry = entry_for(record);
    entries.insert(entries.end(), entry.begin(), entry.end());
  }
  const std::vector<std::uint16_t> order = {3, 1, 2};

  index_.write_entries(addresses_in(entries, order), 5);
  EXPECT_EQ(index_.lines_written(), 3u);

  const Bytes bytes = closed_file();
  ASSERT_EQ(bytes.size(), 128u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 24), "000003\r\n000001\r\n000002\r\n");
  EXPECT_EQ(bytes[24], SequentialOutput::end_mark);
  for (std::size_t i = 25; i < bytes.size(); ++i) {
    ASSERT_EQ(bytes[i], SequentialOutput::filler) << "byte " << i;
  }
}

// A write of the index failing: entries handed over in batches, of fewer
// lines than a buffer holds or of more, meet it at the line a line-by-line
// writing fails at, the line after those written, and leave the failure
// unmarked for the one who handed them over.
TEST(IndexWriterEntries, AFailedWriteIsMetAtTheLineOfALineByLineWriting) {
  Bytes entries;
  std::vector<std::uint16_t> order;
  for (std::uint16_t record = 1; record <= 100; ++record) {
    const Bytes entry = entry_for(record);
    entries.insert(entries.end(), entry.begin(), entry.end());
    order.push_back(static_cast<std::uint16_t>(101 - record));
  }
  const std::vector<const std::uint8_t*> addresses = addresses_in(entries, order);
  for (const int failing_write : {1, 2, 6}) {
    // A batch of 0: line by line. The buffer holds 16 lines.
    std::optional<std::uint64_t> line_by_line;
    for (const std::size_t batch : {0, 7, 100}) {
      SCOPED_TRACE("failing write " + std::to_string(failing_write) + ", batches of " +
                   std::to_string(batch));
      testing::TempDir dir;
      testing::FaultySystemCalls faults;
      faults.add({SystemCall::write, "IDX.TXT", failing_write, ENOSPC});
      SequentialOutput file(HostFile::create_for_writing(dir / "IDX.TXT", "index file", faults),
                            128);
      IndexWriter index(file);
      std::uint32_t line = 0;
      try {
        if (batch == 0) {
          for (const std::uint16_t position : order) {
            ++line;
            index.write_index_line(std::span<const std::uint8_t>(entries).subspan(
                static_cast<std::size_t>(position - 1) * 5, 5));
          }
        }
        for (std::size_t first = 0; batch != 0 && first < addresses.size(); first += batch) {
          index.write_entries(
              std::span(addresses).subspan(first, std::min(batch, addresses.size() - first)), 5);
        }
        file.close();
        ADD_FAILURE() << "no failure";
      } catch (const Failure& failure) {
        EXPECT_EQ(failure.kind(), FailureKind::disk_full);
        EXPECT_FALSE(failure.marked_item().has_value());
        if (batch == 0) {
          line_by_line = line;
        } else {
          ASSERT_TRUE(line_by_line.has_value());
          EXPECT_EQ(index.lines_written() + 1, *line_by_line);
        }
        file.abandon();
      }
    }
  }
}

TEST(IndexWriterWidthTest, LinesOfEveryWidthFromEverySuffix) {
  struct Case {
    RecordNumberSuffix suffix;
    std::size_t digits;
    Bytes suffix_bytes;
    std::string line;
  };
  const std::vector<Case> cases = {
      {{2, SuffixOrder::high_byte_first}, 6, {0x01, 0x07}, "000263"},
      {{4, SuffixOrder::low_byte_first}, 6, {0x3F, 0x42, 0x0F, 0x00}, "999999"},
      {{4, SuffixOrder::low_byte_first}, 7, {0x3F, 0x42, 0x0F, 0x00}, "0999999"},
      {{4, SuffixOrder::low_byte_first}, 7, {0x40, 0x42, 0x0F, 0x00}, "1000000"},
      {{4, SuffixOrder::high_byte_first}, 8, {0x00, 0x98, 0x96, 0x80}, "10000000"},
      {{4, SuffixOrder::low_byte_first}, 10, {0x01, 0x00, 0x00, 0x00}, "0000000001"},
      {{4, SuffixOrder::high_byte_first}, 10, {0xFF, 0xFF, 0xFF, 0xFF}, "4294967295"},
      // Four bytes are unsigned, two are a signed 16-bit number.
      {{4, SuffixOrder::low_byte_first}, 6, {0x00, 0x80, 0x00, 0x00}, "032768"},
      {{2, SuffixOrder::low_byte_first}, 6, {0x00, 0x80}, "032768"},
      {{2, SuffixOrder::low_byte_first}, 6, {0xFF, 0xFF}, "000001"},
  };
  for (const Case& c : cases) {
    testing::TempDir dir;
    SequentialOutput file(HostFile::create_for_writing(dir / "IDX.TXT", "index file"));
    IndexWriter index(file, c.suffix, c.digits);
    Bytes entry = {0xEE, 0xDD};
    entry.insert(entry.end(), c.suffix_bytes.begin(), c.suffix_bytes.end());
    index.write_index_line(entry);
    index.write_index_line(entry);
    file.close();
    const Bytes bytes = testing::read_file(dir / "IDX.TXT");
    const std::string line = c.line + "\r\n";
    ASSERT_GE(bytes.size(), 2 * line.size()) << c.line;
    EXPECT_EQ(
        std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(2 * line.size())),
        line + line);
    EXPECT_EQ(bytes[2 * line.size()], SequentialOutput::end_mark) << c.line;
  }
}

TEST(IndexFileLengthTest, EndMarkAndFillerCompleteTheLastBlock) {
  struct Case {
    std::uint16_t lines;
    std::size_t file_length;
  };
  const std::vector<Case> cases = {{0, 128}, {1, 128}, {15, 128}, {16, 256}, {17, 256}, {32, 384}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lines) + " lines");
    testing::TempDir dir;
    SequentialOutput file(HostFile::create_for_writing(dir / "IDX.TXT", "index file"));
    IndexWriter index(file);
    Bytes entries;
    std::vector<std::uint16_t> order;
    for (std::uint16_t record = 1; record <= c.lines; ++record) {
      const Bytes entry = entry_for(record);
      entries.insert(entries.end(), entry.begin(), entry.end());
      order.push_back(record);
    }
    index.write_entries(addresses_in(entries, order), 5);
    file.close();

    const Bytes bytes = testing::read_file(dir / "IDX.TXT");
    ASSERT_EQ(bytes.size(), c.file_length);
    const std::size_t line_bytes = 8u * c.lines;
    EXPECT_EQ(bytes[line_bytes], SequentialOutput::end_mark);
    if (c.lines > 0) {
      // The last line holds the last record number.
      const auto end = bytes.begin() + static_cast<std::ptrdiff_t>(line_bytes);
      const std::string number = std::to_string(c.lines);
      EXPECT_EQ(std::string(end - 8, end), std::string(6 - number.size(), '0') + number + "\r\n");
    }
  }
}

// The host's calls, keeping the size of every write; one thread writes.
class RecordedWrites final : public FilteredSystemCalls {
 public:
  RecordedWrites() : FilteredSystemCalls(host_system_calls()) {}
  std::vector<std::size_t> sizes;
  ssize_t write(int fd, const void* buffer, std::size_t count) override {
    sizes.push_back(count);
    return FilteredSystemCalls::write(fd, buffer, count);
  }

 protected:
  int check(SystemCall, std::string_view, int) override { return 0; }
};

// What a file of index lines gets: its bytes, the sizes of its writes, and
// where a write that fails (when one is made to) is met.
struct WrittenIndex {
  Bytes bytes;
  std::vector<std::size_t> write_sizes;
  std::optional<std::uint32_t> failed_at;
  friend bool operator==(const WrittenIndex&, const WrittenIndex&) = default;
};

WrittenIndex write_lines(const Bytes& entries, std::size_t buffer_bytes,
                         std::optional<unsigned> threads, int failing_write) {
  testing::TempDir dir;
  testing::FaultySystemCalls faults;
  if (failing_write != 0) faults.add({SystemCall::write, "IDX.TXT", failing_write, ENOSPC});
  RecordedWrites recorded;
  SystemCalls& calls = failing_write != 0 ? static_cast<SystemCalls&>(faults) : recorded;
  SequentialOutput file(HostFile::create_for_writing(dir / "IDX.TXT", "index file", calls),
                        buffer_bytes);
  IndexWriter index(file, {4, SuffixOrder::low_byte_first}, 7);
  WrittenIndex written;
  // The line being written line by line, which marks no failure itself; and
  // whether every line is written and the file is being closed, where no line
  // is (0).
  std::uint32_t line = 0;
  bool closing = false;
  try {
    if (threads) {
      WorkerPool pool(*threads);
      index.write_contiguous_entries(entries, 6, pool);
    } else {
      for (std::size_t i = 0; i < entries.size() / 6; ++i) {
        line = static_cast<std::uint32_t>(i + 1);
        index.write_index_line(std::span(entries).subspan(i * 6, 6));
      }
    }
    EXPECT_EQ(index.lines_written(), entries.size() / 6);
    closing = true;
    file.close();
  } catch (const Failure& failure) {
    written.failed_at = closing ? 0 : threads ? failure.marked_item() : line;
    file.abandon();
  }
  written.bytes = testing::read_file(dir / "IDX.TXT");
  written.write_sizes = recorded.sizes;
  return written;
}

TEST(IndexWriterLines, MadeByThreadsAsLineByLine) {
  // Lines of 9 bytes through buffers that hold a whole number of them or
  // not, the last one full or not; and a write failing, in the first batch of
  // lines made or a later one (a batch is 4 MiB of lines, 466,033 of them).
  // The threads make the lines; the file gets the same writes.
  struct Case {
    std::size_t lines;
    std::vector<std::size_t> buffers;
    std::vector<int> failing_writes;
  };
  const std::vector<Case> cases = {
      {0, {128, 900, 4096}, {0, 2, 3}},
      {1, {128, 900, 4096}, {0, 2, 3}},
      {1000, {128, 900, 4096}, {0, 2, 3}},
      {45000, {128, 900, 4096}, {0, 2, 3}},
      {1000000, {65536, 1 << 20}, {0, 2, 5, 70, 130}},
  };
  for (const Case& test : cases) {
    Bytes entries(test.lines * 6);
    for (std::size_t i = 0; i < test.lines; ++i) {
      const auto record = static_cast<std::uint32_t>((i * 2654435761u) % 9999999 + 1);
      for (std::size_t b = 0; b < 4; ++b) {
        entries[i * 6 + 2 + b] = static_cast<std::uint8_t>(record >> (8 * b));
      }
    }
    for (const std::size_t buffer : test.buffers) {
      for (const int failing_write : test.failing_writes) {
        SCOPED_TRACE(std::to_string(test.lines) + " lines, buffer " + std::to_string(buffer) +
                     ", failing write " + std::to_string(failing_write));
        const WrittenIndex one_by_one = write_lines(entries, buffer, std::nullopt, failing_write);
        for (const unsigned threads : {1u, 3u}) {
          EXPECT_TRUE(write_lines(entries, buffer, threads, failing_write) == one_by_one)
              << threads << " threads";
        }
      }
    }
  }
}

}  // namespace
}  // namespace vuvudava
