// --plan: the plan of a job, checked against what the job then does, and
// against the directory it must leave as it was.

#include <fcntl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "job/job_plan.h"
#include "os/filtered_system_calls.h"
#include "support/directory_snapshot.h"
#include "support/faulty_system_calls.h"
#include "support/job_run.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace vuvudava {
namespace {

using testing::Bytes;
using testing::TempDir;

constexpr std::size_t record_length = 16;
constexpr std::size_t key_length = 14;

// One character key over bytes 1-14; the work file on drive B.
constexpr std::string_view control_text =
    "DATA.DAT\r\n16\r\nIDX.TXT\r\n1\r\n14\r\nC\r\nA\r\n0\r\nB\r\n1\r\n";

// Records without an all-zero or a deleted one among them, so that every
// record of the file is sorted; their entries in arrival order.
struct Records {
  // The content of DATA.DAT: the records one after another, with no line ends and no end mark.
  Bytes data;
  // One entry is the 14 key bytes and the record number in two bytes, low byte first: 16 bytes in
  // all.
  std::vector<Bytes> entries;
};

// The count seeds the generator, so the same count gives the same records on each call and a
// failure can be repeated. Numbers start at 1, and two bytes hold them up to 65535.
Records make_records(int count) {
  std::mt19937 random(static_cast<unsigned>(count));
  Records records;
  for (int r = 1; r <= count; ++r) {
    Bytes record(record_length, '-');
    // Three letters are enough to make keys share long beginnings, so the order often depends on
    // later bytes. Bytes 15 and 16 stay '-' and are not part of the key.
    for (std::size_t i = 0; i < key_length; ++i) {
      record[i] = static_cast<std::uint8_t>('A' + random() % 3);
    }
    records.data.insert(records.data.end(), record.begin(), record.end());
    Bytes entry(record.begin(), record.begin() + key_length);
    // Record 300 is 0x012C and gives the bytes 2C 01.
    entry.push_back(static_cast<std::uint8_t>(r & 0xFF));
    entry.push_back(static_cast<std::uint8_t>(r >> 8));
    records.entries.push_back(entry);
  }
  return records;
}

// One 0x1A is added even when the content already fills its blocks: 127 bytes become 128, but 128
// become 256. Empty content gives a block of 128 end marks, which is what an unused work file is
// compared with.
Bytes closed_file(Bytes content) {
  content.push_back(0x1A);
  while (content.size() % 128 != 0) content.push_back(0x1A);
  return content;
}

// Runs of max(capacity, 2) entries, each sorted, the end entry and CR LF.
Bytes work_file_image(const std::vector<Bytes>& entries, std::size_t capacity) {
  // A capacity of 1 still gives runs of two entries here, so for 40 entries the image holds 20
  // sorted pairs.
  const std::size_t run = std::max<std::size_t>(capacity, 2);
  Bytes image;
  for (std::size_t first = 0; first < entries.size(); first += run) {
    // The last run takes what is left: 300 entries at a capacity of 100 give three full runs,
    // while 10 at a capacity of 3 give runs of 3, 3, 3 and 1.
    std::vector<Bytes> sorted(
        entries.begin() + static_cast<std::ptrdiff_t>(first),
        entries.begin() + static_cast<std::ptrdiff_t>(std::min(entries.size(), first + run)));
    // Whole entries are compared byte by byte, so equal keys are ordered by the low byte of the
    // record number first: record 256 (00 01) comes before record 1 (01 00).
    std::sort(sorted.begin(), sorted.end());
    for (const Bytes& entry : sorted) image.insert(image.end(), entry.begin(), entry.end());
  }
  // The end entry is 16 zero bytes, as long as a real entry. When the total is a multiple of the
  // capacity it stands alone as the empty last run: 200 entries take 3200 bytes, the end entry and
  // CR LF make 3218, and the padding fills up to 3328.
  image.insert(image.end(), key_length + 2, 0);
  image.push_back(0x0D);
  image.push_back(0x0A);
  return closed_file(image);
}

// The entries are taken by value because they are sorted here, while the caller still needs
// arrival order to build the work file image.
Bytes index_of(std::vector<Bytes> entries) {
  std::sort(entries.begin(), entries.end());
  std::string lines;
  for (const Bytes& entry : entries) {
    char line[16];
    // The number is put together again from its two bytes, 2C 01 giving 300 and the line "000300".
    // A line is six digits, CR and LF, and with the closing null it fits the 16 bytes.
    std::snprintf(line, sizeof line, "%06d\r\n", entry[key_length] | (entry[key_length + 1] << 8));
    lines += line;
  }
  return closed_file(testing::to_bytes(lines));
}

// The plan's items by name ("capacity" -> "999").
std::map<std::string, std::string> plan_items(const std::string& text) {
  // A name that came twice would keep its last value.
  std::map<std::string, std::string> items;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // The line is cut at the first ": ", so a value may itself contain a colon, as a path can.
    const std::size_t colon = line.find(": ");
    // A line that is not an item fails the test but does not stop the parsing, so the other items
    // can still be compared.
    EXPECT_NE(colon, std::string::npos) << "not an item: '" << line << "'";
    if (colon != std::string::npos) items[line.substr(0, colon)] = line.substr(colon + 2);
  }
  return items;
}

// Gives the option for an exact multiple of the 16-byte entry above 4000 bytes, so no rounding
// enters the expected capacity: 100 entries need 5600 and 19 need 4304.
std::string memory_for_capacity(int capacity) {
  return "--memory=" + std::to_string(4000 + capacity * static_cast<int>(key_length + 2));
}

// One job and the plan expected of it. The runs are written out as numbers, not computed, so that
// the test has a figure independent of the formula it checks later.
struct PlanCase {
  const char* name;
  int records;
  int capacity;  // 0: the default memory, which gives 999
  const char* merge;
  int runs;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in a failure message
// in place of the raw bytes of the struct. It has to stay in the namespace of PlanCase.
void PrintTo(const PlanCase& c, std::ostream* out) {
  *out << c.name;
}

// Needs no state of its own: the test body makes a fresh directory for each parameter.
class PlanAgainstRun : public ::testing::TestWithParam<PlanCase> {};

// The plan goes first, in the directory where the job then runs with the same arguments. The plan
// is compared with the expected figures, and then the files and the screen of the run are compared
// with the plan.
TEST_P(PlanAgainstRun, ThePlanIsWhatTheRunDoes) {
  const PlanCase& c = GetParam();
  const Records records = make_records(c.records);
  TempDir dir;
  testing::write_file(dir / "TRAVU.DAT", control_text);
  testing::write_file(dir / "DATA.DAT", records.data);
  std::vector<std::string> arguments;
  if (c.capacity != 0) arguments.push_back(memory_for_capacity(c.capacity));

  std::vector<std::string> plan_arguments = arguments;
  plan_arguments.push_back("--plan");
  const testing::ProgramResult plan = testing::run_program(plan_arguments, dir.path());
  // The check is fatal because the numbers read from the items below need a complete plan;
  // std::stoi throws on the empty string that a missing item gives.
  ASSERT_EQ(plan.exit_status, 0) << plan.standard_error;
  EXPECT_EQ(plan.standard_error, "");
  // Not const, because operator[] adds a missing item as an empty string, which then shows up as a
  // mismatch.
  std::map<std::string, std::string> items = plan_items(plan.standard_output);
  const int capacity = c.capacity == 0 ? 999 : c.capacity;
  EXPECT_EQ(items["capacity"], std::to_string(capacity));
  EXPECT_EQ(items["entries at most"], std::to_string(c.records));
  EXPECT_EQ(items["runs at most"], std::to_string(c.runs));
  EXPECT_EQ(items["merge"], c.merge);
  EXPECT_EQ(items["entry length"], std::to_string(key_length + 2));

  const testing::ProgramResult run = testing::run_program(arguments, dir.path());
  ASSERT_EQ(run.exit_status, 0) << run.standard_error;
  EXPECT_EQ(testing::read_file(dir / "IDX.TXT"), index_of(records.entries));
  const std::vector<std::string> rows = testing::text_rows(run.standard_output);
  // Fatal as well, since rows[6] is read next in both branches.
  ASSERT_EQ(rows.size(), 7u) << run.standard_output;
  const int planned_capacity = std::stoi(items["capacity"]);
  if (items["merge"] == "none") {
    // The seventh row tells the two ways apart: a job sorted in memory reports its count there, a
    // merged one says that it is merging.
    EXPECT_EQ(rows[6],
              "     " + std::to_string(c.records) + " RECORDS SORTED. NOW WRITING INDEX FILE.");
    // The work file is there even if no run went into it, and holds nothing but end marks.
    EXPECT_EQ(testing::read_file(dir / "$$$.TMP"), closed_file({}));
  } else {
    EXPECT_EQ(rows[6], "    MERGING");
    // The runs in the work file are as long as the planned capacity, and as
    // many as planned: total \ capacity + 1, the last one perhaps empty.
    EXPECT_EQ(testing::read_file(dir / "$$$.TMP"),
              work_file_image(records.entries, static_cast<std::size_t>(planned_capacity)));
    // The division drops the remainder and the one added stands for the last run: 1000 / 19 + 1 is
    // 53, and 200 / 100 + 1 is 3 with an empty third run.
    EXPECT_EQ(c.records / planned_capacity + 1, std::stoi(items["runs at most"]));
  }
}

// The cases stand at both sides of each choice: 99 entries against a table of 100 stay in memory,
// 300 are merged. The names become part of the test names, so they must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Jobs, PlanAgainstRun,
    ::testing::Values(PlanCase{"in_memory", 50, 0, "none", 0},
                      PlanCase{"one_table_short_of_full", 99, 100, "none", 0},
                      PlanCase{"buffered", 300, 100, "buffered", 4},
                      PlanCase{"buffered_with_an_empty_last_run", 200, 100, "buffered", 3},
                      PlanCase{"direct_for_a_small_capacity", 10, 3, "direct", 4},
                      PlanCase{"direct_for_fifty_three_runs", 1000, 19, "direct", 53},
                      PlanCase{"capacity_1", 40, 1, "direct", 41}),
    [](const ::testing::TestParamInfo<PlanCase>& info) { return info.param.name; });

// A set of options with the mode and merge expected of it. The runs, passes and capacity are taken
// from the plan and compared with the summary of the run.
struct ModePlanCase {
  std::vector<std::string> arguments;
  const char* mode;
  const char* merge;  // as the plan names it
};

// Every record of the file is sorted, so that the plan's "at most" is what the
// run does: under --large and --stable, in memory and merged in one pass or
// several, the run writes the planned runs and merges them the planned way.
TEST(PlanTest, UnderLargeAndStableThePlanIsWhatTheRunDoes) {
  // 3000 records are more than the 999 that the default mode holds with its default memory, so
  // plain --stable has to merge, while --large is expected to keep them in memory.
  const Records records = make_records(3000);
  TempDir dir;
  testing::write_file(dir / "TRAVU.DAT", control_text);
  testing::write_file(dir / "DATA.DAT", records.data);
  const std::vector<ModePlanCase> cases = {
      {{"--large"}, "large", "none"},
      {{"--large", "--stable"}, "large, stable", "none"},
      // Entries of 18 bytes and as much again: 100 at a time, 30 runs.
      {{"--large", "--memory=3600"}, "large", "in passes"},
      // 10 at a time: 300 runs, more than one pass of 16 read blocks merges.
      {{"--large", "--stable", "--memory=360"}, "large, stable", "in passes"},
      {{"--large", "--memory=36"}, "large", "in passes"},
      {{"--stable"}, "default, stable", "buffered"},
      {{"--stable", "--memory=4180"}, "default, stable", "direct"},
  };
  // The cases share one directory, so a later run replaces the index and work file of the one
  // before. A fatal check ends the whole test, and the trace names the options that were in use.
  for (const ModePlanCase& c : cases) {
    std::string label;
    for (const std::string& argument : c.arguments) label += argument + " ";
    SCOPED_TRACE(label);
    std::vector<std::string> plan_arguments = c.arguments;
    plan_arguments.push_back("--plan");
    const testing::ProgramResult plan = testing::run_program(plan_arguments, dir.path());
    ASSERT_EQ(plan.exit_status, 0) << plan.standard_error;
    std::map<std::string, std::string> items = plan_items(plan.standard_output);
    EXPECT_EQ(items["mode"], c.mode);
    EXPECT_EQ(items["merge"], c.merge);
    EXPECT_EQ(items["entries at most"], "3000");
    const int runs = std::stoi(items["runs at most"]);
    const long capacity = std::stol(items["capacity"]);

    std::vector<std::string> run_arguments = c.arguments;
    // The run is asked for its summary line on standard error, where the figures compared below
    // are found.
    run_arguments.push_back("-v");
    const testing::ProgramResult run = testing::run_program(run_arguments, dir.path());
    ASSERT_EQ(run.exit_status, 0) << run.standard_error;
    std::string merge;
    if (items["merge"] == "none") {
      merge = "index written from memory";
      EXPECT_EQ(runs, 0);
      // No runs may be planned only if the planned capacity can hold all the entries.
      EXPECT_GE(capacity, 3000);
    } else if (items["merge"] == "in passes") {
      const int passes = std::stoi(items["merge passes"]);
      // The summary uses the singular for one pass, and the comparison is by exact text.
      merge = "merged in " + std::to_string(passes) + (passes == 1 ? " pass" : " passes");
      // Runs of the planned capacity: as many as it takes for 3,000 entries.
      EXPECT_EQ(runs, (3000 + capacity - 1) / capacity);
    } else {
      merge = items["merge"] + " merge";
      // At the default capacity of 999 this is 3000 / 999 + 1, so 4 runs.
      EXPECT_EQ(runs, 3000 / capacity + 1);
    }
    // The text sought runs from the record counts to the "; " after the merge, so neither a longer
    // count nor a different ending can pass. For plain --stable it includes "4 runs written,
    // buffered merge; ".
    EXPECT_NE(run.standard_error.find("3000 records read, 3000 sorted, 0 deleted, ended by the "
                                      "end of the file; " +
                                      std::to_string(runs) + (runs == 1 ? " run" : " runs") +
                                      " written, " + merge + "; "),
              std::string::npos)
        << run.standard_error;
  }
}

TEST(PlanTest, NamesEveryItemWithTheHostPaths) {
  TempDir dir;
  TempDir jobs;  // drive B: the control file
  TempDir work;  // drive C: the work file
  const Records records = make_records(30);
  testing::write_file(
      jobs / "JOB1.DAT",
      "DATA.DAT\r\n16\r\nIDX.TXT\r\n1\r\n10\r\nC\r\nA\r\n11,2\r\ni\r\nd\r\n13\r\n4\r\n"
      "O\r\n\r\n15\r\n2\r\nN\r\nA\r\n1\r\n2\r\n>U2\r\nA\r\n0\r\nc\r\n1\r\n");
  testing::write_file(dir / "DATA.DAT", records.data);
  testing::write_file(dir / "IDX.TXT", "an earlier index");
  // Both spellings of the drive option are used, with the value as the next argument and after an
  // equals sign. The control file is asked for in lower case and found as JOB1.DAT.
  const testing::ProgramResult plan =
      testing::run_program({"--control=b:job1.dat", "--drive", "B=" + jobs.path().string(),
                            "--drive=C=" + work.path().string(), "--memory=5000", "--plan"},
                           dir.path());
  ASSERT_EQ(plan.exit_status, 0) << plan.standard_error;
  // The temporary directory may be reached through a symbolic link. Paths in the job's own
  // directory are expected with links resolved, those on the named drives as the options gave
  // them.
  const std::string job_dir = std::filesystem::canonical(dir.path()).string();
  // The entry length is the encoded keys and the record number: 10 + 2 + 4 + 8 + 2 + 2 is 28. The
  // 1000 bytes above 4000 make 35.7 such entries, and the capacity expected is 36. That holds all
  // 30 records, hence no runs and no merge. The index exists and is replaced; the work file does
  // not and is created.
  EXPECT_EQ(plan.standard_output,
            "mode: default\n"
            "control file: read " +
                (jobs / "JOB1.DAT").string() +
                "\n"
                "input file: read " +
                job_dir +
                "/DATA.DAT\n"
                "input size: 480\n"
                "record length: 16\n"
                "records in file: 30\n"
                "record count estimate: 23\n"
                "keys: 5\n"
                "key 1: start 1 length 10 type C order A encoded 10\n"
                "key 2: start 11 length 2 type I order D encoded 2\n"
                "key 3: start 13 length 4 type O order A encoded 4\n"
                "key 4: start 15 length 2 type N order A encoded 8\n"
                "key 5: start 1 length 2 type >u2 order A encoded 2\n"
                "entry length: 28\n"
                "memory: 5000\n"
                "capacity: 36\n"
                "entries at most: 30\n"
                "runs at most: 0\n"
                "merge: none\n"
                "index file: replace " +
                job_dir +
                "/IDX.TXT\n"
                "work file: create " +
                (work / "$$$.TMP").string() + "\n");
  EXPECT_EQ(plan.standard_error, "");
}

// The plan and the summary line spell each output the same way, however the
// drive that holds it is named: absolute, without "." and "..".
TEST(PlanTest, TheSummaryLineSpellsTheOutputsAsThePlanDoes) {
  TempDir dir;
  std::filesystem::create_directory(dir / "out");
  testing::write_file(dir / "TRAVU.DAT",
                      "DATA.DAT\r\n16\r\nB:IDX.TXT\r\n1\r\n14\r\nC\r\nA\r\n0\r\nB\r\n1\r\n");
  testing::write_file(dir / "DATA.DAT", make_records(30).data);
  const std::string out_dir = (std::filesystem::canonical(dir.path()) / "out").string();
  // Three spellings of one directory, two relative to the directory the program runs in and one
  // absolute. Expecting the same two paths for all three is what shows that the spelling is
  // cleaned up.
  for (const std::string& drive :
       std::vector<std::string>{"./out", "out/../out//", out_dir + "/./"}) {
    SCOPED_TRACE(drive);
    const std::vector<std::string> arguments = {"--drive=B=" + drive, "--sorted=B:SORTED.DAT"};
    std::vector<std::string> plan_arguments = arguments;
    plan_arguments.push_back("--plan");
    const testing::ProgramResult plan = testing::run_program(plan_arguments, dir.path());
    ASSERT_EQ(plan.exit_status, 0) << plan.standard_error;
    std::map<std::string, std::string> items = plan_items(plan.standard_output);
    std::vector<std::string> run_arguments = arguments;
    run_arguments.push_back("-v");
    const testing::ProgramResult run = testing::run_program(run_arguments, dir.path());
    ASSERT_EQ(run.exit_status, 0) << run.standard_error;
    const std::string index = out_dir + "/IDX.TXT";
    const std::string sorted = out_dir + "/SORTED.DAT";
    // The item is a word and a path, as in "create /x/IDX.TXT". The word is cut off at the first
    // space, because it changes once an earlier round has left the files in place; later spaces
    // belong to the path.
    EXPECT_EQ(items["index file"].substr(items["index file"].find(' ') + 1), index);
    EXPECT_EQ(items["sorted file"].substr(items["sorted file"].find(' ') + 1), sorted);
    // The separators on both sides make sure that the full paths are matched and not a part of
    // longer ones.
    EXPECT_NE(run.standard_error.find("; index file " + index + "; sorted file " + sorted + "; "),
              std::string::npos)
        << run.standard_error;
  }
}

// Each directory a plan may look at, before and after.
struct Snapshots {
  std::vector<std::filesystem::path> directories;
  // Parallel to directories: before[i] belongs to directories[i].
  std::vector<testing::DirectorySnapshot> before;

  // Takes the snapshots at once, so the object must be made after the test has written its files
  // and before the program starts. The loop goes over the member, as the parameter has been moved
  // from.
  explicit Snapshots(std::vector<std::filesystem::path> paths) : directories(std::move(paths)) {
    for (const auto& directory : directories)
      before.push_back(testing::snapshot_directory(directory));
  }
  // Takes a second snapshot at the time of the call. The text is empty if nothing changed, and
  // otherwise joins the changes of all the directories.
  std::string changes() const {
    std::string text;
    for (std::size_t i = 0; i < directories.size(); ++i) {
      text += testing::snapshot_changes(before[i], testing::snapshot_directory(directories[i]));
    }
    return text;
  }
};

// Covers plans that succeed and plans that fail a check, with and without earlier outputs. Outputs
// that already exist matter because a program that opened them for writing could empty them.
TEST(PlanTest, LeavesEveryDirectoryAsItWas) {
  struct Case {
    const char* what;
    std::string control;
    bool earlier_files;
    int exit_status;
  };
  const std::vector<Case> cases = {
      {"a new job", std::string(control_text), false, 0},
      {"an earlier index and work file", std::string(control_text), true, 0},
      {"a failed check", "DATA.DAT\r\n16\r\nIDX.TXT\r\n1\r\n0\r\n", true, 1},
      {"an index named like the input", "DATA.DAT\r\n16\r\ndata.dat\r\n0\r\nB\r\n1\r\n", true, 1},
  };
  for (const Case& c : cases) {
    TempDir dir;
    TempDir work;
    testing::write_file(dir / "TRAVU.DAT", c.control);
    testing::write_file(dir / "DATA.DAT", make_records(300).data);
    if (c.earlier_files) {
      testing::write_file(dir / "IDX.TXT", "an earlier index");
      testing::write_file(work / "$$$.TMP", "an earlier work file");
    }
    const Snapshots snapshots({dir.path(), work.path()});
    // With 5000 bytes about 62 entries of the usual job fit, so its 300 records make a job that
    // would write runs to the work file. The plan must still leave that drive alone.
    const testing::ProgramResult plan = testing::run_program(
        {"--plan", "--memory=5000", "--drive", "B=" + work.path().string()}, dir.path());
    EXPECT_EQ(plan.exit_status, c.exit_status) << c.what << ": " << plan.standard_error;
    EXPECT_EQ(snapshots.changes(), "") << c.what;
  }
}

// The calls of the file layer that could change a file.
class ChangeRecorder final : public FilteredSystemCalls {
 public:
  // Passes the host's own calls to the base class, so the plan works on real files while it is
  // being watched.
  ChangeRecorder() : FilteredSystemCalls(host_system_calls()) {}
  std::vector<std::string> changes;

 protected:
  // Adds the name and path of a changing call to the list and returns 0 in either case; the
  // verdict is left to the test, which looks at the list afterwards.
  int check(SystemCall call, std::string_view path, int flags) override {
    // O_RDONLY has none of these bits, so a plain open for reading is not recorded. O_CREAT and
    // O_TRUNC are tested as well because they can change a directory or a file even without write
    // access.
    const bool writing_open =
        call == SystemCall::open && (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0;
    // A lock alters no bytes, but flock is listed because a plan must not hold up or be held up by
    // another job.
    const bool changing =
        call == SystemCall::write || call == SystemCall::ftruncate || call == SystemCall::flock ||
        call == SystemCall::rename || call == SystemCall::unlink || call == SystemCall::renameat2 ||
        call == SystemCall::linkat || call == SystemCall::fchmod || call == SystemCall::fchown;
    if (writing_open || changing) {
      changes.push_back(std::string(testing::call_name(call)) + " " + std::string(path));
    }
    return 0;
  }
};

// A snapshot would miss a file opened for writing and left alone, or a lock taken and released;
// this test watches the calls themselves. It runs the plan inside the test process, since the
// recorder is handed over as a pointer in the options.
TEST(PlanTest, OpensNothingForWritingAndLocksNothing) {
  for (const bool index_exists : {false, true}) {
    TempDir dir;
    testing::write_file(dir / "TRAVU.DAT", control_text);
    testing::write_file(dir / "DATA.DAT", make_records(20).data);
    if (index_exists) testing::write_file(dir / "IDX.TXT", "an earlier index");
    ChangeRecorder calls;
    JobOptions options;
    options.system_calls = &calls;
    const testing::JobRun plan = testing::run_command_in(dir.path(), run_plan, options);
    EXPECT_EQ(plan.exit_status, 0) << plan.standard_error;
    // "create " with its space is as long as "replace", so the same seven characters tell the two
    // apart.
    EXPECT_EQ(plan_items(plan.screen)["index file"].substr(0, 7),
              index_exists ? "replace" : "create ");
    EXPECT_EQ(calls.changes, std::vector<std::string>{}) << "index exists: " << index_exists;
  }
}

TEST(PlanTest, WritesTheNotesOfTheJobsFiles) {
  TempDir dir;
  // An I key of 3 bytes, and a file that ends 5 bytes into a record.
  testing::write_file(dir / "TRAVU.DAT",
                      "DATA.DAT\r\n16\r\nIDX.TXT\r\n1\r\n3\r\nI\r\nA\r\n0\r\nB\r\n1\r\n");
  Bytes data = make_records(20).data;
  // 20 records are 320 bytes, so the file is now 325 bytes long.
  data.resize(data.size() + 5, 'x');
  testing::write_file(dir / "DATA.DAT", data);
  const testing::ProgramResult plan = testing::run_program({"--plan"}, dir.path());
  EXPECT_EQ(plan.exit_status, 0);
  const testing::ProgramResult run = testing::run_program({}, dir.path());
  EXPECT_EQ(run.exit_status, 0);
  // Two lines of notes are expected, which keeps the comparison below from passing on two empty
  // texts.
  EXPECT_EQ(std::count(run.standard_error.begin(), run.standard_error.end(), '\n'), 2)
      << run.standard_error;
  EXPECT_EQ(plan.standard_error, run.standard_error);
}

// A failing plan must give the exit status, screen and messages of the failing run, so nothing of
// the plan may be printed ahead of the failure.
TEST(PlanTest, FailsExactlyAsTheRunWould) {
  struct Case {
    const char* what;
    std::string control;
    std::vector<std::string> arguments;
  };
  // An empty control text means that no TRAVU.DAT is written, and "directory" is a marker for the
  // special setup below, not the text of a control file. The key past the record starts at byte 10
  // with length 8 and would end at byte 17 of 16.
  const std::vector<Case> cases = {
      {"a control-file check", "DATA.DAT\r\n16\r\nIDX.TXT\r\n1\r\n0\r\n", {}},
      {"another check", "DATA.DAT\r\n16\r\nIDX.TXT\r\n0\r\nAB\r\n1\r\n", {}},
      {"a control file cut short", "DATA.DAT\r\n16\r\n", {}},
      {"a missing control file", "", {"--control=JOB9.DAT"}},
      {"a missing input file", "NONE.DAT\r\n16\r\nIDX.TXT\r\n0\r\nB\r\n1\r\n", {}},
      {"a key past the record",
       "DATA.DAT\r\n16\r\nIDX.TXT\r\n10\r\n8\r\nC\r\nA\r\n0\r\nB\r\n1\r\n",
       {}},
      {"an index named like the input", "DATA.DAT\r\n16\r\ndata.dat\r\n0\r\nB\r\n1\r\n", {}},
      {"a work file named like the index", "DATA.DAT\r\n16\r\n$$$.tmp\r\n0\r\nB\r\n1\r\n", {}},
      {"a directory named like the work file", "directory", {}},
      // Failures that notes on standard error explain.
      {"LF line ends", "DATA.DAT\n16\nIDX.TXT\n0\nB\n1\n", {}},
      {"a key list without its 0",
       "DATA.DAT\r\n16\r\nIDX.TXT\r\n1\r\n10\r\nC\r\nA\r\nB\r\n1\r\n",
       {}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    if (c.control == "directory") {
      // A directory where the work file goes.
      testing::write_file(dir / "TRAVU.DAT", control_text);
      std::filesystem::create_directory(dir / "$$$.TMP");
    } else if (!c.control.empty()) {
      testing::write_file(dir / "TRAVU.DAT", c.control);
    }
    testing::write_file(dir / "DATA.DAT", make_records(20).data);
    const Snapshots snapshots({dir.path()});
    std::vector<std::string> plan_arguments = c.arguments;
    plan_arguments.push_back("--plan");
    const testing::ProgramResult plan = testing::run_program(plan_arguments, dir.path());
    // Checked before the run starts, because the run may leave files of its own even though it
    // fails.
    EXPECT_EQ(snapshots.changes(), "") << c.what;
    const testing::ProgramResult run = testing::run_program(c.arguments, dir.path());
    // Pins the failure itself, so that a plan and a run that both succeeded would not count as
    // agreeing.
    EXPECT_EQ(run.exit_status, 1) << c.what;
    EXPECT_EQ(plan.exit_status, run.exit_status) << c.what;
    EXPECT_EQ(plan.standard_output, run.standard_output) << c.what;
    EXPECT_EQ(plan.standard_error, run.standard_error) << c.what;
  }
}

}  // namespace
}  // namespace vuvudava
