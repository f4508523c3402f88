// --show[=N]: the records of a job's index file with their keys decoded.

#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/directory_snapshot.h"
#include "support/job_run.h"
#include "support/run_program.h"
#include "support/sample_job.h"
#include "support/temp_dir.h"

namespace vuvudava {
namespace {

using testing::Bytes;
using testing::TempDir;

// Keys of every type: I ascending, a 4-byte O descending, an N and a C.
constexpr std::string_view every_type_control =
    "DATA.DAT\r\n24\r\nIDX.TXT\r\n1\r\n2\r\nI\r\nA\r\n3\r\n4\r\nO\r\nD\r\n7\r\n8\r\nN\r\nA\r\n"
    "15\r\n6\r\nC\r\nA\r\n0\r\nA\r\n1\r\n";

// Joins the four key fields and four filler bytes into one record of 24 bytes: 2 + 4 + 8 + 6 + 4.
// The fields must come in this order and in these widths, because every_type_control gives their
// first bytes as 1, 3, 7 and 15.
Bytes record(std::int16_t integer, Bytes legacy_float, std::string_view number,
             std::string_view characters) {
  // Low byte first, whatever the byte order of the host: -1 becomes FF FF and 2 becomes 02 00.
  Bytes bytes = {static_cast<std::uint8_t>(integer & 0xFF),
                 static_cast<std::uint8_t>((integer >> 8) & 0xFF)};
  bytes.insert(bytes.end(), legacy_float.begin(), legacy_float.end());
  bytes.insert(bytes.end(), number.begin(), number.end());
  bytes.insert(bytes.end(), characters.begin(), characters.end());
  // Bytes 21 to 24 belong to no key, so these dots must not turn up in the table.
  bytes.insert(bytes.end(), 4, '.');
  // A field of the wrong width would shift every record after this one. The check is an EXPECT
  // because an ASSERT cannot be used in a function that returns a value.
  EXPECT_EQ(bytes.size(), 24u);
  return bytes;
}

// Five records that sort as 5, 2, 3, 4, 1: by the integer, then the float
// descending, the number, the characters.
Bytes every_type_data() {
  // The last byte holds the exponent and the top bit of the third byte the sign: 0x82 instead of
  // 0x81 doubles the value, 0x80 in the third byte turns 2 into -2, and 0x40 there adds a half to
  // 1, giving 1.5.
  const Bytes one_and_a_half = {0x00, 0x00, 0x40, 0x81};
  const Bytes two = {0x00, 0x00, 0x00, 0x82};
  const Bytes minus_two = {0x00, 0x00, 0x80, 0x82};
  using namespace std::string_view_literals;
  Bytes data;
  // Each key decides somewhere. Records 2 and 5 lead with -1 and tie up to the characters, where
  // "early" comes before "tab". Among the records with 2, the greater float puts record 3 first,
  // and then 3 before 12.5 puts record 4 ahead of record 1. The NUL bytes need the sv suffix: a
  // plain literal would end at the first NUL and leave the record 5 bytes short.
  for (const Bytes& r :
       {record(2, one_and_a_half, "   12.5 ", "ABC\x01\xFF\\"),
        record(-1, minus_two, "1e20    ", "tab\tX "), record(2, two, "-0.25   ", "same  "),
        record(2, one_and_a_half, "   3    ", "Z\0\0\0\0\0"sv),
        record(-1, minus_two, "1e20    ", "early ")}) {
    data.insert(data.end(), r.begin(), r.end());
  }
  return data;
}

// Rows stand in index order, not in record order. Trailing blanks of a character key are dropped,
// but trailing NULs are shown. The backslash is itself escaped, as \x5C, so that it cannot be
// mistaken for the start of an escape.
const std::string every_type_table =
    "RECORD  K1 I 1-2 A  K2 O 3-6 D  K3 N 7-14 A  K4 C 15-20 A\n"
    "     5          -1          -2        1e+20  early\n"
    "     2          -1          -2        1e+20  tab\\x09X\n"
    "     3           2           2        -0.25  same\n"
    "     4           2         1.5            3  Z\\x00\\x00\\x00\\x00\\x00\n"
    "     1           2         1.5         12.5  ABC\\x01\\xFF\\x5C\n";

// The job run once, so that its index file is there to be shown.
void write_every_type_job(const TempDir& dir) {
  // An ASSERT that fails in here leaves only this helper; the calling test goes on with its next
  // statement.
  testing::write_file(dir / "TRAVU.DAT", every_type_control);
  testing::write_file(dir / "DATA.DAT", every_type_data());
  const testing::ProgramResult run = testing::run_program({}, dir.path());
  ASSERT_EQ(run.exit_status, 0) << run.standard_error;
}

// Splits at LF only. A final LF adds no empty line, and a CR stays at the end of its line, which
// the callers that split an index file have to allow for.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(ShowTest, DecodesEveryKeyType) {
  TempDir dir;
  write_every_type_job(dir);
  // Five lines of 8 bytes and the end mark make 41 bytes, yet the file has 128. So --show also has
  // to stop at the mark and not take the bytes after it for lines.
  ASSERT_EQ(testing::read_file(dir / "IDX.TXT").size(), 128u);
  const testing::ProgramResult show = testing::run_program({"--show"}, dir.path());
  EXPECT_EQ(show.exit_status, 0) << show.standard_error;
  EXPECT_EQ(show.standard_output, every_type_table);
  EXPECT_EQ(show.standard_error, "");
}

TEST(ShowTest, DecodesTheBinaryTypes) {
  TempDir dir;
  // A little-endian 32-bit integer ascending, then a big-endian double
  // descending.
  testing::write_file(
      dir / "TRAVU.DAT",
      "DATA.DAT\r\n12\r\nIDX.TXT\r\n1\r\n4\r\n<i4\r\nA\r\n5\r\n8\r\n>f8\r\nD\r\n0\r\n"
      "A\r\n1\r\n");
  // Shifts write the bytes in a fixed order, so the records are the same on any host. The integer
  // goes low byte first: 70000 is 0x00011170 and becomes 70 11 01 00. It is made unsigned before
  // the shift, so -5 gives FB FF FF FF.
  const auto data = [](std::int32_t integer, std::uint64_t double_bits) {
    Bytes bytes;
    for (int i = 0; i < 4; ++i)
      bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(integer) >> (8 * i)));
    // High byte first, as the >f8 key expects: the shift runs from 56 down to 0.
    for (int i = 7; i >= 0; --i) bytes.push_back(static_cast<std::uint8_t>(double_bits >> (8 * i)));
    return bytes;
  };
  Bytes records;
  // 70000 does not fit in 16 bits, so a reader that took only two bytes would show it wrong.
  // Records 1 and 3 tie on it, and the descending double then puts 0.1 before -2.
  for (const Bytes& r :
       {data(70000, 0x3FB999999999999A /* 0.1 */), data(-5, 0x7FF0000000000000 /* inf */),
        data(70000, 0xC000000000000000 /* -2 */)}) {
    records.insert(records.end(), r.begin(), r.end());
  }
  testing::write_file(dir / "DATA.DAT", records);
  ASSERT_EQ(testing::run_program({}, dir.path()).exit_status, 0);
  const testing::ProgramResult show = testing::run_program({"--show"}, dir.path());
  EXPECT_EQ(show.exit_status, 0) << show.standard_error;
  EXPECT_EQ(show.standard_output,
            "RECORD  K1 <i4 1-4 A  K2 >f8 5-12 D\n"
            "     2            -5            inf\n"
            "     1         70000            0.1\n"
            "     3         70000             -2\n");
}

// PD and ZD as exact integers (20 digits are past 64 bits), an invalid field
// as its bytes; with --text=cp037 the EBCDIC names as UTF-8 text, a control
// character and the backslash still escaped; without it their bytes.
TEST(ShowTest, DecodesDecimalFieldsAndEbcdicText) {
  TempDir dir;
  // Here position and length share one line, as in 7,4. The keys are taken in the order packed,
  // zoned, name, which is not the order of the fields in the record.
  testing::write_file(dir / "TRAVU.DAT",
                      "DATA.DAT\r\n30\r\nIDX.TXT\r\n7,4\r\nPD\r\nA\r\n11,20\r\nZD\r\nD\r\n"
                      "1,6\r\nC\r\nA\r\n0\r\nA\r\n1\r\n");
  // Takes the fields in the order they have in the record: the name in bytes 1-6, the packed field
  // in 7-10 and the zoned one in 11-30.
  const auto record = [](Bytes name, Bytes packed, std::string_view zoned) {
    Bytes bytes = std::move(name);
    bytes.insert(bytes.end(), packed.begin(), packed.end());
    bytes.insert(bytes.end(), zoned.begin(), zoned.end());
    EXPECT_EQ(bytes.size(), 30u);
    return bytes;
  };
  Bytes data;
  // "MÜLLER", "AB", a LF, "C", a backslash, a blank, and "SVEN" in code page 037.
  for (const Bytes& r : {record({0xD4, 0xFC, 0xD3, 0xD3, 0xC5, 0xD9}, {0x01, 0x23, 0x45, 0x6D},
                                "9876543210987654321}"),
                         record({0xC1, 0xC2, 0x25, 0xC3, 0xE0, 0x40}, {0x40, 0x40, 0x40, 0x40},
                                "00000000000000000001"),
                         record({0xE2, 0xE5, 0xC5, 0xD5, 0x40, 0x40}, {0x00, 0x00, 0x00, 0x0D},
                                "0000000000000000004r")}) {
    // The last half byte of a packed field is its sign: 01 23 45 6D is -123456, and 00 00 00 0D is
    // a negative zero that the table shows as plain 0. In the zoned fields the last character
    // carries both digit and sign: } is 0 and r is 2, each negative, so 4r reads as -42.
    data.insert(data.end(), r.begin(), r.end());
  }
  testing::write_file(dir / "DATA.DAT", data);
  const testing::ProgramResult run = testing::run_program({}, dir.path());
  ASSERT_EQ(run.exit_status, 0) << run.standard_error;
  // An invalid field does not fail the job: the exit status stays 0 and the note goes to standard
  // error.
  EXPECT_EQ(run.standard_error,
            "vuvudava: note: DATA.DAT: key 1 (PD 7-10) is no valid packed decimal field in 1 "
            "record, record 2: such fields sort after every valid value, in the order of their "
            "bytes\n");
  // A column is as wide as its widest cell or its heading. For K1 that is the 19 characters of
  // "invalid X'40404040'", so the 12 characters of its heading get 7 blanks in front, besides the
  // two that separate columns.
  const std::string heading = "RECORD         K1 PD 7-10 A          K2 ZD 11-30 D  K3 C 1-6 A\n";
  for (const char* code_page : {"--text=cp037", "--text=IBM037"}) {
    const testing::ProgramResult show = testing::run_program({"--show", code_page}, dir.path());
    EXPECT_EQ(show.exit_status, 0) << show.standard_error;
    // An escape shows the byte as it is in the file, not its translation: the LF stays \x25 and
    // the backslash \xE0. The trailing 0x40 is a blank in this code page and is dropped.
    EXPECT_EQ(show.standard_output,
              heading +
                  "     1              -123456  -98765432109876543210  M\xC3\x9CLLER\n"
                  "     3                    0                    -42  SVEN\n"
                  "     2  invalid X'40404040'                      1  AB\\x25C\\xE0\n")
        << code_page;
    EXPECT_EQ(show.standard_error, "");
  }
  // Without a code page the bytes count as ASCII. 0x40 is then a printable @ and no blank, so it
  // is not dropped from the end, and 0x25 prints as % instead of an escape.
  const testing::ProgramResult bytes = testing::run_program({"--show"}, dir.path());
  EXPECT_EQ(bytes.exit_status, 0) << bytes.standard_error;
  EXPECT_EQ(
      bytes.standard_output,
      heading +
          "     1              -123456  -98765432109876543210  \\xD4\\xFC\\xD3\\xD3\\xC5\\xD9\n"
          "     3                    0                    -42  \\xE2\\xE5\\xC5\\xD5@@\n"
          "     2  invalid X'40404040'                      1  \\xC1\\xC2%\\xC3\\xE0@\n");
}

// A code page that iconv does not know is a usage error of one line, and so
// is --text without --show; neither reads a file.
TEST(ShowTest, TextNeedsAKnownCodePageAndShow) {
  // The directory stays empty, without even a control file. A program that looked for its job
  // before checking the arguments would report something else than the expected line.
  TempDir dir;
  struct Case {
    std::vector<std::string> arguments;
    std::string first_line;
    // True where the error stands alone; false where the usage text must follow it on the second
    // line.
    bool only_line;
  };
  const std::vector<Case> cases = {
      {{"--show", "--text=cp99999"},
       "vuvudava: --text: iconv knows no code page 'cp99999' (iconv -l lists those it knows)",
       true},
      {{"--show=3", "--text", "NO-SUCH-PAGE"},
       "vuvudava: --text: iconv knows no code page 'NO-SUCH-PAGE' (iconv -l lists those it knows)",
       true},
      {{"--text=cp037"}, "vuvudava: --text is for --show only", false},
      {{"--plan", "--text=cp037"}, "vuvudava: --text is for --show only", false},
      {{"--show", "--text="}, "vuvudava: --text needs a code page", false},
  };
  for (const Case& c : cases) {
    const testing::ProgramResult result = testing::run_program(c.arguments, dir.path());
    EXPECT_EQ(result.exit_status, 2) << c.arguments.back();
    EXPECT_EQ(result.standard_output, "");
    const std::vector<std::string> lines = lines_of(result.standard_error);
    ASSERT_FALSE(lines.empty()) << c.arguments.back();
    EXPECT_EQ(lines[0], c.first_line);
    if (c.only_line) {
      EXPECT_EQ(lines.size(), 1u) << result.standard_error;
    } else {
      EXPECT_EQ(lines[1].rfind("usage: vuvudava", 0), 0u) << result.standard_error;
    }
  }
  EXPECT_EQ(testing::file_names(dir.path()), std::set<std::string>{});
}

TEST(ShowTest, PrintsTheFirstRecordsInIndexOrder) {
  TempDir dir;
  const testing::SampleJob job = testing::make_sample_job({.records = 30});
  testing::write_sample_job(job, dir.path());
  ASSERT_EQ(testing::run_program({}, dir.path()).exit_status, 0);
  // The record numbers of the index file, in its order.
  std::vector<std::string> numbers;
  for (const std::string& line : lines_of(std::string(job.index.begin(), job.index.end()))) {
    // An index line is six digits and the CR that lines_of leaves, 7 characters in all; this skips
    // the end mark and whatever follows it. Going through a number drops the leading zeros, so
    // "000012" becomes "12".
    if (line.size() == 7) numbers.push_back(std::to_string(std::stoi(line)));
  }
  // Must hold before the loop below, which looks up a number for each row shown.
  ASSERT_EQ(numbers.size(), 30u);

  struct Case {
    std::vector<std::string> arguments;
    std::size_t rows;
  };
  // Without a count --show prints 20 rows; a count beyond the end of the index gives all 30 and is
  // no error.
  for (const Case& c : {Case{{"--show"}, 20}, Case{{"--show=3"}, 3}, Case{{"--show=all"}, 30},
                        Case{{"--show=500"}, 30}}) {
    const testing::ProgramResult show = testing::run_program(c.arguments, dir.path());
    EXPECT_EQ(show.exit_status, 0) << c.arguments[0] << ": " << show.standard_error;
    const std::vector<std::string> lines = lines_of(show.standard_output);
    // One line more than the rows, for the heading. It stops the test on a mismatch, since the
    // loop uses the line number to index both lines and numbers.
    ASSERT_EQ(lines.size(), c.rows + 1) << c.arguments[0];
    EXPECT_EQ(lines[0], "RECORD  K1 C 1-8 A");
    for (std::size_t row = 1; row < lines.size(); ++row) {
      const std::string number = numbers[row - 1];
      // The record number, then the key: the record's first 8 bytes.
      const auto r = static_cast<std::size_t>(std::stoi(number));
      // Records are 16 bytes long and numbered from 1: record 3 starts at offset 32, and its key
      // is bytes 32 to 39.
      const std::string key(job.data.begin() + static_cast<std::ptrdiff_t>((r - 1) * 16),
                            job.data.begin() + static_cast<std::ptrdiff_t>((r - 1) * 16 + 8));
      EXPECT_EQ(lines[row], std::string(6 - number.size(), ' ') + number + "  " + key)
          << c.arguments[0] << ", row " << row;
    }
  }
}

TEST(ShowTest, ReadsWiderIndexLinesToo) {
  TempDir dir;
  write_every_type_job(dir);
  // Lines of 7 and of 11 digits in one file, naming records 3 and 1. The expected rows are those
  // of the usual table, so the leading zeros must not widen the number column. An index with fewer
  // lines than the input has records is accepted too.
  testing::write_file(dir / "IDX.TXT", "0000003\r\n00000000001\r\n\x1A");
  const testing::ProgramResult show = testing::run_program({"--show"}, dir.path());
  EXPECT_EQ(show.exit_status, 0) << show.standard_error;
  const std::vector<std::string> table = lines_of(every_type_table);
  EXPECT_EQ(show.standard_output, table[0] + "\n" + table[3] + "\n" + table[5] + "\n");
}

// A --large job of records records of 3 bytes, sorted by their first two
// bytes, descending; the record numbers of its index file, in order.
std::vector<std::uint32_t> write_large_job(const TempDir& dir, std::uint32_t records, Bytes& data) {
  // The letters come from a generator seeded with the record count, so each run sorts the same
  // data. Its unsigned arithmetic wraps around by definition. Letters alone keep escapes out of
  // the rows.
  data.assign(std::size_t{records} * 3, 0);
  std::uint32_t state = records;
  for (std::uint8_t& byte : data) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<std::uint8_t>('a' + (state >> 16) % 26);
  }
  testing::write_file(dir / "TRAVU.DAT",
                      "DATA.DAT\r\n3\r\nIDX.TXT\r\n1\r\n2\r\nC\r\nD\r\n0\r\nA\r\n1\r\n");
  testing::write_file(dir / "DATA.DAT", data);
  const testing::ProgramResult run = testing::run_program({"--large"}, dir.path());
  EXPECT_EQ(run.exit_status, 0) << run.standard_error;
  // The order is read back from the index, not worked out here. Two letters make only 676
  // different keys, so a large job has many ties, and these tests check what --show prints, not
  // the sort.
  std::vector<std::uint32_t> numbers;
  const Bytes index = testing::read_file(dir / "IDX.TXT");
  std::uint32_t number = 0;
  // Digits build up the number and LF stores it and resets it to 0; CR is passed over. Reading
  // ends at the end mark, so nothing behind it can add a number.
  for (const std::uint8_t byte : index) {
    if (byte == 0x1A) break;
    if (byte >= '0' && byte <= '9') number = number * 10 + (byte - '0');
    if (byte == '\n') numbers.push_back(std::exchange(number, 0));
  }
  return numbers;
}

// The row of record n: its number right-aligned to width, then its key.
std::string large_row(const Bytes& data, std::uint32_t n, std::size_t width) {
  // The width must be at least the number of digits: the subtraction below is unsigned and would
  // wrap to a huge count. Record numbers start at 1, and the third byte of a record is not part of
  // its key.
  const std::string number = std::to_string(n);
  return std::string(width - number.size(), ' ') + number + "  " +
         std::string(data.begin() + (n - 1) * 3, data.begin() + (n - 1) * 3 + 2);
}

TEST(ShowTest, ShowsALargeJobsIndexOfSevenDigitLines) {
  TempDir dir;
  Bytes data;
  const std::vector<std::uint32_t> numbers = write_large_job(dir, 1000000, data);
  ASSERT_EQ(numbers.size(), 1000000u);
  // Seven digits fill offsets 0 to 6, so the CR is at offset 7; with 6-digit lines it would be at
  // 6.
  EXPECT_EQ(testing::read_file(dir / "IDX.TXT")[7], '\r') << "7-digit lines";
  const testing::ProgramResult show = testing::run_program({"--show=3"}, dir.path());
  ASSERT_EQ(show.exit_status, 0) << show.standard_error;
  // The column is as wide as the widest number shown.
  std::size_t width = 6;
  // Wide lines alone do not widen the column: only record 1000000 has seven digits, so the width
  // is 7 if that record is among the first three and 6 otherwise.
  for (std::size_t i = 0; i < 3; ++i) width = std::max(width, std::to_string(numbers[i]).size());
  std::string expected = std::string(width - 6, ' ') + "RECORD  K1 C 1-2 D\n";
  for (std::size_t i = 0; i < 3; ++i) expected += large_row(data, numbers[i], width) + "\n";
  EXPECT_EQ(show.standard_output, expected);
}

TEST(ShowTest, ShowsEveryRecordOfALongIndexInLittleMemory) {
  // 300,000 rows: held in memory they would take some 40 MiB.
  TempDir dir;
  Bytes data;
  const std::vector<std::uint32_t> numbers = write_large_job(dir, 300000, data);
  ASSERT_EQ(numbers.size(), 300000u);
  const testing::ProgramResult show =
      testing::run_program_measuring_memory({"--show=all"}, dir.path());
  ASSERT_EQ(show.exit_status, 0) << show.standard_error;
  const std::vector<std::string> lines = lines_of(show.standard_output);
  ASSERT_EQ(lines.size(), numbers.size() + 1);
  EXPECT_EQ(lines[0], "RECORD  K1 C 1-2 D");
  for (const std::size_t row : {std::size_t{1}, std::size_t{150000}, numbers.size()}) {
    EXPECT_EQ(lines[row], large_row(data, numbers[row - 1], 6)) << "row " << row;
  }
#if !defined(__SANITIZE_ADDRESS__)
  // Far below what holding all the rows would take, so the rows must be written as they are read.
  // An address sanitizer build is left out because its own bookkeeping adds to the peak.
  EXPECT_LE(show.peak_rss_kib, 16 * 1024);
#endif
}

TEST(ShowTest, RefusesAMissingOrDamagedIndex) {
  struct Case {
    const char* what;
    std::string index;  // "" for no index file at all
    std::vector<std::string> arguments;
    std::string error;
  };
  // The valid lines of the five-record job, without the end mark, so that a case can add more
  // lines or leave the mark out.
  const std::string job_index = "000005\r\n000002\r\n000003\r\n000004\r\n000001\r\n";
  const std::vector<Case> cases = {
      {"a letter",
       "000005\r\n00000x\r\n\x1A",
       {"--show"},
       "line 2 \"00000x\" is not a record number of 6 or more digits"},
      {"a damaged line past the rows shown",
       job_index + "000002\r\n0001\r\n\x1A",
       {"--show=2"},
       "line 7 \"0001\" is not a record number of 6 or more digits"},
      {"a record past the file",
       "000006\r\n\x1A",
       {"--show"},
       "line 1: record 6 is not a record of the input file, which has 5 records"},
      {"no end mark", job_index, {"--show"}, "no end mark 0x1A after line 5"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // The job writes a good index first, and only then is it replaced, so the index is the one
    // thing wrong in the directory.
    write_every_type_job(dir);
    testing::write_file(dir / "IDX.TXT", c.index);
    const testing::ProgramResult show = testing::run_program(c.arguments, dir.path());
    EXPECT_EQ(show.exit_status, 1) << c.what;
    EXPECT_EQ(show.standard_output, "") << c.what;
    EXPECT_EQ(show.standard_error,
              "vuvudava: Bad index file: reading index file IDX.TXT: " + c.error + "\n")
        << c.what;
  }

  TempDir dir;
  write_every_type_job(dir);
  // Control file and input stay in place, so the missing index is what gets reported, along with
  // the note that tells how to make one.
  std::filesystem::remove(dir / "IDX.TXT");
  const testing::ProgramResult show = testing::run_program({"--show"}, dir.path());
  EXPECT_EQ(show.exit_status, 1);
  EXPECT_EQ(show.standard_output, "");
  EXPECT_EQ(show.standard_error,
            "vuvudava: File not found: finding IDX.TXT: No such file or directory\n"
            "vuvudava: note: --show reads the index file that the job writes: run the job first "
            "(the same command without --show)\n");
}

TEST(ShowTest, WritesNothing) {
  TempDir dir;
  write_every_type_job(dir);
  // Taken after the job has run, so the files the job itself writes do not count as changes.
  const testing::DirectorySnapshot before = testing::snapshot_directory(dir.path());
  for (const char* argument : {"--show", "--show=all"}) {
    EXPECT_EQ(testing::run_program({argument}, dir.path()).exit_status, 0);
  }
  EXPECT_EQ(testing::snapshot_changes(before, testing::snapshot_directory(dir.path())), "");
}

TEST(ShowTest, RefusesABadCount) {
  TempDir dir;
  // The directory is empty, so status 2 shows that the arguments were refused before any file was
  // looked for. --show and --plan exclude each other in either order.
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--show=0"},
                                                    {"--show=x"},
                                                    {"--show=-1"},
                                                    {"--show="},
                                                    {"--show", "--plan"},
                                                    {"--plan", "--show=3"}}) {
    const testing::ProgramResult run = testing::run_program(arguments, dir.path());
    EXPECT_EQ(run.exit_status, 2) << arguments[0];
    EXPECT_EQ(run.standard_output, "") << arguments[0];
  }
}

// Runs the program with its standard output on a terminal of the given width
// and returns what the terminal received, without the CR of its line ends;
// nothing where the system has no pseudo-terminals.
std::optional<std::string> run_on_terminal(const std::vector<std::string>& arguments,
                                           unsigned short columns) {
  // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
  // The other end can be opened only after grantpt and unlockpt.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    if (master >= 0) ::close(master);
    return std::nullopt;
  }
  // The size is set before the program starts, so it finds the right width whenever it asks.
  winsize size{};
  size.ws_row = 25;
  size.ws_col = columns;
  ::ioctl(master, TIOCSWINSZ, &size);
  const std::string terminal = ::ptsname(master);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Only standard output is the terminal. Input and errors go to /dev/null, so the text collected
  // below is the table alone.
  posix_spawn_file_actions_addopen(&actions, 1, terminal.c_str(), O_WRONLY | O_NOCTTY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The child must not keep a copy of the master end, which belongs to the reader here.
  posix_spawn_file_actions_addclose(&actions, master);
  const std::string program = testing::program_path().string();
  std::vector<std::string> argv_text = {program};
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  const std::optional<pid_t> pid = testing::spawn_program(std::move(argv_text), actions);
  posix_spawn_file_actions_destroy(&actions);
  if (!pid) {
    ::close(master);
    // Recorded as a failure because the empty result alone would make the caller skip the test as
    // if there were no pseudo-terminals.
    ADD_FAILURE() << "cannot start " << program;
    return {};
  }
  // The terminal's end stays open while the program lives; its output is read
  // until the program has ended and nothing is left.
  std::string output;
  int status = 0;
  bool ended = false;
  for (;;) {
    // select overwrites the set and may change the timeout, so both are set up anew on each pass.
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(master, &readable);
    timeval wait{0, 20000};
    // Waits 20 ms at most, so the end of a silent program is noticed too. After a successful read
    // the loop goes straight back for more without asking about the program.
    if (::select(master + 1, &readable, nullptr, nullptr, &wait) > 0) {
      char buffer[4096];
      const ssize_t got = ::read(master, buffer, sizeof buffer);
      if (got > 0) {
        output.append(buffer, static_cast<std::size_t>(got));
        continue;
      }
    }
    // This test stands before waitpid on purpose: once the end is seen, the loop makes another
    // pass and picks up output written just before the exit.
    if (ended) break;
    ended = ::waitpid(*pid, &status, WNOHANG) == *pid;
  }
  ::close(master);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  // The terminal turns each LF into CR LF; without the CRs the text compares equal to the plain
  // table.
  output.erase(std::remove(output.begin(), output.end(), '\r'), output.end());
  return output;
}

TEST(ShowTest, FitsTheWidthOfATerminal) {
  TempDir dir;
  write_every_type_job(dir);
  const std::vector<std::string> whole = lines_of(every_type_table);
  // The program is started in the directory of the test itself, so -C has to lead it to the job.
  const std::optional<std::string> narrow =
      run_on_terminal({"-C", dir.path().string(), "--show"}, 40);
  if (!narrow) GTEST_SKIP() << "no pseudo-terminal";
  const std::vector<std::string> fitted = lines_of(*narrow);
  ASSERT_EQ(fitted.size(), whole.size());
  for (std::size_t i = 0; i < fitted.size(); ++i) {
    // Columns: the ellipsis takes one, as every other character here.
    const auto columns = std::count_if(fitted[i].begin(), fitted[i].end(), [](char c) {
      // Counts each byte that does not continue a UTF-8 character, those not of the form 10xxxxxx.
      // The ellipsis has three bytes, E2 80 A6, and counts once.
      return (static_cast<unsigned char>(c) & 0xC0u) != 0x80u;
    });
    // The narrowed table uses the width in full: 6 for the record number and four times 2 blanks,
    // with key columns of 7, 7, 6 and 6, make 40.
    EXPECT_LE(columns, 40) << fitted[i];
    // The record numbers are never cut.
    EXPECT_EQ(fitted[i].substr(0, 6), whole[i].substr(0, 6));
  }
  // The key columns narrowed in turn, from the last, to 7, 7, 6 and 6.
  EXPECT_EQ(fitted[4], "     4        2      1.5       3  Z\\x00…");
  // Wide enough, the terminal gets the table whole.
  EXPECT_EQ(run_on_terminal({"-C", dir.path().string(), "--show"}, 200),
            std::optional(every_type_table));
}

}  // namespace
}  // namespace vuvudava
