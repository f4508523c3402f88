// --sorted=FILE run by the built program: the file holds the records read by
// hand through the index file the job wrote, in every mode, and is never one
// of the job's other files.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/directory_snapshot.h"
#include "support/job_modes.h"
#include "support/job_run.h"
#include "support/run_program.h"
#include "support/sample_job.h"
#include "support/temp_dir.h"

namespace vuvudava {
namespace {

using testing::banner_row;

namespace fs = std::filesystem;
using testing::Bytes;
using testing::TempDir;

// The record numbers of an index file: lines of digits and CR LF up to 0x1A.
std::vector<std::uint64_t> index_numbers(const Bytes& index) {
  std::vector<std::uint64_t> numbers;
  std::uint64_t number = 0;
  for (const std::uint8_t byte : index) {
    if (byte == 0x1A) break;
    if (byte >= '0' && byte <= '9') number = number * 10 + (byte - '0');
    if (byte == '\n') numbers.push_back(std::exchange(number, 0));
  }
  return numbers;
}

// The records the index lists, in its order, as read by hand: bytes
// (n - 1) * length .. of the data, zeros past its end.
Bytes records_through_index(const Bytes& data, const Bytes& index, std::size_t length) {
  Bytes records;
  for (const std::uint64_t n : index_numbers(index)) {
    Bytes record(length, 0);
    const std::size_t first = static_cast<std::size_t>(n - 1) * length;
    for (std::size_t i = 0; i < length && first + i < data.size(); ++i) {
      record[i] = data[first + i];
    }
    records.insert(records.end(), record.begin(), record.end());
  }
  return records;
}

// The sample job of 3,000 records of 16 bytes, every 29th deleted, and after
// the end record two more records that no index lists.
testing::SampleJob deleting_job() {
  testing::SampleJob job = testing::make_sample_job({3000, 8});
  for (std::size_t r = 29; r <= 3000; r += 29) {
    std::fill_n(job.data.begin() + static_cast<std::ptrdiff_t>((r - 1) * 16), 16, 0xFA);
  }
  job.data.insert(job.data.end(), 32, 'z');
  return job;
}

TEST(SortedFile, HoldsTheRecordsReadThroughTheIndexInEveryMode) {
  const testing::SampleJob job = deleting_job();
  const std::size_t deleted = 3000 / 29;
  for (const testing::JobMode& mode : testing::job_modes()) {
    for (const bool stable : {false, true}) {
      SCOPED_TRACE(std::string(mode.name) + (stable ? ", stable" : ""));
      std::vector<std::string> arguments = mode.arguments;
      if (stable) arguments.push_back("--stable");
      TempDir alone;
      testing::write_sample_job(job, alone.path());
      ASSERT_EQ(testing::run_program(arguments, alone.path()).exit_status, 0);

      TempDir dir;
      testing::write_sample_job(job, dir.path());
      // An earlier sorted file, whose mode the new one takes over.
      testing::write_file(dir / "SORTED.DAT", "earlier");
      fs::permissions(dir / "SORTED.DAT", fs::perms(0640));
      arguments.push_back("--sorted=SORTED.DAT");
      const testing::ProgramResult result = testing::run_program(arguments, dir.path());
      ASSERT_EQ(result.exit_status, 0) << result.standard_error;

      // The index is what it is without --sorted.
      const Bytes index = testing::read_file(dir / "IDX.TXT");
      EXPECT_EQ(index, testing::read_file(alone / "IDX.TXT"));
      const Bytes sorted = testing::read_file(dir / "SORTED.DAT");
      EXPECT_EQ(sorted.size(), (3000 - deleted) * 16);
      EXPECT_TRUE(sorted == records_through_index(job.data, index, 16));
      EXPECT_EQ(fs::status(dir / "SORTED.DAT").permissions(), fs::perms(0640));
      EXPECT_EQ(
          testing::file_names(dir.path()),
          (std::set<std::string>{"TRAVU.DAT", "DATA.DAT", "IDX.TXT", "$$$.TMP", "SORTED.DAT"}));
    }
  }
}

TEST(SortedFile, LargeJobOfSevenDigitLinesAndAPartialLastRecord) {
  // 1,000,001 records of 3 bytes and one byte more: 7-digit index lines, the
  // last record sorted with its two missing bytes as zeros; at 1 MiB the
  // records are written in windows of about 55,000.
  constexpr std::size_t records = 1000001;
  Bytes data(records * 3 + 1);
  std::uint32_t state = 7;
  for (std::uint8_t& byte : data) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<std::uint8_t>('a' + (state >> 16) % 26);
  }
  TempDir dir;
  testing::write_file(dir / "TRAVU.DAT",
                      "DATA.DAT\r\n3\r\nIDX.TXT\r\n1\r\n2\r\nC\r\nD\r\n0\r\nA\r\n1\r\n");
  testing::write_file(dir / "DATA.DAT", data);
  const testing::ProgramResult result =
      testing::run_program({"--large", "--memory=1M", "--sorted", "OUT.DAT", "-v"}, dir.path());
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  const Bytes index = testing::read_file(dir / "IDX.TXT");
  ASSERT_EQ(index_numbers(index).size(), records + 1);
  EXPECT_EQ(index[7], '\r') << "7-digit lines";
  EXPECT_TRUE(testing::read_file(dir / "OUT.DAT") == records_through_index(data, index, 3));
  EXPECT_NE(result.standard_error.find("; sorted file " + (dir / "OUT.DAT").string() + "; "),
            std::string::npos)
      << result.standard_error;
}

TEST(SortedFile, ThePlanNamesItAndWritesNothing) {
  TempDir dir;
  testing::write_sample_job(testing::make_sample_job({100, 8}), dir.path());
  for (const bool earlier : {false, true}) {
    SCOPED_TRACE(earlier ? "an earlier sorted file" : "none yet");
    if (earlier) testing::write_file(dir / "OUT.DAT", "earlier");
    const testing::DirectorySnapshot before = testing::snapshot_directory(dir.path());
    const testing::ProgramResult plan =
        testing::run_program({"--plan", "--sorted=out.dat"}, dir.path());
    ASSERT_EQ(plan.exit_status, 0) << plan.standard_error;
    // Beside the index file, found in another case where it is there.
    const std::string job_dir = fs::canonical(dir.path()).string();
    const std::string sorted_line =
        std::string("sorted file: ") +
        (earlier ? "replace " + job_dir + "/OUT.DAT" : "create " + job_dir + "/out.dat") + "\n";
    const std::string index_line = "index file: create " + job_dir + "/IDX.TXT\n";
    EXPECT_NE(plan.standard_output.find(index_line + sorted_line), std::string::npos)
        << plan.standard_output;
    EXPECT_EQ(testing::snapshot_changes(before, testing::snapshot_directory(dir.path())), "");
  }
}

struct RefusalCase {
  const char* name;
  std::string sorted;    // the --sorted name
  std::string which;     // "the input record file", ...
  std::string shown_as;  // how standard error names the sorted file ("@": in the job's directory)
  // The same where an earlier index file is there to be found in another case.
  std::string shown_with_an_index = shown_as;
};

TEST(SortedFile, IsNeverTheInputTheIndexTheControlOrTheWorkFile) {
  // The work file is on drive B, a directory of its own.
  testing::SampleJob job = testing::make_sample_job({100, 8});
  const std::vector<RefusalCase> cases = {
      {"the input file in another case", "data.dat", "the input record file", "DATA.DAT"},
      {"the input file with a drive", "A:DATA.DAT", "the input record file", "DATA.DAT"},
      {"a link to the input file", "LINK.DAT", "the input record file", "LINK.DAT"},
      {"a hard link to the input file", "HARD.DAT", "the input record file", "HARD.DAT"},
      {"the control file", "travu.dat", "the control file", "TRAVU.DAT"},
      {"the index file", "IDX.TXT", "the index file", "IDX.TXT"},
      {"the index file in another case", "idx.txt", "the index file", "idx.txt", "IDX.TXT"},
      {"a link to the index file", "TOINDEX", "the index file", "TOINDEX"},
      // A mapped drive is an absolute directory.
      {"the work file", "B:$$$.TMP", "the work file", "@work/$$$.TMP"},
      {"a link to the work file", "TOWORK", "the work file", "TOWORK"},
  };
  for (const bool earlier_index : {false, true}) {
    for (const RefusalCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (earlier_index ? ", with an earlier index" : ""));
      TempDir dir;
      testing::write_sample_job(job, dir.path());
      if (earlier_index) testing::write_file(dir / "IDX.TXT", "000001\r\n\x1A");
      fs::create_directory(dir / "work");
      testing::write_file(dir / "work" / "$$$.TMP", "earlier work file");
      fs::create_symlink("DATA.DAT", dir / "LINK.DAT");
      fs::create_hard_link(dir / "DATA.DAT", dir / "HARD.DAT");
      fs::create_symlink("IDX.TXT", dir / "TOINDEX");
      fs::create_symlink("work/$$$.TMP", dir / "TOWORK");
      const testing::DirectorySnapshot before = testing::snapshot_directory(dir.path());
      for (const char* command : {"", "--plan"}) {
        std::vector<std::string> arguments = {"--sorted=" + c.sorted, "--drive", "B=work"};
        if (*command != '\0') arguments.push_back(command);
        const testing::ProgramResult result = testing::run_program(arguments, dir.path());
        EXPECT_EQ(result.exit_status, 1) << command;
        EXPECT_EQ(
            testing::text_rows(result.standard_output),
            (std::vector<std::string>{banner_row, "", "File already open at address 0002:0004"}))
            << command;
        std::string shown = earlier_index ? c.shown_with_an_index : c.shown_as;
        if (shown.starts_with("@")) shown = (dir.path() / shown.substr(1)).string();
        EXPECT_EQ(result.standard_error, "vuvudava: File already open: creating sorted file " +
                                             shown + ": it is " + c.which + "\n")
            << command;
        EXPECT_EQ(testing::snapshot_changes(before, testing::snapshot_directory(dir.path())), "")
            << command;
      }
    }
  }
}

TEST(SortedFile, NeedsAnIndexThatCanBeReadBack) {
  // An index name that leads to a device is written in place, and cannot give
  // the records' order back.
  TempDir dir;
  testing::write_sample_job(testing::make_sample_job({100, 8}), dir.path());
  fs::create_symlink("/dev/null", dir / "IDX.TXT");
  const testing::DirectorySnapshot before = testing::snapshot_directory(dir.path());
  const testing::ProgramResult result = testing::run_program({"--sorted=S.DAT"}, dir.path());
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(testing::text_rows(result.standard_output).back(),
            "Bad file number at address 0002:0004");
  EXPECT_EQ(
      result.standard_error,
      "vuvudava: Bad file number: creating sorted file S.DAT: the index file /dev/null is not "
      "a regular file, and the records' order is read back from it\n");
  EXPECT_EQ(testing::snapshot_changes(before, testing::snapshot_directory(dir.path())), "");
  // Without --sorted the same job runs.
  EXPECT_EQ(testing::run_program({}, dir.path()).exit_status, 0);
}

}  // namespace
}  // namespace vuvudava
