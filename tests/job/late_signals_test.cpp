// Signals at the edges of a job, raised in a forked child at a chosen system
// call (the job on one thread, so that the call is made on the thread that
// takes the signal): once the new files are in place no signal changes how the
// job ends, also after the job's handlers are gone; and a second signal, which
// ends the job at once, leaves no lock file behind wherever it comes.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <functional>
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

namespace fs = std::filesystem;
using testing::Bytes;
using testing::FaultySystemCalls;
using testing::TempDir;

const Bytes earlier_index = testing::to_bytes("000002\r\n000001\r\n\x1A");
const Bytes earlier_sorted = testing::to_bytes("the earlier sorted records");

const testing::SampleJob& sample_job() {
  static const testing::SampleJob job = testing::make_sample_job({3000, 8});
  return job;
}

// The sorted file the sample job writes.
const Bytes& sample_sorted() {
  static const Bytes sorted = [] {
    TempDir dir;
    testing::write_sample_job(sample_job(), dir.path());
    JobOptions options;
    options.sorted_file = "SORTED.DAT";
    EXPECT_EQ(testing::run_job_in(dir.path(), options).exit_status, 0);
    return testing::read_file(dir / "SORTED.DAT");
  }();
  return sorted;
}

void write_job(const TempDir& dir) {
  testing::write_sample_job(sample_job(), dir.path());
  testing::write_file(dir / "IDX.TXT", earlier_index);
  testing::write_file(dir / "SORTED.DAT", earlier_sorted);
}

JobOptions one_thread(bool sorted) {
  JobOptions options;
  options.threads = 1;
  if (sorted) options.sorted_file = "SORTED.DAT";
  return options;
}

// A fault that raises the signals, one after another, at its call.
FaultySystemCalls::Fault raising(FaultySystemCalls::Fault at, std::vector<int> signals) {
  at.action = [signals] {
    for (const int signal_number : signals) ::raise(signal_number);
  };
  return at;
}

std::set<std::string> lock_files_in(const fs::path& directory) {
  std::set<std::string> locks;
  for (const std::string& name : testing::file_names(directory)) {
    if (name.ends_with(".lock")) locks.insert(name);
  }
  return locks;
}

std::set<std::string> job_files(bool sorted) {
  std::set<std::string> names = {"TRAVU.DAT", "DATA.DAT", "IDX.TXT", "$$$.TMP"};
  if (sorted) names.insert("SORTED.DAT");
  return names;
}

struct LateSignal {
  const char* name;
  FaultySystemCalls::Fault at;
  bool sorted;
  std::vector<int> signals;
};

TEST(LateSignals, OnceTheFilesAreInPlaceASignalLeavesTheJobsSuccess) {
  if (!testing::forked_jobs_see_signals) GTEST_SKIP() << "signals do not reach a forked job here";
  const std::vector<LateSignal> cases = {
      {"removing the earlier index", {SystemCall::unlink, "IDX.TXT.new-*", 1}, false, {SIGTERM}},
      {"removing the earlier index, twice",
       {SystemCall::unlink, "IDX.TXT.new-*", 1},
       false,
       {SIGTERM, SIGINT}},
      {"removing the index's lock file", {SystemCall::unlink, "IDX.TXT.lock", 1}, false, {SIGHUP}},
      {"removing the earlier sorted file, twice",
       {SystemCall::unlink, "SORTED.DAT.new-*", 1},
       true,
       {SIGINT, SIGINT}},
      {"removing the record of the swaps, twice",
       {SystemCall::unlink, "IDX.TXT.swap", 1},
       true,
       {SIGTERM, SIGHUP}},
      {"removing the sorted file's lock file, twice",
       {SystemCall::unlink, "SORTED.DAT.lock", 1},
       true,
       {SIGINT, SIGTERM}},
  };
  for (const LateSignal& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_job(dir);
    const testing::ChildRun run =
        testing::run_job_in_child(dir.path(), {raising(c.at, c.signals)}, one_thread(c.sorted));
    EXPECT_EQ(run.exit_status, 0) << run.standard_error;
    EXPECT_EQ(run.standard_error, "");
    EXPECT_EQ(testing::read_file(dir / "IDX.TXT"), sample_job().index);
    EXPECT_EQ(testing::read_file(dir / "SORTED.DAT"), c.sorted ? sample_sorted() : earlier_sorted);
    EXPECT_EQ(testing::file_names(dir.path()), job_files(true));
  }
}

TEST(LateSignals, ASignalAfterTheJobsHandlersAreGoneLeavesItsStatusToAProgramThatHoldsThemBack) {
  if (!testing::forked_jobs_see_signals) GTEST_SKIP() << "signals do not reach a forked job here";
  struct Case {
    const char* name;
    bool fails;  // the job fails (its index cannot be read back as a sorted file's)
    bool held;   // the signals are held back before the job, as the program does
    int status;
  };
  const std::vector<Case> cases = {
      {"a job that succeeded", false, true, 0},
      {"a job that failed", true, true, 1},
      // Without that, the earlier handling ends the process.
      {"a job that succeeded, signals not held back", false, false, 128 + SIGTERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_job(dir);
    std::vector<FaultySystemCalls::Fault> faults;
    if (c.fails) faults.push_back({SystemCall::fsync, "", 1, EIO});
    const testing::ChildRun run = testing::run_job_in_child(
        dir.path(), faults, one_thread(true),
        [] {
          ::raise(SIGTERM);
          ::raise(SIGINT);
        },
        c.held);
    EXPECT_EQ(run.exit_status, c.status) << run.standard_error;
    EXPECT_EQ(testing::read_file(dir / "IDX.TXT"), c.fails ? earlier_index : sample_job().index);
    EXPECT_EQ(testing::file_names(dir.path()), job_files(true));
  }
}

TEST(LateSignals, ASecondSignalLeavesNoLockFileWhereverItComes) {
  if (!testing::forked_jobs_see_signals) GTEST_SKIP() << "signals do not reach a forked job here";
  struct Case {
    const char* name;
    std::vector<FaultySystemCalls::Fault> faults;
    int second = SIGINT;  // the signal that ends the job
  };
  const std::vector<Case> cases = {
      {"in the scan", {raising({SystemCall::read, "DATA.DAT", 1}, {SIGTERM, SIGINT})}},
      {"in the merge", {raising({SystemCall::pread, "$$$.TMP", 1}, {SIGHUP, SIGINT})}},
      // Held back until the lock is taken and known, then taken in the order
      // of their numbers: the lock file goes with the others.
      {"while the index's lock file is made",
       {raising({SystemCall::fstat, "IDX.TXT.lock", 1}, {SIGTERM, SIGINT})},
       SIGTERM},
      {"while the sorted file's lock file is made",
       {raising({SystemCall::fstat, "SORTED.DAT.lock", 1}, {SIGTERM, SIGINT})},
       SIGTERM},
      {"at the index's swap",
       {raising({SystemCall::renameat2, "IDX.TXT.new-*", 1}, {SIGINT, SIGINT})}},
      {"between the two swaps",
       {raising({SystemCall::renameat2, "SORTED.DAT.new-*", 1}, {SIGTERM, SIGINT})}},
      // The first one stops the job at the flush after the swaps; the second
      // comes while the earlier files are put back.
      {"while the files are given up",
       {raising({SystemCall::renameat2, "SORTED.DAT.new-*", 1}, {SIGTERM}),
        raising({SystemCall::renameat2, "SORTED.DAT.new-*", 2}, {SIGINT})}},
      {"while the new files are removed",
       {raising({SystemCall::renameat2, "SORTED.DAT.new-*", 1}, {SIGTERM}),
        raising({SystemCall::unlink, "SORTED.DAT.new-*", 1}, {SIGINT})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_job(dir);
    const testing::ChildRun run = testing::run_job_in_child(dir.path(), c.faults, one_thread(true));
    EXPECT_EQ(run.exit_status, 128 + c.second) << run.standard_error;
    EXPECT_EQ(lock_files_in(dir.path()), std::set<std::string>{});

    // What else it left is what a kill leaves: the next job takes it up.
    const testing::JobRun next = testing::run_job_in(dir.path(), one_thread(true));
    EXPECT_EQ(next.exit_status, 0) << next.standard_error;
    EXPECT_EQ(testing::read_file(dir / "IDX.TXT"), sample_job().index);
    EXPECT_EQ(testing::read_file(dir / "SORTED.DAT"), sample_sorted());
    EXPECT_EQ(testing::file_names(dir.path()), job_files(true));
  }
}

}  // namespace
}  // namespace vuvudava
