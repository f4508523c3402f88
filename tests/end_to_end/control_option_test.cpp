// --control=FILE: the job read from a control file of another name.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/job_run.h"
#include "support/run_program.h"
#include "support/sample_job.h"
#include "support/temp_dir.h"

namespace vuvudava {
namespace {

using testing::banner_row;

using testing::TempDir;

// The two jobs differ in index name and work drive, so each index shows which control file its run
// took.
TEST(ControlOptionTest, TwoJobsShareADirectory) {
  TempDir dir;
  const testing::SampleJob first = testing::make_sample_job({.records = 60, .index_name = "A.IDX"});
  const testing::SampleJob second =
      testing::make_sample_job({.records = 60, .index_name = "B.IDX", .work_drive = 'C'});
  // Both jobs sort this one file. The second index can match only because make_sample_job gives
  // the same data for the same number of records.
  testing::write_file(dir / "DATA.DAT", first.data);
  testing::write_file(dir / "JOB1.DAT", first.control);
  testing::write_file(dir / "JOB2.DAT", second.control);

  for (const char* control : {"--control=JOB1.DAT", "--control=JOB2.DAT"}) {
    const testing::ProgramResult run = testing::run_program({control}, dir.path());
    EXPECT_EQ(run.exit_status, 0) << control << ": " << run.standard_error;
  }
  // Read after both runs, so this also shows that the second job left the first one's index alone.
  EXPECT_EQ(testing::read_file(dir / "A.IDX"), first.index);
  EXPECT_EQ(testing::read_file(dir / "B.IDX"), second.index);
  EXPECT_FALSE(std::filesystem::exists(dir / "TRAVU.DAT"));
}

// The option's value is looked up without regard to letter case, through a drive given with
// --drive, or as a host path, and may follow the option as an argument of its own.
TEST(ControlOptionTest, IsFoundLikeTheOtherNamesOfTheJob) {
  TempDir dir;
  TempDir jobs;
  const testing::SampleJob job = testing::make_sample_job({.records = 30});
  testing::write_file(dir / "DATA.DAT", job.data);
  testing::write_file(dir / "LOCAL.DAT", job.control);
  // JOB1.DAT stands only in this second directory, so the B: cases can't succeed by finding it in
  // the job directory.
  testing::write_file(jobs / "JOB1.DAT", job.control);
  const std::string drive_b = "B=" + jobs.path().string();
  const std::vector<std::vector<std::string>> cases = {
      {"--control=LOCAL.DAT"},
      {"--control=local.dat"},
      {"--control", "LOCAL.DAT"},
      {"--control=B:JOB1.DAT", "--drive", drive_b},
      {"--control=b:job1.dat", "--drive", drive_b},
      {"--control=" + (jobs / "JOB1.DAT").string()},
  };
  for (const std::vector<std::string>& arguments : cases) {
    // Without this, the index of an earlier case would satisfy the comparison even if this run
    // wrote none.
    std::filesystem::remove(dir / "IDX.TXT");
    const testing::ProgramResult run = testing::run_program(arguments, dir.path());
    EXPECT_EQ(run.exit_status, 0) << arguments[0] << ": " << run.standard_error;
    // The names inside it are still the job directory's.
    EXPECT_EQ(testing::read_file(dir / "IDX.TXT"), job.index) << arguments[0];
  }
}

TEST(ControlOptionTest, FailuresNameTheControlFile) {
  TempDir dir;
  TempDir jobs;
  // Key 1 starts at 1 with length 0. The check fails at item 5, before the lines missing after it
  // can matter.
  testing::write_file(dir / "JOB1.DAT", "DATA.DAT\r\n16\r\nIDX.TXT\r\n1\r\n0\r\n");
  // With no CR in the file, all six lines are read as item 1, the input file name, and the data
  // ends before item 2, the record length.
  testing::write_file(dir / "JOB2.DAT", "DATA.DAT\n16\nIDX.TXT\n0\nB\n1\n");
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> screen;
    std::string standard_error;
  };
  const std::vector<Case> cases = {
      {{"--control=B:NONE.DAT", "--drive", "B=" + jobs.path().string()},
       // A failure report stands below an empty line; a failed check right
       // below the banner.
       {banner_row, "", "File not found at address 0001:0000"},
       "vuvudava: File not found: finding " + (jobs / "NONE.DAT").string() +
           " for B:NONE.DAT: No such file or directory\n"
           "vuvudava: note: the control file was looked for in " +
           jobs.path().string() + ", the directory of drive B\n"},
      {{"--control=JOB1.DAT"},
       {banner_row, "BAD KEY LENGTH."},
       "vuvudava: BAD KEY LENGTH.: reading control file JOB1.DAT, item 5\n"
       "vuvudava: note: JOB1.DAT line 5: the length of key 1 must be 1 or more, the key ending "
       "within the record\n"},
      {{"--control=JOB2.DAT"},
       {banner_row, "", "Input past end at address 0001:0002"},
       "vuvudava: Input past end: reading control file JOB2.DAT\n"
       "vuvudava: note: JOB2.DAT ends after 1 item: item 2 is missing, the record length\n"
       "vuvudava: note: JOB2.DAT needs CR LF line ends: line 1 holds a LF without a CR before "
       "it\n"},
  };
  for (const Case& c : cases) {
    const testing::ProgramResult run = testing::run_program(c.arguments, dir.path());
    // Status 1 stands for a job that failed; unusable arguments give 2, as the next test shows.
    EXPECT_EQ(run.exit_status, 1) << c.arguments[0];
    // The screen gets the banner and the short failure text, while the details and notes go to
    // standard error. Both are compared in full.
    EXPECT_EQ(testing::text_rows(run.standard_output), c.screen) << c.arguments[0];
    EXPECT_EQ(run.standard_error, c.standard_error);
  }
}

TEST(ControlOptionTest, NeedsAName) {
  TempDir dir;
  // The name is absent, empty after the equals sign, or an empty argument. The first list spells
  // out its type because the nested braces alone give the loop no type to deduce.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--control"}, {"--control="}, {"--control", ""}}) {
    const testing::ProgramResult run = testing::run_program(arguments, dir.path());
    EXPECT_EQ(run.exit_status, 2) << arguments.size();
    // Not even the banner is printed, unlike for a job that fails.
    EXPECT_EQ(run.standard_output, "");
    // Asks only that the message names the option, which leaves its wording free to change.
    EXPECT_NE(run.standard_error.find("--control"), std::string::npos) << run.standard_error;
  }
}

}  // namespace
}  // namespace vuvudava
