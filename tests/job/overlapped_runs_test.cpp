// Large jobs whose memory holds two runs, each full one sorted and written by
// a spill thread while the scan fills the next: the same index at every
// thread count and memory figure, a run's failed write met where the next run
// is handed over (or when the index is written), and a signal during that
// write ending the job.

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "job/job_mode.h"
#include "support/child_job.h"
#include "support/faulty_system_calls.h"
#include "support/job_run.h"
#include "support/run_program.h"
#include "support/sample_job.h"
#include "support/temp_dir.h"
#include "support/thread_counts.h"

namespace vuvudava {
namespace {

using testing::Bytes;
using testing::FaultySystemCalls;
using testing::TempDir;

const Bytes earlier_index = testing::to_bytes("000002\r\n000001\r\n\x1A");

// 65,000 records with 60-byte keys: 64-byte entries under --large. At
// 3,840,000 bytes the memory would hold 30,000 entries and a workspace as
// large; it holds two runs of 20,000 (1,280,000 bytes each) and a workspace
// instead, at every thread count: with threads runs 1 to 3 are handed to the
// spill thread when records 20,001, 40,001 and 60,001 arrive, one thread
// writes each of them then while the scan waits, and the last 5,000 entries
// are written as run 4 once the scan has ended. Each full run reaches the
// work file in one write.
constexpr std::int64_t overlapped_memory = 3840000;

const testing::SampleJob& sample_job() {
  static const testing::SampleJob job = testing::make_sample_job({65000, 60});
  return job;
}

JobOptions large_options(std::int64_t memory, std::optional<unsigned> threads) {
  JobOptions options;
  options.large = true;
  options.memory = memory;
  options.threads = threads;
  return options;
}

TEST(OverlappedRuns, EveryThreadCountAndMemoryFigureWritesTheSameIndex) {
  // In memory; two runs in memory; memory for 24,576 entries, two thirds of
  // which are the least of two runs (16,384 entries, 1 MiB), and for one
  // entry less, which makes runs of 24,575; and runs too small to be worth a
  // hand-over. The runs, and so the work file, are the same at every thread
  // count.
  struct Case {
    std::int64_t memory;
    const char* runs;
  };
  const std::vector<Case> cases = {
      {std::int64_t{512} << 20, "0 runs written, index written from memory"},
      {overlapped_memory, "4 runs written, merged in 1 pass"},
      {std::int64_t{24576} * 128, "4 runs written, merged in 1 pass"},
      {std::int64_t{24575} * 128, "3 runs written, merged in 1 pass"},
      {std::int64_t{1} << 20, "8 runs written, merged in 1 pass"}};
  const testing::SampleJob& job = sample_job();
  for (const Case& c : cases) {
    std::optional<Bytes> first_work_file;
    for (const testing::ThreadCount& threads : testing::thread_counts()) {
      SCOPED_TRACE(std::string(threads.name) + " at " + std::to_string(c.memory));
      TempDir dir;
      testing::write_sample_job(job, dir.path());
      JobOptions options = large_options(c.memory, threads.threads);
      options.verbose = true;
      const testing::JobRun run = testing::run_job_in(dir.path(), options);
      ASSERT_EQ(run.exit_status, 0) << run.standard_error;
      EXPECT_TRUE(testing::read_file(dir / "IDX.TXT") == job.index);
      const std::string runs = c.runs;
      const Bytes work_file = testing::read_file(dir / "$$$.TMP");
      if (!first_work_file) first_work_file = work_file;
      EXPECT_TRUE(work_file == *first_work_file);
      EXPECT_NE(run.standard_error.find("; " + runs + "; "), std::string::npos)
          << run.standard_error;
      // The plan counts the runs of the same length.
      std::vector<std::string> arguments = {"--plan", "--large",
                                            "--memory=" + std::to_string(c.memory)};
      arguments.insert(arguments.end(), threads.arguments.begin(), threads.arguments.end());
      const testing::ProgramResult plan = testing::run_program(arguments, dir.path());
      ASSERT_EQ(plan.exit_status, 0) << plan.standard_error;
      EXPECT_NE(plan.standard_output.find("runs at most: " + runs.substr(0, runs.find(' ')) + "\n"),
                std::string::npos)
          << plan.standard_output;
    }
  }
}

TEST(OverlappedRuns, AFailedRunWriteIsMetWhereTheNextRunIsHandedOver) {
  using C = SystemCall;
  struct Case {
    const char* name;
    FaultySystemCalls::Fault fault;
    std::optional<unsigned> threads;
    const char* screen_message;
  };
  const std::vector<Case> cases = {
      // Run 1 fails while run 2 fills: met when run 2 is handed over.
      {"run 1 on a full disk",
       {C::write, "$$$.TMP", 1, ENOSPC},
       3u,
       "Disk full at address 0003:9C41"},
      {"run 1 write error",
       {C::write, "$$$.TMP", 1, EIO},
       2u,
       "Device I/O Error at address 0003:9C41"},
      {"run 2 on a full disk",
       {C::write, "$$$.TMP", 2, ENOSPC},
       2u,
       "Disk full at address 0003:EA61"},
      // Run 3 is the last handed over: its failure is met as the index is
      // written, before run 4 is.
      {"run 3 on a full disk",
       {C::write, "$$$.TMP", 3, ENOSPC},
       3u,
       "Disk full at address 0004:0000"},
      // One thread writes each run while the scan waits, when the record
      // after it arrives: run 1 at record 20,001, run 2 at 40,001.
      {"one thread, run 1 on a full disk",
       {C::write, "$$$.TMP", 1, ENOSPC},
       1u,
       "Disk full at address 0003:4E21"},
      {"one thread, run 2 on a full disk",
       {C::write, "$$$.TMP", 2, ENOSPC},
       1u,
       "Disk full at address 0003:9C41"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::SampleJob& job = sample_job();
    TempDir dir;
    testing::write_sample_job(job, dir.path());
    testing::write_file(dir / "IDX.TXT", earlier_index);

    FaultySystemCalls calls;
    calls.add(c.fault);
    JobOptions options = large_options(overlapped_memory, c.threads);
    options.system_calls = &calls;
    const testing::JobRun run = testing::run_job_in(dir.path(), options);

    ASSERT_EQ(calls.faults_met(), 1) << "the fault was never met";
    testing::expect_failure_report(run, c.screen_message);
    EXPECT_NE(run.standard_error.find("$$$.TMP"), std::string::npos) << run.standard_error;
    EXPECT_EQ(testing::read_file(dir / "IDX.TXT"), earlier_index);
    EXPECT_EQ(testing::read_file(dir / "DATA.DAT"), job.data);
    EXPECT_EQ(testing::file_names(dir.path()),
              (std::set<std::string>{"TRAVU.DAT", "DATA.DAT", "IDX.TXT", "$$$.TMP"}));
  }
}

TEST(OverlappedRuns, ASignalWhileARunIsWrittenAlongsideEndsTheJob) {
  if (!testing::forked_jobs_see_signals) GTEST_SKIP() << "signals do not reach a forked job here";
  // The spill thread stands at the write of run 1 (or of run 2) while the
  // scan goes on: the scan stops at its next safe point, or at the hand-over,
  // where it meets the write's own stop; either way the job ends once the
  // spill thread has, with the earlier index kept.
  for (const int nth : {1, 2}) {
    SCOPED_TRACE("at the write of run " + std::to_string(nth));
    const testing::SampleJob& job = sample_job();
    TempDir dir;
    testing::write_sample_job(job, dir.path());
    testing::write_file(dir / "IDX.TXT", earlier_index);

    testing::ChildJob child(dir.path(), {SystemCall::write, "$$$.TMP", nth},
                            large_options(overlapped_memory, 3u));
    ASSERT_TRUE(child.wait_for_pause());
    ASSERT_EQ(::kill(child.pid(), SIGINT), 0);
    EXPECT_EQ(child.wait(), 128 + SIGINT);
    const std::string prefix =
        "vuvudava: interrupted by signal 2 (" + std::string(::strsignal(SIGINT)) + ") while ";
    EXPECT_TRUE(
        std::regex_match(child.standard_error(),
                         std::regex(std::regex_replace(prefix, std::regex(R"([()])"), R"(\$&)") +
                                    "sorting record [0-9]+; the index file was left as it was\n")))
        << child.standard_error();
    EXPECT_EQ(testing::read_file(dir / "IDX.TXT"), earlier_index);
    EXPECT_EQ(testing::file_names(dir.path()),
              (std::set<std::string>{"TRAVU.DAT", "DATA.DAT", "IDX.TXT", "$$$.TMP"}));
  }
}

}  // namespace
}  // namespace vuvudava
