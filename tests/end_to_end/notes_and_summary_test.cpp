// The notes on standard error that explain the usual mistakes, the --verbose
// summary, and the command line around them, run by the built program. A note
// adds a line to standard error and changes nothing else: each job with a
// mistake is run beside a twin without it that must end the same way.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/job_run.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace vuvudava {
namespace {

using testing::Bytes;
using testing::ProgramResult;
using testing::TempDir;
namespace fs = std::filesystem;

constexpr std::size_t record_length = 48;

std::string crlf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::vector<std::string> job_lines() {
  return {"DATA.DAT", "48", "IDX.TXT", "1", "10", "C", "A", "11", "2", "I", "D", "0", "A", "1"};
}

std::vector<std::string> job_lines_with(std::size_t line, const std::string& text) {
  std::vector<std::string> lines = job_lines();
  lines[line] = text;
  return lines;
}

// Records 1..count of 48 bytes, names in falling order so that the index is
// not the file's order, then an all-zero end record.
Bytes records(int count) {
  Bytes data;
  for (int r = 1; r <= count; ++r) {
    Bytes record(record_length, '.');
    const std::string name = "NAME" + std::to_string(100 - r);
    std::copy(name.begin(), name.end(), record.begin());
    record[10] = static_cast<std::uint8_t>(r * 7);
    record[11] = 0;
    data.insert(data.end(), record.begin(), record.end());
  }
  data.insert(data.end(), record_length, 0);
  return data;
}

// Record r (from 1) set to zero bytes.
Bytes with_zero_record(Bytes data, int r) {
  std::fill_n(data.begin() + static_cast<std::ptrdiff_t>((r - 1) * record_length), record_length,
              0);
  return data;
}

Bytes truncated(Bytes data, std::size_t size) {
  data.resize(size);
  return data;
}

std::vector<std::string> lines_of(const std::string& text) {
  return testing::text_rows(text);
}

struct JobFiles {
  std::string control;
  Bytes data;
};

struct Outcome {
  ProgramResult result;
  std::set<std::string> names;
  Bytes index;  // empty when there is none
  Bytes work_file;
};

Outcome run_in_fresh_directory(const JobFiles& job, const std::vector<std::string>& arguments) {
  TempDir dir;
  testing::write_file(dir / "TRAVU.DAT", job.control);
  testing::write_file(dir / "DATA.DAT", job.data);
  Outcome outcome;
  outcome.result = testing::run_program(arguments, dir.path());
  outcome.names = testing::file_names(dir.path());
  if (fs::exists(dir / "IDX.TXT")) outcome.index = testing::read_file(dir / "IDX.TXT");
  if (fs::exists(dir / "$$$.TMP")) outcome.work_file = testing::read_file(dir / "$$$.TMP");
  return outcome;
}

struct NoteCase {
  const char* name;
  JobFiles with_mistake;
  JobFiles without;  // the same job's twin, which ends the same way
  int exit_status;
  std::string note;  // the line the mistake adds, after the twin's lines
};

TEST(Notes, EachMistakeAddsItsLineAndChangesNothingElse) {
  const Bytes data = records(20);
  std::string lf_control;
  for (const std::string& line : job_lines()) lf_control += line + "\n";
  std::string bar_control = lf_control;
  std::replace(bar_control.begin(), bar_control.end(), '\n', '|');

  const std::vector<NoteCase> cases = {
      {"LF line ends",
       {lf_control, data},
       {bar_control, data},
       1,
       "vuvudava: note: TRAVU.DAT needs CR LF line ends: line 1 holds a LF without a CR before "
       "it"},
      {"a byte-order mark",
       {"\xEF\xBB\xBF" + crlf(job_lines()), data},
       {"XYZ" + crlf(job_lines()), data},
       1,
       "vuvudava: note: TRAVU.DAT begins with a UTF-8 byte-order mark, which was read as part of "
       "the input file name on line 1"},
      {"a type with a trailing blank",
       {crlf(job_lines_with(5, "C ")), data},
       {crlf(job_lines_with(5, "X")), data},
       1,
       "vuvudava: note: TRAVU.DAT line 6: the type of key 1, \"C \", would be valid without its "
       "blanks"},
      {"an order with a leading blank",
       {crlf(job_lines_with(10, " d")), data},
       {crlf(job_lines_with(10, "X")), data},
       1,
       "vuvudava: note: TRAVU.DAT line 11: the order of key 2, \" d\", would be valid without "
       "its blanks"},
      {"a drive with a trailing blank",
       {crlf(job_lines_with(12, "A ")), data},
       {crlf(job_lines_with(12, "AA")), data},
       1,
       "vuvudava: note: TRAVU.DAT line 13: the work drive, \"A \", would be valid without its "
       "blanks"},
      {"a key list without its closing 0",
       {crlf({"DATA.DAT", "48", "IDX.TXT", "1", "10", "C", "A", "B", "1"}), data},
       {crlf({"DATA.DAT", "48", "IDX.TXT", "1", "10", "C", "A", "0", "1", "1"}), data},
       1,
       "vuvudava: note: TRAVU.DAT line 9: the work drive, \"1\", is a number, and \"B\" on line 8 "
       "ended the key list, as text without digits reads as 0: the key list likely lacks its "
       "closing 0"},
      {"a key without its order line",
       {crlf({"DATA.DAT", "48", "IDX.TXT", "1", "10", "C", "11", "2", "I", "D", "0", "A", "1"}),
        data},
       {crlf(job_lines_with(6, "X")), data},
       1,
       "vuvudava: note: TRAVU.DAT line 7: the order of key 1, \"11\", is a number, as a key start "
       "or the closing 0 is: a line of key 1 is likely missing"},
      {"a record length with a character after its digits",
       {crlf(job_lines_with(1, "48x")), data},
       {crlf(job_lines()), data},
       0,
       "vuvudava: note: TRAVU.DAT line 2: the record length \"48x\" was read as 48: the "
       "characters after its digits are not read"},
      {"a record length that does not divide the file",
       {crlf(job_lines_with(1, "50")), data},
       {crlf(job_lines_with(1, "50")), truncated(data, 1000)},
       0,
       "vuvudava: note: DATA.DAT holds 1008 bytes, not a multiple of the record length 50: 20 "
       "whole records and 8 bytes more"},
      {"records after the all-zero record that ends the data",
       {crlf(job_lines()), with_zero_record(data, 18)},
       {crlf(job_lines()), with_zero_record(with_zero_record(with_zero_record(data, 18), 19), 20)},
       0,
       "vuvudava: note: DATA.DAT: record 18 is all zero bytes and ended the data, as an all-zero "
       "record near the end of the file does: the 3 records after it were not sorted"},
      {"an I key longer than 2 bytes",
       {crlf(job_lines_with(8, "4")), data},
       {crlf(job_lines()), data},
       0,
       "vuvudava: note: TRAVU.DAT line 10: key 2 is an I key of 4 bytes: only its first 2 bytes "
       "order the records"},
  };
  for (const NoteCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome mistake = run_in_fresh_directory(c.with_mistake, {"--memory=4084"});
    const Outcome twin = run_in_fresh_directory(c.without, {"--memory=4084"});
    EXPECT_EQ(mistake.result.exit_status, c.exit_status) << mistake.result.standard_error;
    EXPECT_EQ(twin.result.exit_status, c.exit_status) << twin.result.standard_error;
    EXPECT_EQ(mistake.result.standard_output, twin.result.standard_output);
    EXPECT_EQ(mistake.names, twin.names);
    EXPECT_EQ(mistake.index, twin.index);
    EXPECT_EQ(mistake.work_file, twin.work_file);

    const std::vector<std::string> mistake_lines = lines_of(mistake.result.standard_error);
    const std::vector<std::string> twin_lines = lines_of(twin.result.standard_error);
    EXPECT_EQ(twin.result.standard_error.find("note:"), std::string::npos)
        << twin.result.standard_error;
    ASSERT_EQ(mistake_lines.size(), twin_lines.size() + 1) << mistake.result.standard_error;
    EXPECT_EQ(mistake_lines.back(), c.note);
  }
}

// The line of --verbose with its seconds left open.
std::regex summary_pattern(const std::string& before_seconds) {
  return std::regex(
      std::regex_replace(before_seconds, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
      R"(; [0-9]+\.[0-9]{3} s\n)");
}

TEST(Summary, VerboseEndsASuccessfulJobWithOneLine) {
  struct Case {
    const char* name;
    Bytes data;
    int capacity;  // 0: the default memory
    std::string summary;
  };
  // Records 5 and 10 deleted: 18 entries of 14 bytes.
  Bytes deleted = records(20);
  for (const int r : {5, 10}) {
    std::fill_n(deleted.begin() + static_cast<std::ptrdiff_t>((r - 1) * record_length),
                record_length, 0xFA);
  }
  const std::vector<Case> cases = {
      {"in memory, an end record in the file", records(20), 0,
       "21 records read, 20 sorted, 0 deleted, ended by the all-zero record 21; 0 runs written, "
       "index written from memory"},
      {"in memory, the end of the file", truncated(records(20), 20 * record_length), 0,
       "20 records read, 20 sorted, 0 deleted, ended by the end of the file; 0 runs written, "
       "index written from memory"},
      {"two runs, buffered merge", deleted, 10,
       "21 records read, 18 sorted, 2 deleted, ended by the all-zero record 21; 2 runs written, "
       "buffered merge"},
      {"four runs, direct merge", deleted, 5,
       "21 records read, 18 sorted, 2 deleted, ended by the all-zero record 21; 4 runs written, "
       "direct merge"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments;
    if (c.capacity != 0) arguments.push_back("--memory=" + std::to_string(4000 + c.capacity * 14));
    const JobFiles job{crlf(job_lines()), c.data};
    const Outcome quiet = run_in_fresh_directory(job, arguments);
    arguments.push_back("-v");
    TempDir dir;
    testing::write_file(dir / "TRAVU.DAT", job.control);
    testing::write_file(dir / "DATA.DAT", job.data);
    const ProgramResult verbose = testing::run_program(arguments, dir.path());

    EXPECT_EQ(quiet.result.exit_status, 0);
    EXPECT_EQ(quiet.result.standard_error, "");
    EXPECT_EQ(verbose.exit_status, 0);
    EXPECT_EQ(verbose.standard_output, quiet.result.standard_output);
    EXPECT_EQ(testing::read_file(dir / "IDX.TXT"), quiet.index);
    EXPECT_EQ(testing::read_file(dir / "$$$.TMP"), quiet.work_file);
    const std::string index_path = (fs::canonical(dir.path()) / "IDX.TXT").string();
    EXPECT_TRUE(
        std::regex_match(verbose.standard_error,
                         summary_pattern("vuvudava: " + c.summary + "; index file " + index_path)))
        << verbose.standard_error;
    EXPECT_EQ(lines_of(verbose.standard_error).size(), 1u);
  }
}

TEST(CommandLine, ShortHelpIsHelp) {
  TempDir dir;
  const ProgramResult short_help = testing::run_program({"-h"}, dir.path());
  const ProgramResult long_help = testing::run_program({"--help"}, dir.path());
  EXPECT_EQ(short_help.exit_status, 0);
  EXPECT_EQ(short_help.standard_output, long_help.standard_output);
  EXPECT_NE(short_help.standard_output.find("-v, --verbose"), std::string::npos);
}

TEST(CommandLine, RelativeDriveIsTakenFromTheJobDirectory) {
  TempDir dir;
  testing::write_file(dir / "TRAVU.DAT", crlf(job_lines_with(12, "B")));
  testing::write_file(dir / "DATA.DAT", records(20));
  fs::create_directory(dir / "work");
  const ProgramResult result = testing::run_program({"--drive", "B=work"}, dir.path());
  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_TRUE(fs::exists(dir / "work" / "$$$.TMP"));
  EXPECT_FALSE(fs::exists(dir / "$$$.TMP"));
}

// Runs the program with arguments in a directory that is removed before it
// starts.
ProgramResult run_in_deleted_directory(const std::vector<std::string>& arguments) {
  TempDir capture;
  const fs::path gone = capture / "gone";
  fs::create_directory(gone);
  const std::string out_path = (capture / "stdout").string();
  const std::string err_path = (capture / "stderr").string();
  std::vector<std::string> argv_text = {testing::program_path().string()};
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : argv_text) argv.push_back(argument.data());
  argv.push_back(nullptr);

  ProgramResult result;
  const pid_t pid = ::fork();
  if (pid < 0) return result;
  if (pid == 0) {
    const int null_fd = ::open("/dev/null", O_RDONLY);
    const int out_fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(null_fd, 0);
    ::dup2(out_fd, 1);
    ::dup2(err_fd, 2);
    if (::chdir(gone.c_str()) != 0 || ::rmdir(gone.c_str()) != 0) ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return result;
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  const Bytes out = testing::read_file(out_path);
  const Bytes err = testing::read_file(err_path);
  result.standard_output.assign(out.begin(), out.end());
  result.standard_error.assign(err.begin(), err.end());
  return result;
}

TEST(CommandLine, DeletedWorkingDirectoryEndsWithAMessage) {
  TempDir job;
  testing::write_file(job / "TRAVU.DAT", crlf(job_lines_with(12, "B")));
  testing::write_file(job / "DATA.DAT", records(20));
  fs::create_directory(job / "work");
  struct Case {
    std::vector<std::string> arguments;
    int exit_status;
    std::string first_line;
    std::size_t lines;
  };
  const std::vector<Case> cases = {
      {{}, 1, "vuvudava: File not found: finding TRAVU.DAT: No such file or directory", 1},
      {{"--drive", "B=work"},
       2,
       "vuvudava: cannot resolve --drive B=work from the job's directory: No such file or "
       "directory",
       1},
      // The message, then the four lines of the usage.
      {{"-C", "job"}, 2, "vuvudava: cannot run the job in job: No such file or directory", 5},
      // The job's directory exists: the relative drive is found there.
      {{"-C", job.path().string(), "--drive", "B=work"}, 0, "", 0},
  };
  for (const Case& c : cases) {
    const std::string label = c.arguments.empty() ? "no arguments" : c.arguments.back();
    const ProgramResult result = run_in_deleted_directory(c.arguments);
    EXPECT_EQ(result.exit_status, c.exit_status) << label << ": " << result.standard_error;
    const std::vector<std::string> lines = lines_of(result.standard_error);
    EXPECT_EQ(lines.size(), c.lines) << label << ": " << result.standard_error;
    if (!lines.empty()) {
      EXPECT_EQ(lines.front(), c.first_line) << label;
    }
  }
  EXPECT_TRUE(fs::exists(job / "work" / "$$$.TMP"));
}

}  // namespace
}  // namespace vuvudava
