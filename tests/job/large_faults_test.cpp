// Large jobs (--large) with one system call made to fail, or interrupted at a
// known step: the failures, locations, diagnostics, exit statuses and files
// left are those of the default mode.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/child_job.h"
#include "support/faulty_system_calls.h"
#include "support/job_run.h"
#include "support/sample_job.h"
#include "support/temp_dir.h"

namespace vuvudava {
namespace {

using testing::banner_row;

using testing::Bytes;
using testing::FaultySystemCalls;
using testing::TempDir;

const Bytes earlier_index = testing::to_bytes("000002\r\n000001\r\n\x1A");

// 30,000 records with 40-byte keys: 44-byte entries under --large.
const testing::SampleJob& sample_job() {
  static const testing::SampleJob job = testing::make_sample_job({30000, 40});
  return job;
}

JobOptions large_options(std::int64_t memory) {
  JobOptions options;
  options.large = true;
  options.memory = memory;
  return options;
}

struct FaultCase {
  const char* name;
  std::int64_t memory;
  FaultySystemCalls::Fault fault;
  const char* screen_message;  // the failure report, location included
  const char* names;           // what the standard-error line must name
};

TEST(LargeFaults, EveryRefusedCallEndsTheJobWithItsMessageAndKeepsTheFiles) {
  using C = SystemCall;
  // At 1 MiB a run holds 11,915 entries (524,260 bytes): three runs, which
  // reach the file as the merge begins; the merge reads runs 1 and 2 through
  // blocks of 7,943 entries. At 1,056,000 bytes a run holds 12,000 entries
  // (528,000 bytes), and the second spill, when record 24,001 arrives, finds
  // the 1 MiB output buffer full. At 512 MiB nothing spills.
  constexpr std::int64_t spilling = 1 << 20;
  constexpr std::int64_t spills_in_the_scan = 1056000;
  constexpr std::int64_t in_memory = std::int64_t{512} << 20;
  const std::vector<FaultCase> cases = {
      {"first input read",
       in_memory,
       {C::read, "DATA.DAT", 1, EIO},
       "Disk Media Error at address 0003:0001",
       "DATA.DAT"},
      {"second input block",
       in_memory,
       {C::read, "DATA.DAT", 2, EIO},
       "Disk Media Error at address 0003:5556",
       "DATA.DAT"},
      {"spill on a full disk",
       spills_in_the_scan,
       {C::write, "$$$.TMP", 1, ENOSPC},
       "Disk full at address 0003:5DC1",
       "$$$.TMP"},
      {"spill write error",
       spills_in_the_scan,
       {C::write, "$$$.TMP", 1, EIO},
       "Device I/O Error at address 0003:5DC1",
       "$$$.TMP"},
      // The merge set-up: the last runs reach the file, which is opened again
      // for reading.
      {"last run on a full disk",
       spilling,
       {C::write, "$$$.TMP", 2, ENOSPC},
       "Disk full at address 0004:0000",
       "$$$.TMP"},
      {"merge file reopen, no descriptor",
       spilling,
       {C::open, "$$$.TMP", 2, EMFILE},
       "Too many files at address 0004:0000",
       "$$$.TMP"},
      {"merge file reopen refused",
       spilling,
       {C::open, "$$$.TMP", 2, EACCES},
       "Bad file number at address 0004:0000",
       "$$$.TMP"},
      // Merge reads: one block per run, the first of run 1 at slot 1, then run
      // 2's at slot 11,916.
      {"first merge read",
       spilling,
       {C::pread, "$$$.TMP", 1, EIO},
       "Disk Media Error at address 0004:0001",
       "$$$.TMP"},
      {"second merge read",
       spilling,
       {C::pread, "$$$.TMP", 2, EIO},
       "Disk Media Error at address 0004:2E8C",
       "$$$.TMP"},
      // At 128 KiB there are more runs than a pass merges at once: what a pass
      // has merged reaches the file at the latest when the next pass begins,
      // and the merge stands at the slot of the last read before it.
      {"a pass's runs on a full disk",
       std::int64_t{128} << 10,
       {C::write, "$$$.TMP", 4, ENOSPC},
       "Disk full at address 0004:74CC",
       "$$$.TMP"},
      // The work file opened for reading is closed after the merge, which
      // stands at the slot of its last piece's last read until then (a
      // failure to close a file read from is a media error).
      {"merge file closed after the merge",
       spilling,
       {C::close, "$$$.TMP", 1, EIO},
       "Disk Media Error at address 0004:73DA",
       "$$$.TMP"},
      // Index lines reach the host when the 1 MiB buffer fills or the file is
      // finished, which is part of replacing the index file, as is the final
      // close of the work file.
      {"index lines on a full disk", in_memory, testing::on_unnamed_file(C::write, 1, ENOSPC),
       "Disk full at address 0006:0000", "IDX.TXT"},
      {"merged index lines on a full disk", spilling, testing::on_unnamed_file(C::write, 1, EDQUOT),
       "Disk full at address 0006:0000", "IDX.TXT"},
      {"index swap refused",
       spilling,
       {C::renameat2, "IDX.TXT.new-*", 1, EACCES},
       "Disk Write Protect at address 0006:0000",
       "IDX.TXT"},
      {"merge file final close",
       spilling,
       {C::close, "$$$.TMP", 2, EIO},
       "Device I/O Error at address 0006:0000",
       "$$$.TMP"},
  };
  for (const FaultCase& c : cases) {
    for (const bool earlier : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (earlier ? ", with an earlier index file" : ""));
      const testing::SampleJob& job = sample_job();
      TempDir dir;
      testing::write_sample_job(job, dir.path());
      if (earlier) testing::write_file(dir / "IDX.TXT", earlier_index);

      FaultySystemCalls calls;
      calls.add(c.fault);
      JobOptions options = large_options(c.memory);
      options.system_calls = &calls;
      const testing::JobRun run = testing::run_job_in(dir.path(), options);

      ASSERT_EQ(calls.faults_met(), 1) << "the fault was never met";
      testing::expect_failure_report(run, c.screen_message);
      EXPECT_NE(run.standard_error.find(c.names), std::string::npos) << run.standard_error;

      EXPECT_EQ(testing::read_file(dir / "DATA.DAT"), job.data);
      std::set<std::string> allowed = {"TRAVU.DAT", "DATA.DAT", "$$$.TMP"};
      if (earlier) allowed.insert("IDX.TXT");
      EXPECT_EQ(testing::file_names(dir.path()), allowed);
      if (earlier) {
        EXPECT_EQ(testing::read_file(dir / "IDX.TXT"), earlier_index);
      }
    }
  }
}

TEST(LargeFaults, WithoutAFaultTheSameCallsSucceed) {
  for (const std::int64_t memory : {std::int64_t{1} << 20, std::int64_t{512} << 20}) {
    const testing::SampleJob& job = sample_job();
    TempDir dir;
    testing::write_sample_job(job, dir.path());
    FaultySystemCalls calls;
    JobOptions options = large_options(memory);
    options.system_calls = &calls;
    const testing::JobRun run = testing::run_job_in(dir.path(), options);
    EXPECT_EQ(run.exit_status, 0) << run.standard_error;
    EXPECT_EQ(testing::read_file(dir / "IDX.TXT"), job.index) << memory;
  }
}

TEST(LargeFaults, InterruptedJobEndsWith128PlusSignalAndKeepsTheEarlierIndex) {
  if (!testing::forked_jobs_see_signals) GTEST_SKIP() << "signals do not reach a forked job here";
  struct Case {
    const char* name;
    std::int64_t memory;
    FaultySystemCalls::Fault pause_at;
    int signal_number;
    const char* while_doing;
    // Threads of the job; unset: the default.
    std::optional<unsigned> threads = std::nullopt;
  };
  const std::vector<Case> cases = {
      // The first record is taken from the first block on its own; the records
      // after it are the next safe point. (With threads, the scan stops at the
      // block the next thread read meanwhile: ThreadFaults.)
      {"SIGTERM in the scan",
       std::int64_t{512} << 20,
       {SystemCall::read, "DATA.DAT", 1},
       SIGTERM,
       "sorting record 2",
       1u},
      // The second spill writes the output buffer; its end is the next safe point.
      {"SIGINT while a run is spilled",
       1056000,
       {SystemCall::write, "$$$.TMP", 1},
       SIGINT,
       "sorting record 24001"},
      // Paused at the read of run 2: the read of run 3 is the next safe point.
      {"SIGHUP in the merge",
       1 << 20,
       {SystemCall::pread, "$$$.TMP", 2},
       SIGHUP,
       "merging, slot 23831"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::SampleJob& job = sample_job();
    TempDir dir;
    testing::write_sample_job(job, dir.path());
    testing::write_file(dir / "IDX.TXT", earlier_index);

    JobOptions options = large_options(c.memory);
    options.threads = c.threads;
    testing::ChildJob child(dir.path(), c.pause_at, options);
    ASSERT_TRUE(child.wait_for_pause());
    ASSERT_EQ(::kill(child.pid(), c.signal_number), 0);
    EXPECT_EQ(child.wait(), 128 + c.signal_number);
    EXPECT_EQ(child.standard_error(), "vuvudava: interrupted by signal " +
                                          std::to_string(c.signal_number) + " (" +
                                          ::strsignal(c.signal_number) + ") while " +
                                          c.while_doing + "; the index file was left as it was\n");
    EXPECT_EQ(testing::read_file(dir / "IDX.TXT"), earlier_index);
    EXPECT_EQ(testing::file_names(dir.path()),
              (std::set<std::string>{"TRAVU.DAT", "DATA.DAT", "IDX.TXT", "$$$.TMP"}));
  }
}

}  // namespace
}  // namespace vuvudava
