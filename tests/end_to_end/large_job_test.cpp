// Whole jobs past the default mode's limits, run by the built program under
// --large, with index files worked out here from the records' decoded field
// values (numbers as numbers, characters as bytes), not from sort entries; at
// every thread count, with the same files, screen and diagnostics.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "support/job_run.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/thread_counts.h"

namespace vuvudava {
namespace {

using testing::Bytes;
using testing::TempDir;

std::string lines(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += item + "\r\n";
  return text;
}

// Pads sequential output as it is closed: 0x1A, then 0x1A to a multiple of 128.
Bytes closed_file(Bytes content) {
  content.push_back(0x1A);
  while (content.size() % 128 != 0) content.push_back(0x1A);
  return content;
}

Bytes index_of(const std::vector<std::uint32_t>& numbers, int digits = 6) {
  Bytes index;
  index.reserve(numbers.size() * static_cast<std::size_t>(digits + 2) + 128);
  for (const std::uint32_t number : numbers) {
    char line[24];
    const int length = std::snprintf(line, sizeof line, "%0*u\r\n", digits, number);
    index.insert(index.end(), line, line + length);
  }
  return closed_file(index);
}

// How records with equal keys are ordered: by the record number's bytes from
// the low byte on, or with --stable by the record number.
std::uint32_t tie_order(std::uint32_t record, bool stable) {
  return stable ? record : __builtin_bswap32(record);
}

// A number in the legacy binary float layout of n bytes (4 or 8): mantissa
// bytes low first, then sign and top mantissa bits, then the exponent. value
// must fit the mantissa exactly.
void put_legacy_float(double value, std::size_t n, std::uint8_t* out) {
  std::memset(out, 0, n);
  if (value == 0) return;
  int exponent = 0;
  const double fraction = std::frexp(std::fabs(value), &exponent);  // 0.5 <= fraction < 1
  const int mantissa_bits = n == 4 ? 24 : 56;
  // The mantissa without its leading 1, as an integer of mantissa_bits - 1 bits.
  const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, mantissa_bits)) -
                        (std::uint64_t{1} << (mantissa_bits - 1));
  for (std::size_t i = 0; i + 2 < n; ++i) out[i] = static_cast<std::uint8_t>(mantissa >> (8 * i));
  out[n - 2] =
      static_cast<std::uint8_t>((mantissa >> (8 * (n - 2))) & 0x7F) | (value < 0 ? 0x80 : 0x00);
  out[n - 1] = static_cast<std::uint8_t>(exponent + 128);
}

// One set of fields: characters, a 16-bit integer, 4- and 8-byte binary
// floats and a number as text, each drawn from a few values so that keys tie.
struct Fields {
  std::string characters;  // 6 bytes
  std::int16_t integer = 0;
  double single = 0;
  double double_precision = 0;
  double number = 0;  // the value of the text
};

constexpr std::size_t fields_length = 30;

const std::vector<std::string> character_values = {"AAAAAA", "AAAAAB", "B     ", "      ",
                                                   std::string(6, '\xFF')};
const std::vector<std::int16_t> integer_values = {-32768, -1, 0, 1, 5, 32767};
const std::vector<double> float_values = {0, 1, -1, 2.5, -0.375, 1000.5, 0.125};
// Texts and their values: equal values written differently tie.
const std::vector<std::pair<std::string, double>> number_texts = {
    {"     -12.5", -12.5}, {"3         ", 3}, {"      3.00", 3},  {"1E2       ", 100},
    {"        -0", 0},     {"  abc     ", 0}, {"       100", 100}};

Fields draw_fields(std::mt19937& random, std::uint8_t* out) {
  Fields fields;
  fields.characters = character_values[random() % character_values.size()];
  std::memcpy(out, fields.characters.data(), 6);
  fields.integer = integer_values[random() % integer_values.size()];
  out[6] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(fields.integer) & 0xFF);
  out[7] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(fields.integer) >> 8);
  fields.single = float_values[random() % float_values.size()];
  put_legacy_float(fields.single, 4, out + 8);
  fields.double_precision = float_values[random() % float_values.size()];
  put_legacy_float(fields.double_precision, 8, out + 12);
  const auto& [text, value] = number_texts[random() % number_texts.size()];
  std::memcpy(out + 20, text.data(), 10);
  fields.number = value;
  return fields;
}

// -1, 0 or 1 as a is before, equal to or after b; reversed when descending.
template <typename T>
int order_of(const T& a, const T& b, bool descending) {
  const int order = a < b ? -1 : (b < a ? 1 : 0);
  return descending ? -order : order;
}

int compare_characters(const std::string& a, const std::string& b, bool descending) {
  const int order = std::memcmp(a.data(), b.data(), 6);
  return descending ? -(order > 0) + (order < 0) : (order > 0) - (order < 0);
}

// The keys of a set in key order, ascending where ascending is true for the
// first of them and alternating after that.
int compare_fields(const Fields& a, const Fields& b, bool first_ascending) {
  const bool d0 = !first_ascending;
  const bool d1 = first_ascending;
  if (int o = compare_characters(a.characters, b.characters, d0)) return o;
  if (int o = order_of(a.integer, b.integer, d1)) return o;
  if (int o = order_of(a.single, b.single, d0)) return o;
  if (int o = order_of(a.double_precision, b.double_precision, d1)) return o;
  return order_of(a.number, b.number, d0);
}

// The control lines of a set at start: C, I, O (4), O (8), N, orders
// alternating from the first.
std::vector<std::string> key_lines(int start, bool first_ascending) {
  const std::string first = first_ascending ? "A" : "D";
  const std::string second = first_ascending ? "D" : "A";
  auto at = [start](int offset) { return std::to_string(start + offset); };
  return {at(0), "6",   "C",    first, at(6), "2",    "I",    second, at(8), "4",
          "O",   first, at(12), "8",   "O",   second, at(20), "10",   "N",   first};
}

// Records of 64 bytes with two sets of fields (bytes 1-30 ascending first,
// 31-60 descending first, every key type in both orders) and filler.
constexpr std::size_t record_length = 64;

struct KeyedRecord {
  Fields first;
  Fields second;
  std::uint32_t number;
};

struct AllTypesJob {
  std::string control;
  Bytes data;
  std::vector<KeyedRecord> sorted;  // the records that get index lines
  std::uint32_t end_record = 0;     // the record that ends the scan
};

// records data records; every 97th is deleted, record 1,000 (when there are
// more than 2,000) is all zeros far from the end and is sorted; then the
// all-zero end record and one more record that is never looked at.
AllTypesJob make_all_types_job(std::uint32_t records, unsigned seed) {
  AllTypesJob job;
  std::vector<std::string> control = {"DATA.DAT", std::to_string(record_length), "IDX.TXT"};
  for (const std::string& line : key_lines(1, true)) control.push_back(line);
  for (const std::string& line : key_lines(31, false)) control.push_back(line);
  for (const char* line : {"0", "C", "1"}) control.push_back(line);
  job.control = lines(control);

  std::mt19937 random(seed);
  job.data.assign((static_cast<std::size_t>(records) + 2) * record_length, 0);
  for (std::uint32_t r = 1; r <= records; ++r) {
    std::uint8_t* const record = job.data.data() + (r - 1) * record_length;
    if (r % 97 == 0) {
      std::memset(record, 0xFA, record_length);
      continue;
    }
    if (r == 1000 && records > 2000) {
      // All zeros: characters of 0x00, integer and floats 0, a text of no digits.
      job.sorted.push_back(
          {{std::string(6, '\0'), 0, 0, 0, 0}, {std::string(6, '\0'), 0, 0, 0, 0}, r});
      continue;
    }
    KeyedRecord keyed;
    keyed.first = draw_fields(random, record);
    keyed.second = draw_fields(random, record + fields_length);
    keyed.number = r;
    for (std::size_t i = 2 * fields_length; i < record_length; ++i) {
      record[i] = static_cast<std::uint8_t>('a' + random() % 26);
    }
    job.sorted.push_back(keyed);
  }
  // Record records + 1 stays all zero: with the estimate records + 1 it ends
  // the scan; the record after it is never read as a record to sort.
  job.end_record = records + 1;
  std::memset(job.data.data() + (records + 1) * record_length, 'z', record_length);
  return job;
}

std::vector<std::uint32_t> expected_order(std::vector<KeyedRecord> records, bool stable) {
  std::sort(records.begin(), records.end(), [stable](const KeyedRecord& a, const KeyedRecord& b) {
    if (int o = compare_fields(a.first, b.first, true)) return o < 0;
    if (int o = compare_fields(a.second, b.second, false)) return o < 0;
    return tie_order(a.number, stable) < tie_order(b.number, stable);
  });
  std::vector<std::uint32_t> numbers;
  numbers.reserve(records.size());
  for (const KeyedRecord& record : records) numbers.push_back(record.number);
  return numbers;
}

std::string progress_row(std::uint32_t record) {
  const std::uint32_t shown = record / 10 * 10;
  return "    SORTING THROUGH RECORD NUMBER:" + (shown == 0 ? "" : "  " + std::to_string(shown));
}

std::string count_row(std::size_t entries) {
  return "     " + std::to_string(entries) + " RECORDS SORTED. NOW WRITING INDEX FILE.";
}

// 2 x the entry length: 148 key bytes and 4 of record number.
constexpr std::int64_t bytes_per_entry = 2 * (2 * (6 + 2 + 4 + 8 + 8) + 4);

struct CountCase {
  std::uint32_t records;
  bool thousands_of_runs;
};

void PrintTo(const CountCase& c, std::ostream* out) {
  *out << c.records << " records";
}

class LargeJobCount : public ::testing::TestWithParam<std::tuple<CountCase, testing::ThreadCount>> {
};

TEST_P(LargeJobCount, EveryKeyTypeInBothOrders) {
  // The default memory (no spill), a figure that gives two runs, and for one
  // count one that gives thousands of runs, merged in passes. The index is the
  // same for all of them.
  const auto& [c, threads] = GetParam();
  const AllTypesJob job = make_all_types_job(c.records, c.records + 1);
  const Bytes expected = index_of(expected_order(job.sorted, false));
  const std::size_t entries = job.sorted.size();
  struct Run {
    std::vector<std::string> arguments;
    bool spills;
  };
  std::vector<Run> runs = {{{"--large"}, false}};
  if (entries >= 2) {
    const std::int64_t half = static_cast<std::int64_t>((entries + 1) / 2);
    runs.push_back({{"--large", "--memory=" + std::to_string(half * bytes_per_entry)}, true});
  }
  if (c.thousands_of_runs) {
    const std::int64_t per_run = static_cast<std::int64_t>(entries / 3000);
    runs.push_back({{"--large", "--memory=" + std::to_string(per_run * bytes_per_entry)}, true});
  }
  for (Run& run : runs) {
    SCOPED_TRACE(run.arguments.back());
    run.arguments.insert(run.arguments.end(), threads.arguments.begin(), threads.arguments.end());
    TempDir dir;
    testing::write_file(dir / "TRAVU.DAT", job.control);
    testing::write_file(dir / "DATA.DAT", job.data);
    const testing::ProgramResult result = testing::run_program(run.arguments, dir.path());
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    // The record after the end record is noted, not sorted.
    EXPECT_EQ(result.standard_error,
              "vuvudava: note: DATA.DAT: record " + std::to_string(job.end_record) +
                  " is all zero bytes and ended the data, as an all-zero record near the end of "
                  "the file does: the 1 record after it was not sorted\n");
    EXPECT_TRUE(testing::read_file(dir / "IDX.TXT") == expected);
    const std::vector<std::string> rows = testing::text_rows(result.standard_output);
    ASSERT_EQ(rows.size(), 7u) << result.standard_output;
    EXPECT_EQ(rows[4], progress_row(job.end_record));
    EXPECT_EQ(rows[6], run.spills ? "    MERGING" : count_row(entries));
  }
}

INSTANTIATE_TEST_SUITE_P(
    RecordCounts, LargeJobCount,
    ::testing::Combine(::testing::Values(CountCase{0, false}, CountCase{1, false},
                                         CountCase{32766, false}, CountCase{32767, false},
                                         CountCase{32768, false}, CountCase{65536, false},
                                         CountCase{65537, true}, CountCase{400000, false}),
                       ::testing::ValuesIn(testing::thread_counts())),
    [](const ::testing::TestParamInfo<std::tuple<CountCase, testing::ThreadCount>>& info) {
      return "Records" + std::to_string(std::get<0>(info.param).records) +
             std::get<1>(info.param).name;
    });

TEST(LargeJob, IndexLinesWidenFromAMillionRecords) {
  // One-byte records with a one-byte key: 999,999 records give 6-digit lines,
  // 1,000,000 records 7-digit lines, every line of the file.
  for (const std::uint32_t records : {999999u, 1000000u}) {
    SCOPED_TRACE(std::to_string(records) + " records");
    for (const testing::ThreadCount& threads : testing::thread_counts()) {
      SCOPED_TRACE(threads.name);
      std::mt19937 random(records);
      Bytes data(records);
      for (std::uint8_t& byte : data) byte = static_cast<std::uint8_t>(1 + random() % 249);
      std::vector<std::uint32_t> numbers(records);
      for (std::uint32_t r = 1; r <= records; ++r) numbers[r - 1] = r;
      std::sort(numbers.begin(), numbers.end(), [&](std::uint32_t a, std::uint32_t b) {
        if (data[a - 1] != data[b - 1]) return data[a - 1] < data[b - 1];
        return tie_order(a, false) < tie_order(b, false);
      });
      TempDir dir;
      testing::write_file(dir / "TRAVU.DAT",
                          lines({"DATA.DAT", "1", "IDX.TXT", "1", "1", "C", "A", "0", "A", "1"}));
      testing::write_file(dir / "DATA.DAT", data);
      std::vector<std::string> arguments = {"--large"};
      arguments.insert(arguments.end(), threads.arguments.begin(), threads.arguments.end());
      const testing::ProgramResult result = testing::run_program(arguments, dir.path());
      ASSERT_EQ(result.exit_status, 0) << result.standard_error;
      EXPECT_TRUE(testing::read_file(dir / "IDX.TXT") ==
                  index_of(numbers, records < 1000000 ? 6 : 7));
    }
  }
}

// Many small runs, merged in passes: one-byte records of a digit or a blank
// (a blank is 0) read by an N key, at memory figures that give runs of 42 to
// 43,690 entries, and at every thread count, where a task is often too small
// to share among the threads. Every index is the one worked out here.
TEST(LargeJob, SmallRunsAtEveryMemoryFigureAndThreadCount) {
  constexpr std::uint32_t records = 200000;
  std::mt19937 random(19);
  Bytes data(records);
  for (std::uint8_t& byte : data) {
    const auto pick = random() % 11;
    byte = static_cast<std::uint8_t>(pick == 10 ? ' ' : '0' + pick);
  }
  auto value = [&](std::uint32_t record) {
    return data[record - 1] == ' ' ? 0 : data[record - 1] - '0';
  };
  std::vector<std::uint32_t> numbers(records);
  for (std::uint32_t r = 1; r <= records; ++r) numbers[r - 1] = r;
  std::sort(numbers.begin(), numbers.end(), [&](std::uint32_t a, std::uint32_t b) {
    if (value(a) != value(b)) return value(a) < value(b);
    return tie_order(a, false) < tie_order(b, false);
  });
  const Bytes expected = index_of(numbers);
  TempDir dir;
  testing::write_file(dir / "TRAVU.DAT",
                      lines({"DATA.DAT", "1", "IDX.TXT", "1", "1", "N", "A", "0", "A", "1"}));
  testing::write_file(dir / "DATA.DAT", data);
  for (const char* memory : {"--memory=1K", "--memory=4K", "--memory=64K", "--memory=1M"}) {
    SCOPED_TRACE(memory);
    for (const testing::ThreadCount& threads : testing::thread_counts()) {
      SCOPED_TRACE(threads.name);
      std::filesystem::remove(dir / "IDX.TXT");
      std::vector<std::string> arguments = {"--large", memory};
      arguments.insert(arguments.end(), threads.arguments.begin(), threads.arguments.end());
      const testing::ProgramResult result = testing::run_program(arguments, dir.path());
      ASSERT_EQ(result.exit_status, 0) << result.standard_error;
      EXPECT_TRUE(testing::read_file(dir / "IDX.TXT") == expected);
    }
  }
}

TEST(LargeJob, StableKeepsRecordOrderAmongEqualKeys) {
  // All keys equal: the index lists 1, 2, 3, ... in both modes, also through
  // runs and passes; mixed keys keep file order among ties.
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::uint32_t records;
  };
  for (const Case& c : testing::at_every_thread_count(std::vector<Case>{
           {"Stable", {"--stable"}, 32766},
           {"StableSpilled", {"--stable", "--memory=4100"}, 5000},
           {"LargeStable", {"--large", "--stable"}, 70000},
           {"LargeStableSpilled", {"--large", "--stable", "--memory=64K"}, 70000}})) {
    SCOPED_TRACE(c.name);
    // 16-byte records with the same key, the end record after them.
    TempDir dir;
    testing::write_file(dir / "TRAVU.DAT",
                        lines({"DATA.DAT", "16", "IDX.TXT", "1", "4", "C", "D", "0", "A", "1"}));
    Bytes data((c.records + 1) * std::size_t{16}, 'k');
    std::fill(data.end() - 16, data.end(), 0);
    testing::write_file(dir / "DATA.DAT", data);
    const testing::ProgramResult result = testing::run_program(c.arguments, dir.path());
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    std::vector<std::uint32_t> numbers(c.records);
    for (std::uint32_t r = 1; r <= c.records; ++r) numbers[r - 1] = r;
    EXPECT_TRUE(testing::read_file(dir / "IDX.TXT") == index_of(numbers));
  }
  const AllTypesJob job = make_all_types_job(40000, 99);
  const Bytes expected = index_of(expected_order(job.sorted, true));
  for (const testing::ThreadCount& threads : testing::thread_counts()) {
    for (std::vector<std::string> arguments : std::vector<std::vector<std::string>>{
             {"--large", "--stable"}, {"--large", "--stable", "--memory=100K"}}) {
      arguments.insert(arguments.end(), threads.arguments.begin(), threads.arguments.end());
      TempDir dir;
      testing::write_file(dir / "TRAVU.DAT", job.control);
      testing::write_file(dir / "DATA.DAT", job.data);
      const testing::ProgramResult result = testing::run_program(arguments, dir.path());
      ASSERT_EQ(result.exit_status, 0) << result.standard_error;
      EXPECT_TRUE(testing::read_file(dir / "IDX.TXT") == expected) << arguments.back();
    }
  }
}

// The "name: value" items of a plan.
std::map<std::string, std::string> plan_items(const std::string& text) {
  std::map<std::string, std::string> items;
  for (const std::string& line : testing::text_rows(text)) {
    const std::size_t colon = line.find(": ");
    if (colon != std::string::npos) items[line.substr(0, colon)] = line.substr(colon + 2);
  }
  return items;
}

TEST(LargeJob, ThePlanAndTheSummaryFollowTheMode) {
  // 3,000 records (and the end record and one after it): at 3,600 bytes a run
  // holds 30 entries, so the plan counts 101 runs at most for the file's 3,002
  // records; the merge's 1 MiB holds 16 blocks of 65,520 bytes, which takes
  // two passes. The run itself writes 98 runs for its 2,970 entries.
  const AllTypesJob job = make_all_types_job(3000, 8);
  TempDir dir;
  testing::write_file(dir / "TRAVU.DAT", job.control);
  testing::write_file(dir / "DATA.DAT", job.data);
  const testing::ProgramResult plan =
      testing::run_program({"--large", "--memory=3600", "--plan"}, dir.path());
  ASSERT_EQ(plan.exit_status, 0) << plan.standard_error;
  std::map<std::string, std::string> items = plan_items(plan.standard_output);
  EXPECT_EQ(items["mode"], "large");
  EXPECT_EQ(items["entry length"], "60");
  EXPECT_EQ(items["record count estimate"], "3001");
  EXPECT_EQ(items["capacity"], "30");
  EXPECT_EQ(items["runs at most"], "101");
  EXPECT_EQ(items["merge"], "in passes");
  EXPECT_EQ(items["merge passes"], "2");
  EXPECT_EQ(items["index line digits"], "6");
  EXPECT_EQ(testing::file_names(dir.path()), (std::set<std::string>{"TRAVU.DAT", "DATA.DAT"}));

  const testing::ProgramResult run =
      testing::run_program({"--large", "--memory=3600", "-v"}, dir.path());
  ASSERT_EQ(run.exit_status, 0) << run.standard_error;
  EXPECT_NE(run.standard_error.find("3001 records read, " + std::to_string(job.sorted.size()) +
                                    " sorted, 30 deleted, ended by the all-zero record 3001; 99 "
                                    "runs written, merged in 2 passes; index file "),
            std::string::npos)
      << run.standard_error;

  struct ModeCase {
    std::vector<std::string> arguments;
    const char* mode;
    const char* capacity;
    const char* merge;
  };
  for (const ModeCase& c : std::vector<ModeCase>{
           {{"--plan", "--stable"}, "default, stable", "999", "buffered"},
           {{"--plan", "--large", "--stable"}, "large, stable", "4473924", "none"},
           {{"--plan", "--large", "--memory=1G"}, "large", "8947848", "none"}}) {
    const testing::ProgramResult result = testing::run_program(c.arguments, dir.path());
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    items = plan_items(result.standard_output);
    EXPECT_EQ(items["mode"], c.mode);
    EXPECT_EQ(items["capacity"], c.capacity) << c.mode;
    EXPECT_EQ(items["merge"], c.merge) << c.mode;
  }
}

// A file of size bytes that takes no disk, or false when the file system
// cannot hold such a file.
bool make_sparse_file(const std::filesystem::path& path, std::uintmax_t size) {
  testing::write_file(path, Bytes{});
  std::error_code error;
  std::filesystem::resize_file(path, size, error);
  return !error;
}

TEST(LargeJob, BeyondEitherModesLimitsAndTheHintToLarge) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::uintmax_t file_size;  // of 128-byte records, all zero
    int exit_status;
    std::string failure_row;  // "" after success
    std::string error;        // the standard-error line
  };
  const std::string no_end_record =
      "vuvudava: Illegal function call: scanning record 32768: the input has no end-of-input "
      "record within 32767 records; --large sorts such files\n";
  const std::vector<Case> cases = testing::at_every_thread_count(std::vector<Case>{
      {"2^32 records under --large",
       {"--large"},
       (std::uintmax_t{1} << 32) * 128,
       1,
       "Overflow at address 0002:0003",
       "vuvudava: Overflow: estimating the record count: 4294967296 records, more than "
       "4294967295\n"},
      {"2^32 records in the default mode",
       {},
       (std::uintmax_t{1} << 32) * 128,
       1,
       "Overflow at address 0002:0003",
       "vuvudava: Overflow: estimating the record count: 32768 records or more; --large sorts "
       "such files\n"},
      {"40,000 records in the default mode",
       {},
       40000 * 128,
       1,
       "Overflow at address 0002:0003",
       "vuvudava: Overflow: estimating the record count: 32768 records or more; --large sorts "
       "such files\n"},
      {"40,000 records under --large", {"--large"}, 40000 * 128, 0, "", ""},
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // Zero records far from the end are sorted; the last ones end the data.
    testing::write_file(dir / "TRAVU.DAT",
                        lines({"DATA.DAT", "128", "IDX.TXT", "1", "2", "I", "A", "0", "A", "1"}));
    if (!make_sparse_file(dir / "DATA.DAT", c.file_size)) {
      GTEST_SKIP() << "the file system cannot hold a sparse file of " << c.file_size << " bytes";
    }
    const testing::ProgramResult result = testing::run_program(c.arguments, dir.path());
    EXPECT_EQ(result.exit_status, c.exit_status) << result.standard_error;
    EXPECT_EQ(result.standard_error, c.error);
    const std::vector<std::string> rows = testing::text_rows(result.standard_output);
    if (!c.failure_row.empty()) {
      ASSERT_EQ(rows.size(), 3u) << result.standard_output;
      EXPECT_EQ(rows[2], c.failure_row);
    } else {
      // Records 1 .. 39,997 sort; record 39,998 is in the end window.
      std::vector<std::uint32_t> numbers;
      for (std::uint32_t r = 1; r <= 39997; ++r) numbers.push_back(r);
      std::sort(numbers.begin(), numbers.end(), [](std::uint32_t a, std::uint32_t b) {
        return tie_order(a, false) < tie_order(b, false);
      });
      EXPECT_TRUE(testing::read_file(dir / "IDX.TXT") == index_of(numbers));
    }
  }

  // 32,767 records and no end record: the default mode needs record 32,768.
  TempDir dir;
  testing::write_file(dir / "TRAVU.DAT",
                      lines({"DATA.DAT", "128", "IDX.TXT", "1", "2", "I", "A", "0", "A", "1"}));
  testing::write_file(dir / "DATA.DAT", Bytes(32767 * 128, 'x'));
  const testing::ProgramResult failed = testing::run_program({}, dir.path());
  EXPECT_EQ(failed.exit_status, 1);
  EXPECT_EQ(failed.standard_error, no_end_record);
  const testing::ProgramResult large = testing::run_program({"--large"}, dir.path());
  EXPECT_EQ(large.exit_status, 0) << large.standard_error;
  EXPECT_EQ(testing::text_rows(large.standard_output).back(), count_row(32767));
}

TEST(LargeJob, MemoryFiguresWithSuffixesAndBadOnes) {
  // K, M and G are powers of 1,024 in both modes: the spelling makes no
  // difference to any file or the screen; another figure does.
  const AllTypesJob job = make_all_types_job(3000, 5);
  auto run = [&job](const std::vector<std::string>& arguments) {
    TempDir dir;
    testing::write_file(dir / "TRAVU.DAT", job.control);
    testing::write_file(dir / "DATA.DAT", job.data);
    const testing::ProgramResult result = testing::run_program(arguments, dir.path());
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    return result.standard_output + std::string(testing::read_file(dir / "IDX.TXT").size(), '.') +
           [&] {
             const Bytes merge = testing::read_file(dir / "$$$.TMP");
             return std::string(merge.begin(), merge.end());
           }();
  };
  EXPECT_EQ(run({"--memory=30K"}), run({"--memory=30720"}));
  EXPECT_NE(run({"--memory=30K"}), run({"--memory=30"}));
  EXPECT_EQ(run({"--large", "--memory=64k"}), run({"--large", "--memory=65536"}));
  EXPECT_NE(run({"--large", "--memory=64K"}), run({"--large", "--memory=64"}));
  EXPECT_EQ(run({"--large", "--memory=1M"}), run({"--large", "--memory=1048576"}));
  EXPECT_EQ(run({"--large", "--memory=1G"}), run({"--large", "--memory=1073741824"}));

  TempDir dir;
  for (const std::string value : {"0", "0K", "-5", "12X", "K", "", "1.5M", "+3", " 7", "64MB",
                                  "9223372036854775807K", "99999999999999999999"}) {
    for (const bool large : {false, true}) {
      std::vector<std::string> arguments = {"--memory=" + value};
      if (large) arguments.push_back("--large");
      const testing::ProgramResult result = testing::run_program(arguments, dir.path());
      EXPECT_EQ(result.exit_status, 2) << value;
      EXPECT_EQ(result.standard_output, "") << value;
      const std::string first_line =
          result.standard_error.substr(0, result.standard_error.find('\n'));
      EXPECT_NE(first_line.find("--memory"), std::string::npos) << value;
      EXPECT_NE(first_line.find("'" + value + "'"), std::string::npos) << first_line;
    }
  }
}

TEST(LargeJob, PeakMemoryStaysWithinTheFigure) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' own memory hides the program's";
#else
  // 128 MiB of zero records of 128 bytes with a 100-byte key: 104 MiB of
  // entries, at 4 MiB in runs of about 20,000, merged from 52 runs. All keys are
  // equal, so the record numbers decide.
  TempDir dir;
  testing::write_file(dir / "TRAVU.DAT",
                      lines({"DATA.DAT", "128", "IDX.TXT", "1", "100", "C", "A", "0", "A", "1"}));
  constexpr std::uint32_t records = 1 << 20;
  ASSERT_TRUE(make_sparse_file(dir / "DATA.DAT", std::uintmax_t{records} * 128));
  // The last three records lie in the end window; the first of them ends the data.
  std::vector<std::uint32_t> numbers;
  for (std::uint32_t r = 1; r <= records - 3; ++r) numbers.push_back(r);
  std::sort(numbers.begin(), numbers.end(), [](std::uint32_t a, std::uint32_t b) {
    return tie_order(a, false) < tie_order(b, false);
  });
  const Bytes expected = index_of(numbers, 7);
  // The threads' buffers count: every thread count stays within the bound.
  for (const testing::ThreadCount& threads : testing::thread_counts()) {
    SCOPED_TRACE(threads.name);
    std::vector<std::string> arguments = {"--large", "--memory=4M"};
    arguments.insert(arguments.end(), threads.arguments.begin(), threads.arguments.end());
    const testing::ProgramResult result =
        testing::run_program_measuring_memory(arguments, dir.path());
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_GT(result.peak_rss_kib, 0);
    EXPECT_LE(result.peak_rss_kib, (4 + 64) * 1024);
    EXPECT_TRUE(testing::read_file(dir / "IDX.TXT") == expected);
    EXPECT_EQ(testing::text_rows(result.standard_output).back(), "    MERGING");
  }

  // The sorted records too, 128 MiB of them, in windows of the figure.
  const testing::ProgramResult sorted = testing::run_program_measuring_memory(
      {"--large", "--memory=4M", "--sorted=SORTED.DAT"}, dir.path());
  ASSERT_EQ(sorted.exit_status, 0) << sorted.standard_error;
  EXPECT_LE(sorted.peak_rss_kib, (4 + 64) * 1024);
  const Bytes records_sorted = testing::read_file(dir / "SORTED.DAT");
  EXPECT_EQ(records_sorted.size(), std::size_t{records - 3} * 128);
  EXPECT_TRUE(std::all_of(records_sorted.begin(), records_sorted.end(),
                          [](std::uint8_t byte) { return byte == 0; }));
#endif
}

}  // namespace
}  // namespace vuvudava
