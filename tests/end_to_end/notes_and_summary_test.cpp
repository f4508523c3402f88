// The notes on standard error that explain the usual mistakes, the --verbose
// summary, and the command line around them, run by the built program. A note
// adds a line to standard error and changes nothing else: each job with a
// mistake is run beside a twin without it that must end the same way, or,
// where every job that ends so gets the note, against the screen and the
// lines it ends with.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <regex>
#include <set>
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

// Ends the last line with CR LF too, so a control file built here has no unterminated item at its
// end.
std::string crlf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Fourteen items, one a line: input file, record length, index file, then key 1 (start 1, length
// 10, type C, order A), key 2 (start 11, length 2, type I, order D), the 0 that closes the key
// list, the work drive and the print level. The cases below replace items by position, so moving
// one shifts the lines their notes name.
std::vector<std::string> job_lines() {
  return {"DATA.DAT", "48", "IDX.TXT", "1", "10", "C", "A", "11", "2", "I", "D", "0", "A", "1"};
}

std::vector<std::string> job_lines_with(std::size_t line, const std::string& text) {
  std::vector<std::string> lines = job_lines();
  lines[line] = text;
  return lines;
}

// Leaves 13 items, the print level being the one dropped.
std::vector<std::string> job_lines_without_last() {
  std::vector<std::string> lines = job_lines();
  lines.pop_back();
  return lines;
}

// Records 1..count of 48 bytes, names in falling order so that the index is
// not the file's order, then an all-zero end record.
Bytes records(int count) {
  // Callers rely on the sizes: count records of 48 bytes and one more for the end record.
  Bytes data;
  for (int r = 1; r <= count; ++r) {
    // The filler is not zero, so no data record can pass for the all-zero record that ends the
    // data.
    Bytes record(record_length, '.');
    // Names run from NAME99 for record 1 to NAME80 for record 20. They fall in text order only
    // while the number has two digits, so up to record 90; record 91 would be NAME9, which sorts
    // after NAME10.
    const std::string name = "NAME" + std::to_string(100 - r);
    std::copy(name.begin(), name.end(), record.begin());
    // Bytes 10 and 11 are the two that key 2 covers, as its start of 11 counts from 1. The value
    // is 140 for record 20 and still fits a byte at record 36 (252); from record 37 on it would
    // wrap.
    record[10] = static_cast<std::uint8_t>(r * 7);
    record[11] = 0;
    data.insert(data.end(), record.begin(), record.end());
  }
  // This end record counts as read in the --verbose summary: 20 data records give "21 records
  // read" there.
  data.insert(data.end(), record_length, 0);
  return data;
}

// Record r (from 1) set to zero bytes.
Bytes with_zero_record(Bytes data, int r) {
  // Record 18 starts at byte 17 * 48 = 816. The record must lie within data, as the fill does not
  // extend it.
  std::fill_n(data.begin() + static_cast<std::ptrdiff_t>((r - 1) * record_length), record_length,
              0);
  return data;
}

// Meant for a size no larger than the data: resize would pad a larger one with zero bytes. Cutting
// records(20) to 20 * 48 = 960 bytes takes off exactly the end record, and cutting it to 1000
// leaves 20 whole records of 50.
Bytes truncated(Bytes data, std::size_t size) {
  data.resize(size);
  return data;
}

std::vector<std::string> lines_of(const std::string& text) {
  return testing::text_rows(text);
}

// The text with every occurrence of from replaced by to.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  // Needs a non-empty from, since an empty one would be found again at every position and the loop
  // would not end.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    // Steps over the text just put in, so a replacement that contains from is not replaced again.
    at += to.size();
  }
  return text;
}

// The note lines of a standard error.
std::vector<std::string> notes_of(const std::vector<std::string>& lines) {
  // Only lines that begin with the note prefix are kept, in their order. The failure line is
  // dropped, and so is "vuvudava: did you mean --large?", which has no "note: " in it.
  std::vector<std::string> notes;
  std::copy_if(lines.begin(), lines.end(), std::back_inserter(notes),
               [](const std::string& line) { return line.rfind("vuvudava: note: ", 0) == 0; });
  return notes;
}

// The files of a job; without a control file none is written.
struct JobFiles {
  // An empty string means that the job has no TRAVU.DAT at all, not an empty one.
  std::string control;
  Bytes data;
};

// What two runs are compared by. Everything is read out of the directory into values, so an
// Outcome can be used after its directory is gone. A missing index or work file and an empty one
// look alike in the bytes; names tells them apart.
struct Outcome {
  ProgramResult result;
  std::set<std::string> names;
  Bytes index;  // empty when there is none
  Bytes work_file;
};

// The job run in a directory of its own, whose path is "<dir>" in what the
// program writes, so that two runs compare.
Outcome run_in_fresh_directory(const JobFiles& job, const std::vector<std::string>& arguments) {
  TempDir dir;
  if (!job.control.empty()) testing::write_file(dir / "TRAVU.DAT", job.control);
  testing::write_file(dir / "DATA.DAT", job.data);
  Outcome outcome;
  outcome.result = testing::run_program(arguments, dir.path());
  // The program may write the path as given or with its links resolved, so both forms are
  // replaced. The resolved one goes first: if it were /private/tmp/x and the other /tmp/x,
  // replacing the shorter first would leave "/private<dir>".
  for (const std::string& path : {fs::canonical(dir.path()).string(), dir.path().string()}) {
    outcome.result.standard_output = replaced(outcome.result.standard_output, path, "<dir>");
    outcome.result.standard_error = replaced(outcome.result.standard_error, path, "<dir>");
  }
  // Taken after the run, so it holds the job's inputs as well as whatever the program made and
  // left behind.
  outcome.names = testing::file_names(dir.path());
  if (fs::exists(dir / "IDX.TXT")) outcome.index = testing::read_file(dir / "IDX.TXT");
  if (fs::exists(dir / "$$$.TMP")) outcome.work_file = testing::read_file(dir / "$$$.TMP");
  return outcome;
}

// One row of the table of mistakes. A row is of one of two kinds, told apart by standard_error:
// empty for a mistake compared with its twin, filled for one compared with fixed lines. The fields
// from arguments on have defaults, so a plain twin row gives only the first five.
struct NoteCase {
  const char* name;
  JobFiles with_mistake;
  JobFiles without;  // the same job's twin, which ends the same way
  int exit_status;
  std::string note;  // the line the mistake adds to the twin's lines
  // The keys of job_lines() make entries of 14 bytes, and by the arithmetic of the summary test
  // 4084 is 4000 + 6 * 14, room for 6 entries. The 20 records then need several runs, so the
  // twins' comparison covers the work file of a merge as well.
  std::vector<std::string> arguments = {"--memory=4084"};
  // The twin's, when the mistake is in the arguments.
  std::vector<std::string> twin_arguments = {};
  // For a mistake whose note every job that ends so writes, and so without a
  // twin: the screen's rows, and standard error with the note among its
  // lines (no file is made).
  std::vector<std::string> screen = {};
  // Leaving this empty selects the comparison with a twin, so a row without a twin must fill it.
  // The screen cannot serve as the sign, because the --show row rightly expects an empty one.
  std::vector<std::string> standard_error = {};
};

// The rows of the screen that a failure report of that message ends.
std::vector<std::string> report_screen(const std::string& message) {
  // The banner, a blank row and the message. The "ILLEGAL TYPE!" row spells out its screen itself,
  // as that message follows the banner without a blank row.
  return {testing::banner_row, "", message};
}

// Each row's job runs in a directory of its own and must write the row's note exactly once. Then
// either its output is held against fixed lines, or the twin is run and both outcomes must agree
// in exit status, screen, files and remaining notes.
TEST(Notes, EachMistakeAddsItsLineAndChangesNothingElse) {
  const Bytes data = records(20);
  std::string lf_control;
  for (const std::string& line : job_lines()) lf_control += line + "\n";
  // The twin of the LF file: the same length and items, but with no LF in it, so it ends the same
  // way without giving cause for the note about LF line ends.
  std::string bar_control = lf_control;
  std::replace(bar_control.begin(), bar_control.end(), '\n', '|');

  // A twin must fail or succeed in the same way without earning the note. The byte-order mark is
  // matched by "XYZ", three other bytes that spoil the file name, and "C " by "X", a type that is
  // wrong with or without blanks. For the zero record 18, the note counts records 19, 20 and the
  // end record as the 3 after it; the twin zeroes 19 and 20 too, so nothing but zeros follows.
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
      {"a control file written on one line",
       {"DATA.DAT 48 IDX.TXT 1 10 C A 11 2 I D 0 A 1\r\n", data},
       {"DATA.DAT|48|IDX.TXT|1|10|C|A|11|2|I|D|0|A|1\r\n", data},
       1,
       "vuvudava: note: TRAVU.DAT line 1, \"DATA.DAT 48 IDX.TXT 1 10 C A 11 2 I D 0 A 1\", was "
       "read whole as the input file name: each item needs a line of its own, ended by CR LF, as "
       "printf '%s\\r\\n' ITEM... writes them"},
      {"a mistyped option",
       {crlf(job_lines()), data},
       {crlf(job_lines()), data},
       2,
       "vuvudava: did you mean --large?",
       {"--lrage"},
       {"--lxxxe"}},
      {"no control file",
       {"", data},
       {},
       1,
       "vuvudava: note: the control file was looked for in <dir>, the job's directory: -C DIR "
       "runs the job in directory DIR, and --control=FILE reads the job from FILE",
       {"--memory=4084"},
       {},
       report_screen("File not found at address 0001:0000"),
       {"vuvudava: File not found: finding TRAVU.DAT: No such file or directory",
        "vuvudava: note: the control file was looked for in <dir>, the job's directory: -C DIR "
        "runs the job in directory DIR, and --control=FILE reads the job from FILE"}},
      {"--show before the job",
       {crlf(job_lines()), data},
       {},
       1,
       "vuvudava: note: --show reads the index file that the job writes: run the job first (the "
       "same command without --show)",
       {"--show"},
       {},
       {},
       {"vuvudava: File not found: finding IDX.TXT: No such file or directory",
        "vuvudava: note: --show reads the index file that the job writes: run the job first (the "
        "same command without --show)"}},
      {"a control file without its last item",
       {crlf(job_lines_without_last()), data},
       {},
       1,
       "vuvudava: note: TRAVU.DAT ends after 13 items: item 14 is missing, the print level",
       {"--memory=4084"},
       {},
       report_screen("Input past end at address 0001:000E"),
       {"vuvudava: Input past end: reading control file TRAVU.DAT",
        "vuvudava: note: TRAVU.DAT ends after 13 items: item 14 is missing, the print level"}},
      {"a record length beyond 32767",
       {crlf(job_lines_with(1, "40000")), data},
       {},
       1,
       "vuvudava: note: TRAVU.DAT line 2: the record length must be from 1 to 32767",
       {"--memory=4084"},
       {},
       report_screen("Overflow at address 0001:0002"),
       {"vuvudava: Overflow: reading control file TRAVU.DAT, item 2",
        "vuvudava: note: TRAVU.DAT line 2: the record length must be from 1 to 32767"}},
      {"a type that is none",
       {crlf(job_lines_with(5, "X")), data},
       {},
       1,
       "vuvudava: note: TRAVU.DAT line 6: the type of key 1 must be I, O, N, C, PD, ZD or a "
       "binary type: <i1, <i2, <i4, <i8, <u1, <u2, <u4, <u8, <f4, <f8, or the same with > for the "
       "most significant byte first",
       {"--memory=4084"},
       {},
       {testing::banner_row, "ILLEGAL TYPE!"},
       {"vuvudava: ILLEGAL TYPE!: reading control file TRAVU.DAT, item 6",
        "vuvudava: note: TRAVU.DAT line 6: the type of key 1 must be I, O, N, C, PD, ZD or a "
        "binary type: <i1, <i2, <i4, <i8, <u1, <u2, <u4, <u8, <f4, <f8, or the same with > for "
        "the most significant byte first"}},
      {"a missing input file",
       {crlf(job_lines_with(0, "NODATA.DAT")), data},
       {},
       1,
       "vuvudava: note: the input file was looked for in <dir>, the job's directory",
       {"--memory=4084"},
       {},
       report_screen("File not found at address 0002:0001"),
       {"vuvudava: File not found: finding NODATA.DAT: No such file or directory",
        "vuvudava: note: the input file was looked for in <dir>, the job's directory"}},
      {"--plan of a record of 8 bytes",
       {crlf({"DATA.DAT", "8", "IDX.TXT", "1", "8", "C", "A", "0", "A", "1"}), truncated(data, 8)},
       {},
       0,
       "vuvudava: note: DATA.DAT: the record count estimate, -14, is its 1 whole record less 15 "
       "(128 \\ 8 - 1), taken off for records shorter than 128 bytes; below 0, it lets any "
       "all-zero record of the file end the data",
       {"--plan"},
       {},
       {"mode: default", "control file: read <dir>/TRAVU.DAT", "input file: read <dir>/DATA.DAT",
        "input size: 8", "record length: 8", "records in file: 1", "record count estimate: -14",
        "keys: 1", "key 1: start 1 length 8 type C order A encoded 8", "entry length: 10",
        "memory: 65534", "capacity: 999", "entries at most: 1", "runs at most: 0", "merge: none",
        "index file: create <dir>/IDX.TXT", "work file: create <dir>/$$$.TMP"},
       {"vuvudava: note: DATA.DAT: the record count estimate, -14, is its 1 whole record less 15 "
        "(128 \\ 8 - 1), taken off for records shorter than 128 bytes; below 0, it lets any "
        "all-zero record of the file end the data"}},
  };
  for (const NoteCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome mistake = run_in_fresh_directory(c.with_mistake, c.arguments);
    EXPECT_EQ(mistake.result.exit_status, c.exit_status) << mistake.result.standard_error;
    const std::vector<std::string> mistake_lines = lines_of(mistake.result.standard_error);
    // Counts whole lines equal to the note, so a note written twice fails as surely as a missing
    // or reworded one.
    EXPECT_EQ(std::count(mistake_lines.begin(), mistake_lines.end(), c.note), 1)
        << mistake.result.standard_error;
    // Rows without a twin end here: the screen and all of standard error are compared line by
    // line, and the run is not repeated.
    if (!c.standard_error.empty()) {
      EXPECT_EQ(lines_of(mistake.result.standard_output), c.screen);
      EXPECT_EQ(mistake_lines, c.standard_error);
      // Only the job's own inputs may remain, so neither an index nor a work file was left.
      // TRAVU.DAT is expected only where the row wrote one.
      std::set<std::string> inputs = {"DATA.DAT"};
      if (!c.with_mistake.control.empty()) inputs.insert("TRAVU.DAT");
      EXPECT_EQ(mistake.names, inputs);
      continue;
    }
    // The twin normally runs with the same arguments. The mistyped option is the exception: its
    // mistake is in the arguments, so its twin has "--lxxxe", also unknown but without the
    // suggestion.
    const Outcome twin = run_in_fresh_directory(
        c.without, c.twin_arguments.empty() ? c.arguments : c.twin_arguments);
    EXPECT_EQ(twin.result.exit_status, c.exit_status) << twin.result.standard_error;
    // From here on the note must be the sole difference. The paths in both screens are already
    // "<dir>", so the two directories' names do not count as one.
    EXPECT_EQ(mistake.result.standard_output, twin.result.standard_output);
    EXPECT_EQ(mistake.names, twin.names);
    EXPECT_EQ(mistake.index, twin.index);
    EXPECT_EQ(mistake.work_file, twin.work_file);

    // The mistake's lines are the twin's and its note: the notes the twin
    // gets too are the same.
    const std::vector<std::string> twin_lines = lines_of(twin.result.standard_error);
    // Asserted rather than expected, so a wrong number of lines ends the whole test here and the
    // rows after this one are not run.
    ASSERT_EQ(mistake_lines.size(), twin_lines.size() + 1) << mistake.result.standard_error;
    std::vector<std::string> without_note = mistake_lines;
    without_note.erase(std::find(without_note.begin(), without_note.end(), c.note));
    // Only the notes are compared, not the failure lines, since those may quote the text in which
    // the two jobs differ, such as the input file name.
    EXPECT_EQ(notes_of(without_note), notes_of(twin_lines)) << twin.result.standard_error;
  }
}

TEST(FailureLines, AMissingDirectoryOfTheIndexOrSortedFileIsNamed) {
  struct Case {
    std::string index_name;
    std::vector<std::string> arguments;
    std::string line;
  };
  // In the second case DIR exists and DIR/nodir does not, so the message has to name the whole
  // path of the directory, not its first part.
  const std::vector<Case> cases = {
      {"nodir/IDX.TXT",
       {},
       "vuvudava: File not found: creating index file nodir/IDX.TXT: the directory nodir does not "
       "exist"},
      {"DIR/nodir/IDX.TXT",
       {},
       "vuvudava: File not found: creating index file DIR/nodir/IDX.TXT: the directory DIR/nodir "
       "does not exist"},
      {"IDX.TXT",
       {"--sorted=nodir/SORTED.DAT"},
       "vuvudava: File not found: creating sorted file nodir/SORTED.DAT: the directory nodir does "
       "not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TempDir dir;
    fs::create_directory(dir / "DIR");
    testing::write_file(dir / "TRAVU.DAT", crlf(job_lines_with(2, c.index_name)));
    testing::write_file(dir / "DATA.DAT", records(20));
    const ProgramResult result = testing::run_program(c.arguments, dir.path());
    // The failure and its place are those of any index that cannot be made.
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(lines_of(result.standard_output),
              (std::vector<std::string>{testing::banner_row, "",
                                        "File not found at address "
                                        "0002:0004"}));
    // The comparison is with the whole of standard error, so the failure line must stand alone,
    // with no note after it.
    EXPECT_EQ(result.standard_error, c.line + "\n");
    // No index, sorted file or work file may be left. That holds for the --sorted case too, where
    // the index itself could have been made in the job's directory.
    EXPECT_EQ(testing::file_names(dir.path()),
              (std::set<std::string>{"DATA.DAT", "DIR", "TRAVU.DAT"}));
  }
}

// The line of --verbose with its seconds left open.
std::regex summary_pattern(const std::string& before_seconds) {
  // The inner replace puts a backslash before each character that has a meaning in a regex, so the
  // dots of "IDX.TXT" or a sign in the directory's path match only themselves. The seconds need
  // exactly three decimals, as in "0.012 s", and the line end belongs to the pattern.
  return std::regex(
      std::regex_replace(before_seconds, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
      R"(; [0-9]+\.[0-9]{3} s\n)");
}

// Runs each job twice with the same memory, without and with -v, and requires the same screen,
// index and work file, so that the summary line is all that -v adds.
TEST(Summary, VerboseEndsASuccessfulJobWithOneLine) {
  struct Case {
    const char* name;
    Bytes data;
    int capacity;  // 0: the default memory
    std::string summary;
  };
  // Records 5 and 10 deleted: 18 entries of 14 bytes.
  Bytes deleted = records(20);
  // Filling a record with 0xFA marks it as deleted: it is still read but not sorted, hence 21
  // read, 18 sorted and 2 deleted in the cases that use this data.
  for (const int r : {5, 10}) {
    std::fill_n(deleted.begin() + static_cast<std::ptrdiff_t>((r - 1) * record_length),
                record_length, 0xFA);
  }
  // The runs follow from the capacity: 18 entries at 10 a run make 2 runs (10 and 8), and at 5 a
  // run make 4 (5, 5, 5 and 3). With the default memory everything fits, and 0 runs are written.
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
    // Turns a capacity into the memory that gives it: 4000 bytes and 14 for each entry, so 4140
    // for 10 entries and 4070 for 5. If the keys of job_lines() change, the 14 must change with
    // them.
    if (c.capacity != 0) arguments.push_back("--memory=" + std::to_string(4000 + c.capacity * 14));
    const JobFiles job{crlf(job_lines()), c.data};
    const Outcome quiet = run_in_fresh_directory(job, arguments);
    // Added only after the quiet run, which thus differs from the verbose one in this argument
    // alone.
    arguments.push_back("-v");
    // The verbose run has its directory here in the test, because its summary names the index by
    // its real path, which the pattern below needs and run_in_fresh_directory would turn into
    // "<dir>".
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
    // The program writes the path with links resolved, so the expected one is made canonical as
    // well; otherwise a temporary directory behind a link would not match.
    const std::string index_path = (fs::canonical(dir.path()) / "IDX.TXT").string();
    // regex_match has to cover all of standard error, so text before or after the summary fails
    // it.
    EXPECT_TRUE(
        std::regex_match(verbose.standard_error,
                         summary_pattern("vuvudava: " + c.summary + "; index file " + index_path)))
        << verbose.standard_error;
    EXPECT_EQ(lines_of(verbose.standard_error).size(), 1u);
  }
}

// Equal texts alone would also pass if both were empty; the search for the line of -v shows that
// the help was really written.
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
  // The captured output goes here, beside the directory that is removed, because rmdir takes only
  // an empty directory and the files must still be readable afterwards.
  TempDir capture;
  const fs::path gone = capture / "gone";
  fs::create_directory(gone);
  const std::string out_path = (capture / "stdout").string();
  const std::string err_path = (capture / "stderr").string();
  // Owns the argument texts that argv points into. It has to be complete before the pointers are
  // taken, as a later insertion could move the strings, and it must live until execv. The
  // program's path must be absolute, since a relative one cannot be found from a removed
  // directory.
  std::vector<std::string> argv_text = {testing::program_path().string()};
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : argv_text) argv.push_back(argument.data());
  // execv finds the end of the arguments by this null pointer.
  argv.push_back(nullptr);

  ProgramResult result;
  const pid_t pid = ::fork();
  if (pid < 0) return result;
  if (pid == 0) {
    // The child opens its three streams before it changes directory, so the capture paths are
    // resolved from where the test runs.
    const int null_fd = ::open("/dev/null", O_RDONLY);
    const int out_fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(null_fd, 0);
    ::dup2(out_fd, 1);
    ::dup2(err_fd, 2);
    // The child enters the directory first and then removes it, which leaves it with a working
    // directory that has no name any more. Status 126 means that this setup failed and 127 that
    // the program could not be started; no case expects either. _exit keeps the child from running
    // the test process's exit handlers and flushing its copied buffers.
    if (::chdir(gone.c_str()) != 0 || ::rmdir(gone.c_str()) != 0) ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return result;
  // A program ended by a signal gets 128 plus its number, as in a shell: signal 6 gives 134, which
  // cannot be taken for one of the expected statuses 0, 1 and 2.
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // Read only after waitpid has returned, when the program has ended and its output is complete.
  const Bytes out = testing::read_file(out_path);
  const Bytes err = testing::read_file(err_path);
  result.standard_output.assign(out.begin(), out.end());
  result.standard_error.assign(err.begin(), err.end());
  return result;
}

// The job is complete in a directory that exists, but only the last case reaches it, through an
// absolute -C. The others depend on the removed directory and must end with a message and a status
// of 1 or 2.
TEST(CommandLine, DeletedWorkingDirectoryEndsWithAMessage) {
  TempDir job;
  testing::write_file(job / "TRAVU.DAT", crlf(job_lines_with(12, "B")));
  testing::write_file(job / "DATA.DAT", records(20));
  fs::create_directory(job / "work");
  struct Case {
    std::vector<std::string> arguments;
    int exit_status;
    std::string first_line;
    // The number of lines on standard error, notes and usage included; 0 requires it to be empty.
    std::size_t lines;
  };
  const std::vector<Case> cases = {
      // The file, and the note on where it was looked for and the options.
      {{}, 1, "vuvudava: File not found: finding TRAVU.DAT: No such file or directory", 2},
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
    // The successful case writes no lines, and front() of an empty vector is undefined, so the
    // first line is compared only where there is one.
    if (!lines.empty()) {
      EXPECT_EQ(lines.front(), c.first_line) << label;
    }
  }
  // The first three cases fail before any sorting, so this work file can only come from the last
  // one. It shows that "work" was looked up in the directory of -C and not in the removed one.
  EXPECT_TRUE(fs::exists(job / "work" / "$$$.TMP"));
}

}  // namespace
}  // namespace vuvudava
