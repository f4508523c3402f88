// Whole jobs run by the built program in temporary directories, checked byte
// for byte against index files and work files worked out here independently.
// Every job runs in each mode of the table below, at every thread count: the
// index file is the same in the default mode and under --large, and follows
// record-number order among equal keys with --stable; every file, the screen
// and the diagnostics are the same for every thread count.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "support/job_run.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/thread_counts.h"

namespace vuvudava {
namespace {

using testing::banner_row;

using testing::Bytes;
using testing::TempDir;

// A row of the mode table: the arguments added to every job's command line.
struct Mode {
  const char* name;
  std::vector<std::string> arguments;
  bool large = false;
  bool stable = false;
  // A --memory the row sets for every job (it comes after the job's own).
  std::optional<std::int64_t> memory = std::nullopt;
};

const std::vector<Mode> modes = testing::at_every_thread_count(std::vector<Mode>{
    {"Default", {}},
    {"Stable", {"--stable"}, false, true},
    {"Large", {"--large"}, true},
    // 1 KiB holds a few dozen entries a run and two read blocks: many runs,
    // merged in passes.
    {"LargeInOneKiB", {"--large", "--memory=1K"}, true, false, 1024},
    {"LargeStable", {"--large", "--stable"}, true, true},
});

void PrintTo(const Mode& mode, std::ostream* out) {
  *out << mode.name;
}

std::string mode_name(const ::testing::TestParamInfo<Mode>& info) {
  return info.param.name;
}

// A sorted record: its key bytes (the encoded key parts) and its number.
struct Sorted {
  Bytes key;
  int record;
};

// The entry of the default mode's work file: the key, then the record number
// in 2 bytes, low byte first (high byte first with --stable).
Bytes entry_of(const Sorted& sorted, const Mode& mode) {
  Bytes entry = sorted.key;
  const auto low = static_cast<std::uint8_t>(sorted.record & 0xFF);
  const auto high = static_cast<std::uint8_t>(sorted.record >> 8);
  entry.push_back(mode.stable ? high : low);
  entry.push_back(mode.stable ? low : high);
  return entry;
}

// The order of the index: by key, then by the record number's bytes from the
// low byte on, or with --stable by the record number.
void sort_for(std::vector<Sorted>& records, const Mode& mode) {
  auto tie_bytes = [&mode](int record) {
    return mode.stable
               ? static_cast<std::uint32_t>(record)
               : static_cast<std::uint32_t>((record & 0xFF) << 24 | (record >> 8 & 0xFF) << 16 |
                                            (record >> 16 & 0xFF) << 8 | (record >> 24 & 0xFF));
  };
  std::sort(records.begin(), records.end(), [&](const Sorted& a, const Sorted& b) {
    if (a.key != b.key) return a.key < b.key;
    return tie_bytes(a.record) < tie_bytes(b.record);
  });
}

// Pads sequential output as it is closed: 0x1A, then 0x1A to a multiple of 128.
Bytes closed_file(Bytes content) {
  content.push_back(0x1A);
  while (content.size() % 128 != 0) content.push_back(0x1A);
  return content;
}

Bytes index_of_numbers(const std::vector<int>& numbers) {
  Bytes index;
  for (const int number : numbers) {
    char line[16];
    std::snprintf(line, sizeof line, "%06d\r\n", number);
    index.insert(index.end(), line, line + 8);
  }
  return closed_file(index);
}

Bytes expected_index(std::vector<Sorted> records, const Mode& mode) {
  sort_for(records, mode);
  std::vector<int> numbers;
  for (const Sorted& sorted : records) numbers.push_back(sorted.record);
  return index_of_numbers(numbers);
}

// The default mode's work file: runs of capacity entries (two with capacity
// 1) in arrival order, each sorted, then the end entry and CR LF.
Bytes expected_work_file(const std::vector<Sorted>& records, std::size_t capacity,
                         const Mode& mode) {
  const std::size_t run_size = std::max<std::size_t>(capacity, 2);
  Bytes file;
  for (std::size_t first = 0; first < records.size(); first += run_size) {
    std::vector<Bytes> run;
    for (std::size_t i = first; i < std::min(records.size(), first + run_size); ++i) {
      run.push_back(entry_of(records[i], mode));
    }
    std::sort(run.begin(), run.end());
    for (const Bytes& entry : run) file.insert(file.end(), entry.begin(), entry.end());
  }
  file.insert(file.end(), records.front().key.size() + 2, 0);
  file.push_back(0x0D);
  file.push_back(0x0A);
  return closed_file(file);
}

// Whether a job of entries entries spills: in the default mode at a table of
// capacity entries (999 by default; a pair with capacity 1), under --large past
// memory \ (2 x entry length) entries, with 4 bytes of record number.
bool spills(const Mode& mode, std::size_t entries, std::size_t key_length,
            std::optional<std::int64_t> job_memory, int default_capacity) {
  if (!mode.large) return entries >= static_cast<std::size_t>(std::max(default_capacity, 2));
  const std::int64_t memory = mode.memory.value_or(job_memory.value_or(std::int64_t{512} << 20));
  const std::int64_t capacity =
      std::max<std::int64_t>(1, memory / static_cast<std::int64_t>(2 * (key_length + 4)));
  return static_cast<std::int64_t>(entries) > capacity;
}

std::string count_row(std::size_t entries) {
  return "     " + std::to_string(entries) + " RECORDS SORTED. NOW WRITING INDEX FILE.";
}

std::vector<std::string> with_mode(std::vector<std::string> arguments, const Mode& mode) {
  arguments.insert(arguments.end(), mode.arguments.begin(), mode.arguments.end());
  return arguments;
}

// The typical job: 32-byte records; key 1: bytes 1-10 characters ascending;
// key 2: bytes 11-12 integer descending.
constexpr std::size_t record_length = 32;
constexpr std::size_t key_length = 12;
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
  std::vector<Sorted> records;  // in arrival order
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
    // The key: name, integer as offset binary big-endian, complemented.
    Bytes key(record.begin(), record.begin() + 10);
    key.push_back(static_cast<std::uint8_t>(~(record[11] ^ 0x80)));
    key.push_back(static_cast<std::uint8_t>(~record[10]));
    job.records.push_back({key, r});
  }
  return job;
}

// The free-memory figure that gives a capacity in the default mode.
std::int64_t memory_for_capacity(int capacity) {
  return 4000 + capacity * static_cast<std::int64_t>(key_length + 2);
}

struct RunCase {
  const char* name;
  int capacity;  // 0: the default memory
};

void PrintTo(const RunCase& run_case, std::ostream* out) {
  *out << run_case.name;
}

class SpilledSortJob : public ::testing::TestWithParam<std::tuple<Mode, RunCase>> {};

TEST_P(SpilledSortJob, SpilledJobsMergeToTheSortedIndex) {
  const auto& [mode, run_case] = GetParam();
  const JobShape shape{2000, 41, 100, 1998, 7};
  const Job job = make_job(shape);
  TempDir dir;
  testing::write_file(dir / "TRAVU.DAT", control_text);
  testing::write_file(dir / "DATA.DAT", job.data);

  std::vector<std::string> arguments;
  std::optional<std::int64_t> memory;
  const int capacity = run_case.capacity == 0 ? 999 : run_case.capacity;
  if (run_case.capacity != 0) {
    memory = memory_for_capacity(capacity);
    arguments.push_back("--memory=" + std::to_string(*memory));
  }
  const testing::ProgramResult result =
      testing::run_program(with_mode(arguments, mode), dir.path());

  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  // Records 1999 and 2000 hold data but lie after the end record.
  EXPECT_EQ(result.standard_error,
            "vuvudava: note: DATA.DAT: record 1998 is all zero bytes and ended the data, as an "
            "all-zero record near the end of the file does: the 2 records after it were not "
            "sorted\n");
  EXPECT_EQ(testing::read_file(dir / "IDX.TXT"), expected_index(job.records, mode));
  if (!mode.large) {
    EXPECT_EQ(testing::read_file(dir / "$$$.TMP"),
              expected_work_file(job.records, static_cast<std::size_t>(capacity), mode));
  }
  const std::vector<std::string> rows = testing::text_rows(result.standard_output);
  ASSERT_EQ(rows.size(), 7u) << result.standard_output;
  EXPECT_EQ(rows[0], banner_row);
  EXPECT_EQ(rows[4], "    SORTING THROUGH RECORD NUMBER:  1990");
  EXPECT_EQ(rows[6], spills(mode, job.records.size(), key_length, memory, capacity)
                         ? "    MERGING"
                         : count_row(job.records.size()));
  // The input files are only read.
  EXPECT_EQ(testing::read_file(dir / "DATA.DAT"), job.data);
}

INSTANTIATE_TEST_SUITE_P(
    Capacities, SpilledSortJob,
    ::testing::Combine(::testing::ValuesIn(modes),
                       ::testing::Values(RunCase{"DefaultMemoryBufferedMerge", 0},
                                         RunCase{"Capacity100BufferedMerge", 100},
                                         RunCase{"Capacity30DirectMerge", 30},
                                         RunCase{"Capacity2", 2}, RunCase{"Capacity1", 1})),
    [](const ::testing::TestParamInfo<std::tuple<Mode, RunCase>>& info) {
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

class SortJob : public ::testing::TestWithParam<Mode> {};

TEST_P(SortJob, RunCountOfFiftyAtTheStrategyBoundary) {
  // 4,900 entries: capacity 100 gives 50 runs (buffered), 99 gives 50 runs with
  // 2R > C (direct), and 98 gives 51 runs (direct); a multiple of the capacity
  // leaves the last run empty.
  const Mode& mode = GetParam();
  const Job job = make_job({4901, 0, 0, 4901, 11});
  ASSERT_EQ(job.records.size(), 4900u);
  const Bytes index = expected_index(job.records, mode);
  for (int capacity : {100, 99, 98, 70}) {
    TempDir dir;
    testing::write_file(dir / "TRAVU.DAT", control_text);
    testing::write_file(dir / "DATA.DAT", job.data);
    const testing::ProgramResult result = testing::run_program(
        with_mode({"--memory=" + std::to_string(memory_for_capacity(capacity))}, mode), dir.path());
    EXPECT_EQ(result.exit_status, 0) << "capacity " << capacity << ": " << result.standard_error;
    EXPECT_EQ(testing::read_file(dir / "IDX.TXT"), index) << "capacity " << capacity;
    if (!mode.large) {
      EXPECT_EQ(testing::read_file(dir / "$$$.TMP"),
                expected_work_file(job.records, static_cast<std::size_t>(capacity), mode))
          << "capacity " << capacity;
    }
  }
}

TEST_P(SortJob, JobThatFitsInMemoryWritesFromMemory) {
  const Mode& mode = GetParam();
  const Job job = make_job({124, 0, 0, 124, 3});
  ASSERT_EQ(job.records.size(), 123u);
  TempDir dir;
  testing::write_file(dir / "TRAVU.DAT", control_text);
  testing::write_file(dir / "DATA.DAT", job.data);
  const testing::ProgramResult result = testing::run_program(mode.arguments, dir.path());

  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_EQ(testing::read_file(dir / "IDX.TXT"), expected_index(job.records, mode));
  const std::vector<std::string> rows = testing::text_rows(result.standard_output);
  ASSERT_EQ(rows.size(), 7u) << result.standard_output;
  EXPECT_EQ(rows[4], "    SORTING THROUGH RECORD NUMBER:  120");
  if (spills(mode, job.records.size(), key_length, std::nullopt, 999)) {
    EXPECT_EQ(rows[6], "    MERGING");
  } else {
    // The work file was never written to: only its end mark and filler.
    EXPECT_EQ(testing::read_file(dir / "$$$.TMP"), closed_file({}));
    EXPECT_EQ(rows[6], "     123 RECORDS SORTED. NOW WRITING INDEX FILE.");
  }
}

TEST_P(SortJob, RecordsSpanningReadBlocksAndAPartialLastRecord) {
  // 1,100 records of 1,000 bytes cross the program's 1 MiB read blocks; the file
  // ends 500 bytes into record 1,101, whose missing half reads as zeros, and
  // record 1,102 lies wholly past the end: an all-zero record that ends the data.
  const Mode& mode = GetParam();
  constexpr std::size_t length = 1000;
  TempDir dir;
  testing::write_file(dir / "TRAVU.DAT",
                      "DATA.DAT\r\n1000\r\nIDX.TXT\r\n995\r\n6\r\nC\r\nD\r\n0\r\nA\r\n1\r\n");
  std::mt19937 random(17);
  Bytes data(1100 * length + 500);
  // Few letters, so that equal keys occur.
  for (std::uint8_t& byte : data) byte = static_cast<std::uint8_t>('a' + random() % 3);
  testing::write_file(dir / "DATA.DAT", data);

  std::vector<Sorted> records;
  for (int r = 1; r <= 1101; ++r) {
    Bytes key(6, 0);
    for (std::size_t i = 0; i < 6; ++i) {
      const std::size_t at = (r - 1) * length + 994 + i;
      key[i] = static_cast<std::uint8_t>(~(at < data.size() ? data[at] : 0));
    }
    records.push_back({key, r});
  }
  const testing::ProgramResult result = testing::run_program(mode.arguments, dir.path());
  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_EQ(testing::read_file(dir / "IDX.TXT"), expected_index(records, mode));
}

TEST_P(SortJob, EmptyInputGivesAnEmptyIndex) {
  const Mode& mode = GetParam();
  TempDir dir;
  testing::write_file(dir / "TRAVU.DAT", control_text);
  testing::write_file(dir / "DATA.DAT", Bytes{});
  const testing::ProgramResult result = testing::run_program(mode.arguments, dir.path());
  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_EQ(testing::read_file(dir / "IDX.TXT"), closed_file({}));
  EXPECT_EQ(testing::read_file(dir / "$$$.TMP"), closed_file({}));
  const std::vector<std::string> rows = testing::text_rows(result.standard_output);
  ASSERT_EQ(rows.size(), 7u) << result.standard_output;
  EXPECT_EQ(rows[4], "    SORTING THROUGH RECORD NUMBER:");
  EXPECT_EQ(rows[6], "     0 RECORDS SORTED. NOW WRITING INDEX FILE.");
}

TEST_P(SortJob, NoKeysListsRecordNumbersByTheirSuffix) {
  // 600 records of 128 bytes without keys, then an end record: the entries are
  // the record numbers alone, low byte first (in record order with --stable).
  const Mode& mode = GetParam();
  TempDir dir;
  testing::write_file(dir / "TRAVU.DAT", "DATA.DAT\r\n128\r\nIDX.TXT\r\n0\r\nA\r\n1\r\n");
  Bytes data(601 * 128, 'x');
  std::fill(data.end() - 128, data.end(), 0);
  testing::write_file(dir / "DATA.DAT", data);
  const testing::ProgramResult result = testing::run_program(mode.arguments, dir.path());
  EXPECT_EQ(result.exit_status, 0) << result.standard_error;

  std::vector<int> numbers(600);
  for (int r = 1; r <= 600; ++r) numbers[r - 1] = r;
  if (!mode.stable) {
    std::stable_sort(numbers.begin(), numbers.end(),
                     [](int a, int b) { return (a & 0xFF) < (b & 0xFF); });
  }
  const Bytes index = index_of_numbers(numbers);
  EXPECT_EQ(testing::read_file(dir / "IDX.TXT"), index);
  ASSERT_GE(index.size(), 24u);
  EXPECT_EQ(std::string(index.begin(), index.begin() + 24),
            mode.stable ? "000001\r\n000002\r\n000003\r\n" : "000256\r\n000512\r\n000001\r\n");
}

TEST_P(SortJob, FailuresEndTheJobWithStatusOne) {
  const Mode& mode = GetParam();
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
      {"integer key of one byte",
       "DATA.DAT\r\n32\r\nIDX.TXT\r\n1\r\n1\r\nI\r\nA\r\n0\r\nA\r\n1\r\n",
       {"", "", "", "    SORTING THROUGH RECORD NUMBER:", "",
        "Illegal function call at address 0003:0001"},
       "vuvudava: Illegal function call: "},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const Job job = make_job({20, 0, 0, 20, 5});
    testing::write_file(dir / "DATA.DAT", job.data);
    if (c.control != nullptr) testing::write_file(dir / "TRAVU.DAT", c.control);
    const testing::ProgramResult result = testing::run_program(mode.arguments, dir.path());
    EXPECT_EQ(result.exit_status, 1) << c.name;
    std::vector<std::string> expected = {banner_row};
    expected.insert(expected.end(), c.screen.begin(), c.screen.end());
    EXPECT_EQ(testing::text_rows(result.standard_output), expected) << c.name;
    EXPECT_EQ(result.standard_error.rfind(c.error_start, 0), 0u)
        << c.name << ": " << result.standard_error;
    // One failure line; any more are the notes that say what to do.
    const std::vector<std::string> error_lines = testing::text_rows(result.standard_error);
    EXPECT_EQ(std::count_if(
                  error_lines.begin(), error_lines.end(),
                  [](const std::string& line) { return line.rfind("vuvudava: note: ", 0) != 0; }),
              1)
        << c.name << ": " << result.standard_error;
    EXPECT_EQ(testing::read_file(dir / "DATA.DAT"), job.data) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, SortJob, ::testing::ValuesIn(modes), mode_name);

TEST(SortJobCommandLine, UsageErrorsExitWithTwo) {
  TempDir dir;
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"--frobnicate"}, {"--memory=lots"}, {"--drive", "1=/tmp"}}) {
    const testing::ProgramResult result = testing::run_program(arguments, dir.path());
    EXPECT_EQ(result.exit_status, 2) << arguments[0];
    EXPECT_NE(result.standard_error.find("usage: vuvudava"), std::string::npos) << arguments[0];
    EXPECT_EQ(result.standard_output, "") << arguments[0];
  }
}

TEST(SortJobCommandLine, ThreadCountsAndBadOnes) {
  // A count from 1 to 1,024 runs the job; anything else is a usage error of
  // one line that names the value.
  TempDir dir;
  testing::write_file(dir / "TRAVU.DAT", control_text);
  testing::write_file(dir / "DATA.DAT", make_job({20, 0, 0, 20, 5}).data);
  for (const std::string value : {"1", "2", "1024"}) {
    const testing::ProgramResult result = testing::run_program({"--threads=" + value}, dir.path());
    EXPECT_EQ(result.exit_status, 0) << value << ": " << result.standard_error;
  }
  const testing::ProgramResult separate = testing::run_program({"--threads", "3"}, dir.path());
  EXPECT_EQ(separate.exit_status, 0) << separate.standard_error;
  for (const std::string value :
       {"0", "-1", "junk", "", "1.5", "+2", " 3", "3 ", "1025", "99999999999", "0x4"}) {
    const testing::ProgramResult result = testing::run_program({"--threads=" + value}, dir.path());
    EXPECT_EQ(result.exit_status, 2) << value;
    EXPECT_EQ(result.standard_output, "") << value;
    const std::string first_line =
        result.standard_error.substr(0, result.standard_error.find('\n'));
    EXPECT_NE(first_line.find("--threads"), std::string::npos) << first_line;
    EXPECT_NE(first_line.find("'" + value + "'"), std::string::npos) << first_line;
  }
}

TEST(SortJobCommandLine, HelpNamesEveryOptionAndFitsAnEightyColumnTerminal) {
  TempDir dir;
  const testing::ProgramResult result = testing::run_program({"--help"}, dir.path());
  EXPECT_EQ(result.exit_status, 0);
  for (const char* option :
       {"--directory", "--large", "--stable", "--memory", "--threads", "--drive"}) {
    EXPECT_NE(result.standard_output.find(option), std::string::npos) << option;
  }
  // A line of 80 characters already wraps on some terminals: the help and the
  // usage of a usage error keep to 79.
  const testing::ProgramResult usage = testing::run_program({"--no-such-option"}, dir.path());
  EXPECT_EQ(usage.exit_status, 2);
  for (const std::string& text : {result.standard_output, usage.standard_error}) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      EXPECT_LE(line.size(), 79u) << line;
    }
  }
}

}  // namespace
}  // namespace vuvudava
