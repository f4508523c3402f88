// Two jobs at once on the same files: the job that comes second fails at once
// with "File already open" and leaves every file of the first job, and its
// own, as they were; the first job ends as if it had been alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "support/child_job.h"
#include "support/job_run.h"
#include "support/run_program.h"
#include "support/sample_job.h"
#include "support/temp_dir.h"

namespace vuvudava {
namespace {

using testing::banner_row;

using testing::Bytes;
using testing::TempDir;

const Bytes earlier_index = testing::to_bytes("000002\r\n000001\r\n\x1A");

// What the first job writes when it is alone: its index file and work file.
struct AloneResult {
  Bytes index;
  Bytes work_file;
};

AloneResult run_alone(const testing::SampleJob& job) {
  TempDir dir;
  testing::write_sample_job(job, dir.path());
  const testing::JobRun run = testing::run_job_in(dir.path());
  EXPECT_EQ(run.exit_status, 0) << run.standard_error;
  return {testing::read_file(dir / "IDX.TXT"), testing::read_file(dir / "$$$.TMP")};
}

struct StepCase {
  const char* name;
  testing::FaultySystemCalls::Fault pause_at;
};

// Where the first job stands when the second one starts.
const std::vector<StepCase> steps = {
    {"during the scan", {SystemCall::read, "DATA.DAT", 1}},
    {"between closing and reopening the merge file", {SystemCall::open, "$$$.TMP", 2}},
    {"during the merge", {SystemCall::pread, "$$$.TMP", 1}},
    {"before the index file takes its name", {SystemCall::renameat2, "IDX.TXT.new-*", 1}},
};

// The second job shares the first one's directory, so both write IDX.TXT.
TEST(ConcurrentJobs, SecondJobOnTheSameIndexFileFailsAndTouchesNothing) {
  const testing::SampleJob job = testing::make_sample_job({3000, 8});
  const AloneResult alone = run_alone(job);
  for (const bool had_an_index : {false, true}) {
    for (const StepCase& step : steps) {
      SCOPED_TRACE(std::string(step.name) + (had_an_index ? ", with an earlier index file" : ""));
      TempDir dir;
      testing::write_sample_job(job, dir.path());
      if (had_an_index) testing::write_file(dir / "IDX.TXT", earlier_index);
      testing::ChildJob first(dir.path(), step.pause_at);
      ASSERT_TRUE(first.wait_for_pause());

      const testing::ProgramResult second = testing::run_program({}, dir.path());
      EXPECT_EQ(second.exit_status, 1);
      EXPECT_EQ(
          testing::text_rows(second.standard_output),
          (std::vector<std::string>{banner_row, "", "File already open at address 0002:0004"}));
      // The program runs in its directory and names the file as the control file does.
      EXPECT_EQ(second.standard_error,
                "vuvudava: File already open: locking index file IDX.TXT: another job holds it\n");

      first.resume();
      EXPECT_EQ(first.wait(), 0) << first.standard_error();
      EXPECT_EQ(testing::read_file(dir / "IDX.TXT"), alone.index);
      EXPECT_EQ(testing::read_file(dir / "$$$.TMP"), alone.work_file);
      EXPECT_EQ(testing::file_names(dir.path()),
                (std::set<std::string>{"TRAVU.DAT", "DATA.DAT", "IDX.TXT", "$$$.TMP"}));
    }
  }
}

// The second job has its own directory and index file, but its work drive is
// the first job's directory, so both write the same $$$.TMP.
TEST(ConcurrentJobs, SecondJobOnTheSameWorkFileFailsAndTouchesNothing) {
  const testing::SampleJob job = testing::make_sample_job({3000, 8});
  const AloneResult alone = run_alone(job);
  for (const bool second_had_an_index : {false, true}) {
    for (const StepCase& step : steps) {
      SCOPED_TRACE(std::string(step.name) +
                   (second_had_an_index ? ", the second job with an earlier index file" : ""));
      TempDir first_dir;
      TempDir second_dir;
      testing::write_sample_job(job, first_dir.path());
      testing::write_sample_job(job, second_dir.path());
      if (second_had_an_index) testing::write_file(second_dir / "IDX.TXT", earlier_index);
      testing::ChildJob first(first_dir.path(), step.pause_at);
      ASSERT_TRUE(first.wait_for_pause());

      const testing::ProgramResult second =
          testing::run_program({"--drive", "B=" + first_dir.path().string()}, second_dir.path());
      EXPECT_EQ(second.exit_status, 1);
      EXPECT_EQ(
          testing::text_rows(second.standard_output),
          (std::vector<std::string>{banner_row, "", "File already open at address 0002:0005"}));
      EXPECT_EQ(second.standard_error, "vuvudava: File already open: locking work file " +
                                           (first_dir / "$$$.TMP").string() +
                                           ": another job holds it\n");
      std::set<std::string> second_files = {"TRAVU.DAT", "DATA.DAT"};
      if (second_had_an_index) second_files.insert("IDX.TXT");
      EXPECT_EQ(testing::file_names(second_dir.path()), second_files);
      if (second_had_an_index) {
        EXPECT_EQ(testing::read_file(second_dir / "IDX.TXT"), earlier_index);
      }

      first.resume();
      EXPECT_EQ(first.wait(), 0) << first.standard_error();
      EXPECT_EQ(testing::read_file(first_dir / "IDX.TXT"), alone.index);
      EXPECT_EQ(testing::read_file(first_dir / "$$$.TMP"), alone.work_file);
    }
  }
}

// Once the first job has ended, its locks are gone.
TEST(ConcurrentJobs, JobAfterTheFirstHasEndedRuns) {
  const testing::SampleJob job = testing::make_sample_job({3000, 8});
  TempDir dir;
  testing::write_sample_job(job, dir.path());
  {
    testing::ChildJob first(dir.path(), {SystemCall::pread, "$$$.TMP", 1});
    ASSERT_TRUE(first.wait_for_pause());
    first.resume();
    ASSERT_EQ(first.wait(), 0) << first.standard_error();
  }
  const testing::ProgramResult second = testing::run_program({}, dir.path());
  EXPECT_EQ(second.exit_status, 0) << second.standard_error;
  EXPECT_EQ(testing::read_file(dir / "IDX.TXT"), job.index);
}

}  // namespace
}  // namespace vuvudava
