#include "output/sorted_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "files/sequential_output.h"
#include "os/host_file.h"
#include "output/index_reader.h"
#include "support/temp_dir.h"

namespace vuvudava {
namespace {

using testing::Bytes;

struct WindowCase {
  const char* name;
  std::int32_t record_length;
  std::uint32_t records;       // in the file, a partial last one among them
  std::uint32_t listed;        // index lines, each record at most once
  std::int64_t window_memory;  // the window is this / (length + 16), at least 1 record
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

TEST(SortedRecordsTest, WindowsOfEverySizeGiveTheRecordsInIndexOrder) {
  const std::vector<WindowCase> cases = {
      {"one record a window", 10, 50, 50, 1},
      {"three records a window", 10, 50, 37, 3 * 26},
      {"one window", 10, 50, 50, 1 << 20},
      // Windows of 5,000 slots are put in file order by digits, not by comparison.
      {"large windows, short records", 3, 30000, 20000, 5000 * 19},
      // Records 40,000 bytes long: never two in one read.
      {"records longer than a read's gap", 40000, 40, 25, 3 * 40016},
      {"a file of one record", 7, 1, 1, 100},
  };
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(c.name);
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
    const std::uint64_t written =
        write_sorted_records(reader, input, {c.record_length, c.window_memory, c.records}, out);
    out.close();
    EXPECT_EQ(written, c.listed);
    EXPECT_TRUE(testing::read_file(dir / "SORTED.DAT") == expected_records(data, numbers, length));
  }
}

}  // namespace
}  // namespace vuvudava
