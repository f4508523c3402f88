// Whole jobs run by the built program in temporary directories, checked byte
// for byte against index files and merge files worked out here independently.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/job_run.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace vuvudava {
namespace {

using testing::Bytes;
using testing::TempDir;

constexpr std::size_t record_length = 32;
constexpr std::size_t entry_length = 14;  // 10 name bytes, 2 integer bytes, 2 record-number bytes

// Key 1: bytes 1-10 characters ascending; key 2: bytes 11-12 integer descending.
constexpr std::string_view control_text =
    "DATA.DAT\r\n32\r\nIDX.TXT\r\n1\r\n10\r\nC\r\nA\r\n11,2\r\ni\r\nd\r\n0\r\nb\r\n1\r\n";

struct JobShape {
  int file_records = 0;    // records in the file, the end record included
  int deleted_every = 0;   // every n-th record is all 0xFA (0: none)
  int zero_record_at = 0;  // an all-zero record far from the end (0: none)
  int end_record_at = 0;   // the all-zero record that ends the data
  unsigned seed = 1;
};

struct Job {
  Bytes data;
  std::vector<Bytes> entries;  // in arrival order
};

Job make_job(const JobShape& shape) {
  std::mt19937 random(shape.seed);
  const std::string letters = "ABCDE";
  Job job;
  job.data.reserve(shape.file_records * record_length);
  for (int r = 1; r <= shape.file_records; ++r) {
    Bytes record(record_length, 0);
    const bool deleted = shape.deleted_every != 0 && r % shape.deleted_every == 0;
    const bool zero = r == shape.zero_record_at || r == shape.end_record_at;
    if (deleted) {
      std::fill(record.begin(), record.end(), 0xFA);
    } else if (!zero) {
      // Few distinct names, so that the integer key and the record number decide often.
      for (int i = 0; i < 3; ++i) record[i] = letters[random() % letters.size()];
      std::fill(record.begin() + 3, record.begin() + 10, ' ');
      const auto value = static_cast<std::int16_t>(static_cast<int>(random() % 7) - 3);
      record[10] = static_cast<std::uint8_t>(value & 0xFF);
      record[11] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
      for (std::size_t i = 12; i < record_length; ++i)
        record[i] = static_cast<std::uint8_t>(random());
    }
    job.data.insert(job.data.end(), record.begin(), record.end());
    if (r >= shape.end_record_at && shape.end_record_at != 0) continue;
    if (deleted) continue;
    // The entry: name, integer as offset binary big-endian, complemented, record number low first.
    Bytes entry(record.begin(), record.begin() + 10);
    entry.push_back(static_cast<std::uint8_t>(~(record[11] ^ 0x80)));
    entry.push_back(static_cast<std::uint8_t>(~record[10]));
    entry.push_back(static_cast<std::uint8_t>(r & 0xFF));
    entry.push_back(static_cast<std::uint8_t>(r >> 8));
    job.entries.push_back(entry);
  }
  return job;
}

// Pads sequential output as it is closed: 0x1A, then 0x1A to a multiple of 128.
Bytes closed_file(Bytes content) {
  content.push_back(0x1A);
  while (content.size() % 128 != 0) content.push_back(0x1A);
  return content;
}

Bytes expected_index(std::vector<Bytes> entries) {
  std::sort(entries.begin(), entries.end());
  Bytes index;
  for (const Bytes& entry : entries) {
    const int number = entry[entry.size() - 2] | (entry[entry.size() - 1] << 8);
    char line[16];
    std::snprintf(line, sizeof line, "%06d\r\n", number);
    index.insert(index.end(), line, line + 8);
  }
  return closed_file(index);
}

// Runs of capacity entries (two with capacity 1) in arrival order, each sorted,
// then the end entry and CR LF.
Bytes expected_merge_file(const std::vector<Bytes>& entries, std::size_t capacity) {
  const std::size_t run_size = std::max<std::size_t>(capacity, 2);
  Bytes file;
  for (std::size_t first = 0; first < entries.size(); first += run_size) {
    std::vector<Bytes> run(entries.begin() + first,
                           entries.begin() + std::min(entries.size(), first + run_size));
    std::sort(run.begin(), run.end());
    for (const Bytes& entry : run) file.insert(file.end(), entry.begin(), entry.end());
  }
  file.insert(file.end(), entry_length, 0);
  file.push_back(0x0D);
  file.push_back(0x0A);
  return closed_file(file);
}

// The free-memory figure that gives a capacity for this job's entry length.
std::string memory_for_capacity(int capacity) {
  return "--memory=" + std::to_string(4000 + capacity * static_cast<int>(entry_length));
}

const std::string banner_row = std::string(32, ' ') + "V U V U D A V A";

struct RunCase {
  const char* name;
  int capacity;  // 0: the default memory
};

class SortJob : public ::testing::TestWithParam<RunCase> {};

TEST_P(SortJob, SpilledJobsMergeToTheSortedIndex) {
  const JobShape shape{2000, 41, 100, 1998, 7};
  const Job job = make_job(shape);
  TempDir dir;
  testing::write_file(dir / "TRAVU.DAT", control_text);
  testing::write_file(dir / "DATA.DAT", job.data);

  std::vector<std::string> arguments;
  const int capacity = GetParam().capacity == 0 ? 999 : GetParam().capacity;
  if (GetParam().capacity != 0) arguments.push_back(memory_for_capacity(capacity));
  const testing::ProgramResult result = testing::run_program(arguments, dir.path());

  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  // Records 1999 and 2000 hold data but lie after the end record.
  EXPECT_EQ(result.standard_error,
            "vuvudava: note: DATA.DAT: record 1998 is all zero bytes and ended the data, as an "
            "all-zero record near the end of the file does: the 2 records after it were not "
            "sorted\n");
  EXPECT_EQ(testing::read_file(dir / "IDX.TXT"), expected_index(job.entries));
  EXPECT_EQ(testing::read_file(dir / "$$$.TMP"), expected_merge_file(job.entries, capacity));
  const std::vector<std::string> rows = testing::text_rows(result.standard_output);
  ASSERT_EQ(rows.size(), 7u) << result.standard_output;
  EXPECT_EQ(rows[0], banner_row);
  EXPECT_EQ(rows[4], "    SORTING THROUGH RECORD NUMBER:  1990");
  EXPECT_EQ(rows[6], "    MERGING");
  // The input files are only read.
  EXPECT_EQ(testing::read_file(dir / "DATA.DAT"), job.data);
}

INSTANTIATE_TEST_SUITE_P(Capacities, SortJob,
                         ::testing::Values(RunCase{"DefaultMemoryBufferedMerge", 0},
                                           RunCase{"Capacity100BufferedMerge", 100},
                                           RunCase{"Capacity30DirectMerge", 30},
                                           RunCase{"Capacity2", 2}, RunCase{"Capacity1", 1}),
                         [](const ::testing::TestParamInfo<RunCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(SortJob, RunCountOfFiftyAtTheStrategyBoundary) {
  // 4,900 entries: capacity 100 gives 50 runs (buffered), 99 gives 50 runs with
  // 2R > C (direct), and 98 gives 51 runs (direct); a multiple of the capacity
  // leaves the last run empty.
  const Job job = make_job({4901, 0, 0, 4901, 11});
  ASSERT_EQ(job.entries.size(), 4900u);
  const Bytes index = expected_index(job.entries);
  for (int capacity : {100, 99, 98, 70}) {
    TempDir dir;
    testing::write_file(dir / "TRAVU.DAT", control_text);
    testing::write_file(dir / "DATA.DAT", job.data);
    const testing::ProgramResult result =
        testing::run_program({memory_for_capacity(capacity)}, dir.path());
    EXPECT_EQ(result.exit_status, 0) << "capacity " << capacity << ": " << result.standard_error;
    EXPECT_EQ(testing::read_file(dir / "IDX.TXT"), index) << "capacity " << capacity;
    EXPECT_EQ(testing::read_file(dir / "$$$.TMP"), expected_merge_file(job.entries, capacity))
        << "capacity " << capacity;
  }
}

TEST(SortJob, JobThatFitsInMemoryWritesFromMemory) {
  const Job job = make_job({124, 0, 0, 124, 3});
  ASSERT_EQ(job.entries.size(), 123u);
  TempDir dir;
  testing::write_file(dir / "TRAVU.DAT", control_text);
  testing::write_file(dir / "DATA.DAT", job.data);
  const testing::ProgramResult result = testing::run_program({}, dir.path());

  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_EQ(testing::read_file(dir / "IDX.TXT"), expected_index(job.entries));
  // The merge file was never written to: only its end mark and filler.
  EXPECT_EQ(testing::read_file(dir / "$$$.TMP"), closed_file({}));
  const std::vector<std::string> rows = testing::text_rows(result.standard_output);
  ASSERT_EQ(rows.size(), 7u) << result.standard_output;
  EXPECT_EQ(rows[4], "    SORTING THROUGH RECORD NUMBER:  120");
  EXPECT_EQ(rows[6], "     123 RECORDS SORTED. NOW WRITING INDEX FILE.");
}

TEST(SortJob, RecordsSpanningReadBlocksAndAPartialLastRecord) {
  // 1,100 records of 1,000 bytes cross the program's 1 MiB read blocks; the file
  // ends 500 bytes into record 1,101, whose missing half reads as zeros, and
  // record 1,102 lies wholly past the end: an all-zero record that ends the data.
  constexpr std::size_t length = 1000;
  TempDir dir;
  testing::write_file(dir / "TRAVU.DAT",
                      "DATA.DAT\r\n1000\r\nIDX.TXT\r\n995\r\n6\r\nC\r\nD\r\n0\r\nA\r\n1\r\n");
  std::mt19937 random(17);
  Bytes data(1100 * length + 500);
  for (std::uint8_t& byte : data) byte = static_cast<std::uint8_t>('a' + random() % 26);
  testing::write_file(dir / "DATA.DAT", data);

  std::vector<Bytes> entries;
  for (int r = 1; r <= 1101; ++r) {
    Bytes key(6, 0);
    for (std::size_t i = 0; i < 6; ++i) {
      const std::size_t at = (r - 1) * length + 994 + i;
      key[i] = static_cast<std::uint8_t>(~(at < data.size() ? data[at] : 0));
    }
    key.push_back(static_cast<std::uint8_t>(r & 0xFF));
    key.push_back(static_cast<std::uint8_t>(r >> 8));
    entries.push_back(key);
  }
  const testing::ProgramResult result = testing::run_program({}, dir.path());
  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_EQ(testing::read_file(dir / "IDX.TXT"), expected_index(entries));
}

TEST(SortJob, EmptyInputGivesAnEmptyIndex) {
  TempDir dir;
  testing::write_file(dir / "TRAVU.DAT", control_text);
  testing::write_file(dir / "DATA.DAT", Bytes{});
  const testing::ProgramResult result = testing::run_program({}, dir.path());
  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_EQ(testing::read_file(dir / "IDX.TXT"), closed_file({}));
  const std::vector<std::string> rows = testing::text_rows(result.standard_output);
  ASSERT_EQ(rows.size(), 7u) << result.standard_output;
  EXPECT_EQ(rows[4], "    SORTING THROUGH RECORD NUMBER:");
  EXPECT_EQ(rows[6], "     0 RECORDS SORTED. NOW WRITING INDEX FILE.");
}

TEST(SortJob, NoKeysListsRecordNumbersByLowByteFirst) {
  // 600 records of 128 bytes without keys, then an end record.
  TempDir dir;
  testing::write_file(dir / "TRAVU.DAT", "DATA.DAT\r\n128\r\nIDX.TXT\r\n0\r\nA\r\n1\r\n");
  Bytes data(601 * 128, 'x');
  std::fill(data.end() - 128, data.end(), 0);
  testing::write_file(dir / "DATA.DAT", data);
  const testing::ProgramResult result = testing::run_program({}, dir.path());
  EXPECT_EQ(result.exit_status, 0) << result.standard_error;

  std::vector<int> numbers(600);
  for (int r = 1; r <= 600; ++r) numbers[r - 1] = r;
  std::stable_sort(numbers.begin(), numbers.end(),
                   [](int a, int b) { return (a & 0xFF) < (b & 0xFF); });
  Bytes index;
  for (int number : numbers) {
    char line[16];
    std::snprintf(line, sizeof line, "%06d\r\n", number);
    index.insert(index.end(), line, line + 8);
  }
  EXPECT_EQ(testing::read_file(dir / "IDX.TXT"), closed_file(index));
  ASSERT_GE(index.size(), 24u);
  EXPECT_EQ(std::string(index.begin(), index.begin() + 24), "000256\r\n000512\r\n000001\r\n");
}

TEST(SortJob, FailuresEndTheJobWithStatusOne) {
  struct Case {
    const char* name;
    const char* control;              // nullptr: no control file
    std::vector<std::string> screen;  // rows 2.. of the screen
    const char* error_start;          // the start of the standard-error line
  };
  const std::vector<Case> cases = {
      {"missing control file",
       nullptr,
       {"", "File not found at address 0001:0000"},
       "vuvudava: File not found: "},
      {"failed check",
       "DATA.DAT\r\n0\r\n",
       {"BAD RECORD LENGTH."},
       "vuvudava: BAD RECORD LENGTH.: "},
      {"missing input file",
       "NODATA.DAT\r\n32\r\nIDX.TXT\r\n0\r\nA\r\n1\r\n",
       {"", "File not found at address 0002:0001"},
       "vuvudava: File not found: "},
      {"field beyond the record",
       "DATA.DAT\r\n32\r\nIDX.TXT\r\n30\r\n4\r\nC\r\nA\r\n0\r\nA\r\n1\r\n",
       {"", "FIELD overflow at address 0002:0002"},
       "vuvudava: FIELD overflow: "},
      {"index over the input",
       "DATA.DAT\r\n32\r\ndata.dat\r\n0\r\nA\r\n1\r\n",
       {"", "File already open at address 0002:0004"},
       "vuvudava: File already open: "},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const Job job = make_job({20, 0, 0, 20, 5});
    testing::write_file(dir / "DATA.DAT", job.data);
    if (c.control != nullptr) testing::write_file(dir / "TRAVU.DAT", c.control);
    const testing::ProgramResult result = testing::run_program({}, dir.path());
    EXPECT_EQ(result.exit_status, 1) << c.name;
    std::vector<std::string> expected = {banner_row};
    expected.insert(expected.end(), c.screen.begin(), c.screen.end());
    EXPECT_EQ(testing::text_rows(result.standard_output), expected) << c.name;
    EXPECT_EQ(result.standard_error.rfind(c.error_start, 0), 0u)
        << c.name << ": " << result.standard_error;
    EXPECT_EQ(std::count(result.standard_error.begin(), result.standard_error.end(), '\n'), 1)
        << c.name;
    EXPECT_EQ(testing::read_file(dir / "DATA.DAT"), job.data) << c.name;
  }
}

TEST(SortJob, UsageErrorsExitWithTwo) {
  TempDir dir;
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"--frobnicate"}, {"--memory=lots"}, {"--drive", "1=/tmp"}}) {
    const testing::ProgramResult result = testing::run_program(arguments, dir.path());
    EXPECT_EQ(result.exit_status, 2) << arguments[0];
    EXPECT_NE(result.standard_error.find("usage: vuvudava"), std::string::npos) << arguments[0];
    EXPECT_EQ(result.standard_output, "") << arguments[0];
  }
}

}  // namespace
}  // namespace vuvudava
