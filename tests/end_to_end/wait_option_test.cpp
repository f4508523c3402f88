// --wait: a job that finds the index, sorted or work file held by another job
// waits for it, says once which file it waits for, and then runs; with a time
// limit it fails as without --wait once the time is up; a signal ends it while
// it waits.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/child_job.h"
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
using namespace std::chrono_literals;

constexpr auto line_limit = 20s;

// The job of 3,000 records (four runs, merged) under another control file
// name, index name and work drive.
testing::SampleJob job_writing(const std::string& index_name, char work_drive = 'B') {
  testing::SampleShape shape{3000, 8};
  shape.index_name = index_name;
  shape.work_drive = work_drive;
  return testing::make_sample_job(shape);
}

void write_job_as(const testing::SampleJob& job, const TempDir& dir, const std::string& control) {
  testing::write_file(dir / control, job.control);
  testing::write_file(dir / "DATA.DAT", job.data);
}

std::string waiting_line(const std::string& file) {
  return "vuvudava: waiting for " + file + ", which another job holds\n";
}

struct HeldCase {
  const char* name;
  // The second job's control file and its index; the first job has JOB1.DAT
  // and IDX1.TXT, both with the work file on drive B.
  std::string control;
  std::string index;
  char work_drive;
  std::vector<std::string> both;  // given to both jobs
  std::string waited_for;
  testing::FaultySystemCalls::Fault first_pauses_at;
};

TEST(WaitOption, TheSecondJobWaitsForTheFileTheFirstHoldsThenRuns) {
  const std::vector<HeldCase> cases = {
      {"the same index file",
       "JOB1.DAT",
       "IDX1.TXT",
       'B',
       {},
       "index file IDX1.TXT",
       {SystemCall::renameat2, "IDX1.TXT.new-*", 1}},
      // Another index: the two would share the work file.
      {"the same work file",
       "JOB2.DAT",
       "IDX2.TXT",
       'B',
       {},
       "work file $$$.TMP",
       {SystemCall::pread, "$$$.TMP", 1}},
      {"the same sorted file",
       "JOB2.DAT",
       "IDX2.TXT",
       'C',
       {"--sorted=OUT.DAT", "--drive", "C=c"},
       "sorted file OUT.DAT",
       {SystemCall::pread, "$$$.TMP", 1}},
  };
  for (const HeldCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::create_directory(dir / "c");
    const testing::SampleJob first_job = job_writing("IDX1.TXT");
    const testing::SampleJob second_job = job_writing(c.index, c.work_drive);
    write_job_as(first_job, dir, "JOB1.DAT");
    write_job_as(second_job, dir, c.control);

    JobOptions first_options;
    first_options.control_file = "JOB1.DAT";
    if (!c.both.empty()) first_options.sorted_file = "OUT.DAT";
    testing::ChildJob first(dir.path(), c.first_pauses_at, first_options);
    ASSERT_TRUE(first.wait_for_pause());

    std::vector<std::string> arguments = {"--control=" + c.control, "--wait"};
    arguments.insert(arguments.end(), c.both.begin(), c.both.end());
    testing::RunningProgram second(arguments, dir.path());
    ASSERT_TRUE(second.wait_for_standard_error(waiting_line(c.waited_for), line_limit))
        << second.standard_error_so_far();
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(second.has_ended()) << "the second job did not wait";

    first.resume();
    EXPECT_EQ(first.wait(), 0) << first.standard_error();
    const testing::ProgramResult result = second.wait();
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.standard_error, waiting_line(c.waited_for));
    EXPECT_EQ(testing::read_file(dir / "IDX1.TXT"), first_job.index);
    EXPECT_EQ(testing::read_file(dir / c.index), second_job.index);
    for (const std::string& name : testing::file_names(dir.path())) {
      EXPECT_EQ(name.find(".lock"), std::string::npos) << name;
      EXPECT_EQ(name.find(".new-"), std::string::npos) << name;
    }
  }
}

TEST(WaitOption, PastItsTimeTheJobFailsAsWithoutWaiting) {
  TempDir dir;
  const testing::SampleJob job = job_writing("IDX.TXT");
  write_job_as(job, dir, "TRAVU.DAT");
  testing::ChildJob first(dir.path(), {SystemCall::renameat2, "IDX.TXT.new-*", 1});
  ASSERT_TRUE(first.wait_for_pause());
  const std::set<std::string> names = testing::file_names(dir.path());

  const auto started = std::chrono::steady_clock::now();
  const testing::ProgramResult result = testing::run_program({"--wait=0.3"}, dir.path());
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_GE(waited, 300ms);
  EXPECT_LT(waited, 5s);
  EXPECT_EQ(testing::text_rows(result.standard_output),
            (std::vector<std::string>{banner_row, "", "File already open at address 0002:0004"}));
  EXPECT_EQ(result.standard_error,
            waiting_line("index file IDX.TXT") +
                "vuvudava: File already open: locking index file IDX.TXT: another job holds it\n");
  EXPECT_EQ(testing::file_names(dir.path()), names);
  // Without time to wait, it fails at once, and says nothing of waiting.
  const testing::ProgramResult at_once = testing::run_program({"--wait=0"}, dir.path());
  EXPECT_EQ(at_once.exit_status, 1);
  EXPECT_EQ(at_once.standard_error,
            "vuvudava: File already open: locking index file IDX.TXT: another job holds it\n");

  first.resume();
  EXPECT_EQ(first.wait(), 0) << first.standard_error();
  EXPECT_EQ(testing::read_file(dir / "IDX.TXT"), job.index);
}

TEST(WaitOption, ASignalEndsTheJobWhileItWaits) {
  for (const int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(::strsignal(signal_number));
    TempDir dir;
    const testing::SampleJob job = job_writing("IDX.TXT");
    write_job_as(job, dir, "TRAVU.DAT");
    testing::ChildJob first(dir.path(), {SystemCall::pread, "$$$.TMP", 1});
    ASSERT_TRUE(first.wait_for_pause());

    testing::RunningProgram second({"--wait"}, dir.path());
    ASSERT_TRUE(second.wait_for_standard_error(waiting_line("index file IDX.TXT"), line_limit));
    ASSERT_EQ(::kill(second.pid(), signal_number), 0);
    const testing::ProgramResult result = second.wait();
    EXPECT_EQ(result.exit_status, 128 + signal_number);
    EXPECT_EQ(result.standard_error,
              waiting_line("index file IDX.TXT") + "vuvudava: interrupted by signal " +
                  std::to_string(signal_number) + " (" + ::strsignal(signal_number) +
                  ") while preparing the work files, step 4; the index file was left as it was\n");

    first.resume();
    EXPECT_EQ(first.wait(), 0) << first.standard_error();
    EXPECT_EQ(testing::read_file(dir / "IDX.TXT"), job.index);
    EXPECT_EQ(testing::file_names(dir.path()),
              (std::set<std::string>{"TRAVU.DAT", "DATA.DAT", "IDX.TXT", "$$$.TMP"}));
  }
}

TEST(WaitOption, BadFiguresAndEmptyNamesAreUsageErrors) {
  TempDir dir;
  for (const char* argument : {"--wait=", "--wait=abc", "--wait=1.", "--wait=.5", "--wait=-1",
                               "--wait=1e3", "--wait=1234567890", "--sorted="}) {
    const testing::ProgramResult result = testing::run_program({argument}, dir.path());
    EXPECT_EQ(result.exit_status, 2) << argument;
    const std::string first_line =
        result.standard_error.substr(0, result.standard_error.find('\n'));
    const std::string option(argument, std::strchr(argument, '='));
    EXPECT_EQ(first_line.rfind("vuvudava: " + option + " ", 0), 0u) << first_line;
    EXPECT_TRUE(testing::file_names(dir.path()).empty()) << argument;
  }
}

TEST(WaitOption, JobsStartedTogetherRunOneAfterTheOther) {
  // Six jobs at once in one directory, each with its own control file and
  // index but all with the work file $$$.TMP: each gets its own index, as it
  // would alone, so no two have shared the work file.
  TempDir dir;
  std::vector<testing::SampleJob> jobs;
  std::vector<std::unique_ptr<testing::RunningProgram>> running;
  for (int i = 1; i <= 6; ++i) {
    testing::SampleShape shape{3000, 8};
    shape.index_name = "IDX" + std::to_string(i) + ".TXT";
    shape.seed = static_cast<unsigned>(i);
    jobs.push_back(testing::make_sample_job(shape));
  }
  // The records differ from job to job; each reads its own copy.
  for (int i = 1; i <= 6; ++i) {
    std::string control = jobs[i - 1].control;
    control.replace(0, 8, "DATA" + std::to_string(i) + ".DAT");
    testing::write_file(dir / ("JOB" + std::to_string(i) + ".DAT"), control);
    testing::write_file(dir / ("DATA" + std::to_string(i) + ".DAT"), jobs[i - 1].data);
  }
  for (int i = 1; i <= 6; ++i) {
    running.push_back(std::make_unique<testing::RunningProgram>(
        std::vector<std::string>{"--control=JOB" + std::to_string(i) + ".DAT", "--wait"},
        dir.path()));
  }
  for (int i = 1; i <= 6; ++i) {
    const testing::ProgramResult result = running[i - 1]->wait();
    EXPECT_EQ(result.exit_status, 0) << "job " << i << ": " << result.standard_error;
    EXPECT_TRUE(result.standard_error.empty() ||
                result.standard_error == waiting_line("work file $$$.TMP"))
        << "job " << i << ": " << result.standard_error;
    EXPECT_EQ(testing::read_file(dir / ("IDX" + std::to_string(i) + ".TXT")), jobs[i - 1].index)
        << "job " << i;
  }
}

}  // namespace
}  // namespace vuvudava
