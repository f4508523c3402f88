// The work file changed under a running job, between the spill and
// the merge or during the merge: the job fails with its report and keeps the
// earlier index; it never merges another file, or zeros for lost bytes, into
// an index and exit 0.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/changed_read_calls.h"
#include "support/faulty_system_calls.h"
#include "support/job_run.h"
#include "support/sample_job.h"
#include "support/temp_dir.h"
#include "support/thread_counts.h"

namespace vuvudava {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::FaultySystemCalls;
using testing::TempDir;

const Bytes earlier_index = testing::to_bytes("000002\r\n000001\r\n\x1A");

// 3,000 records of 8-byte keys: 4 runs at the default memory.
const testing::SampleJob& sample_job() {
  static const testing::SampleJob job = testing::make_sample_job({3000, 8});
  return job;
}

// The work file of another job of the same size, left in a directory of its
// own.
const Bytes& other_job_work_file() {
  static const Bytes bytes = [] {
    testing::SampleShape shape{3000, 8};
    shape.seed = 2;
    TempDir dir;
    testing::write_sample_job(testing::make_sample_job(shape), dir.path());
    const testing::JobRun run = testing::run_job_in(dir.path());
    EXPECT_EQ(run.exit_status, 0) << run.standard_error;
    return testing::read_file(dir / "$$$.TMP");
  }();
  return bytes;
}

// The ways of running the job that read the work file back.
struct JobMode {
  const char* name;
  std::function<void(JobOptions&)> set;
};

const std::vector<JobMode>& job_modes() {
  static const std::vector<JobMode> modes = {
      {"buffered merge", [](JobOptions&) {}},
      // Capacity 30: 101 runs, too many for blocks.
      {"direct merge", [](JobOptions& options) { options.memory = 4300; }},
      // 2,048 entries of 12 bytes at a time: two runs.
      {"large, runs merged",
       [](JobOptions& options) {
         options.large = true;
         options.memory = 48 * 1024;
       }},
  };
  return modes;
}

struct ChangeCase {
  const char* name;
  // Where the change is made: before this call reaches the host.
  SystemCall call;
  int nth;
  std::function<void(const fs::path& work_file, const fs::path& other)> change;
  const char* screen_message;  // the start of the failure report
  const char* why;             // what the standard-error line must say
};

void cut_to(const fs::path& path, std::uintmax_t bytes) {
  fs::resize_file(path, bytes);
}

// Bytes at offset of the file, changed by change.
void change_bytes(const fs::path& path, std::size_t offset, std::size_t count,
                  const std::function<void(std::uint8_t&)>& change) {
  Bytes bytes = testing::read_file(path);
  ASSERT_LE(offset + count, bytes.size());
  for (std::size_t i = offset; i < offset + count; ++i) change(bytes[i]);
  testing::write_file(path, bytes);
}

void put_other_file(const fs::path& other) {
  testing::write_file(other, other_job_work_file());
}

const std::vector<ChangeCase>& change_cases() {
  // The reopen is the second open of the work file, the first merge read its
  // first pread.
  static const std::vector<ChangeCase> cases = {
      {"removed between the spill and the merge", SystemCall::open, 2,
       [](const fs::path& work, const fs::path&) { fs::remove(work); },
       "File not found at address 0004:0000", "No such file or directory"},
      {"cut to half between the spill and the merge", SystemCall::open, 2,
       [](const fs::path& work, const fs::path&) { cut_to(work, fs::file_size(work) / 2); },
       "Disk Media Error at address 0004:0000", "bytes written to it"},
      {"cut short of its end mark between the spill and the merge", SystemCall::open, 2,
       [](const fs::path& work, const fs::path&) { cut_to(work, fs::file_size(work) - 1); },
       "Disk Media Error at address 0004:0000", "bytes written to it"},
      {"replaced by another job's work file", SystemCall::open, 2,
       [](const fs::path& work, const fs::path& other) {
         put_other_file(other);
         fs::rename(other, work);
       },
       "Bad file number at address 0004:0000",
       "another file has taken its name since it was written"},
      {"swapped for a symbolic link to another job's work file", SystemCall::open, 2,
       [](const fs::path& work, const fs::path& other) {
         put_other_file(other);
         fs::remove(work);
         fs::create_symlink(other, work);
       },
       "Bad file number at address 0004:0000",
       "a symbolic link has taken its name since it was written"},
      {"swapped for a hard link to another job's work file", SystemCall::open, 2,
       [](const fs::path& work, const fs::path& other) {
         put_other_file(other);
         fs::remove(work);
         fs::create_hard_link(other, work);
       },
       "Bad file number at address 0004:0000",
       "another file has taken its name since it was written"},
      {"replaced by a FIFO", SystemCall::open, 2,
       [](const fs::path& work, const fs::path&) {
         fs::remove(work);
         ASSERT_EQ(::mkfifo(work.c_str(), 0600), 0);
       },
       "Bad file number at address 0004:0000", "a FIFO, not a regular file"},
      {"cut to half during the merge", SystemCall::pread, 1,
       [](const fs::path& work, const fs::path&) { cut_to(work, fs::file_size(work) / 2); },
       "Disk Media Error at address 0004:", "the file ends before the"},
      {"emptied during the merge", SystemCall::pread, 1,
       [](const fs::path& work, const fs::path&) { cut_to(work, 0); },
       "Disk Media Error at address 0004:0001", "found 0: the file ends before the"},
      // As long as written, but other bytes.
      {"zeroed in the middle between the spill and the merge", SystemCall::open, 2,
       [](const fs::path& work, const fs::path&) {
         change_bytes(work, fs::file_size(work) / 2, 100, [](std::uint8_t& byte) { byte = 0; });
       },
       "Disk Media Error at address 0004:", "are not those written to it"},
      {"one byte changed between the spill and the merge", SystemCall::open, 2,
       [](const fs::path& work, const fs::path&) {
         change_bytes(work, fs::file_size(work) / 3, 1, [](std::uint8_t& byte) { byte ^= 0x20; });
       },
       "Disk Media Error at address 0004:", "are not those written to it"},
      {"changed after it was opened again, before the merge read it", SystemCall::pread, 1,
       [](const fs::path& work, const fs::path&) {
         // A byte of every entry, whichever the first read reads.
         const std::size_t bytes = static_cast<std::size_t>(fs::file_size(work)) / 2 * 2;
         Bytes all = testing::read_file(work);
         for (std::size_t i = 0; i < bytes; i += 2) all[i] ^= 0x01;
         testing::write_file(work, all);
       },
       "Disk Media Error at address 0004:", "are not those written to it"},
  };
  return cases;
}

TEST(WorkFileChanges, JobFailsAndKeepsTheEarlierIndex) {
  for (const JobMode& mode : job_modes()) {
    for (const ChangeCase& c : change_cases()) {
      SCOPED_TRACE(std::string(mode.name) + ", work file " + c.name);
      const testing::SampleJob& job = sample_job();
      TempDir dir;
      testing::write_sample_job(job, dir.path());
      testing::write_file(dir / "IDX.TXT", earlier_index);
      const fs::path work_file = dir / "$$$.TMP";
      const fs::path other = dir / "OTHER.TMP";

      FaultySystemCalls calls;
      calls.add({c.call, "$$$.TMP", c.nth, 0, [&] { c.change(work_file, other); }});
      JobOptions options;
      mode.set(options);
      options.system_calls = &calls;
      const testing::JobRun run = testing::run_job_in(dir.path(), options);

      ASSERT_EQ(calls.faults_met(), 1) << "the change was never made";
      EXPECT_EQ(run.exit_status, 1);
      const std::vector<std::string> rows = testing::text_rows(run.screen);
      const auto last = std::find_if(rows.rbegin(), rows.rend(),
                                     [](const std::string& row) { return !row.empty(); });
      ASSERT_NE(last, rows.rend());
      EXPECT_EQ(last->rfind(c.screen_message, 0), 0u) << *last;
      const std::string message(c.screen_message, std::string_view(c.screen_message).find(" at "));
      EXPECT_EQ(run.standard_error.rfind("vuvudava: " + message + ": ", 0), 0u)
          << run.standard_error;
      EXPECT_NE(run.standard_error.find(work_file.string()), std::string::npos)
          << run.standard_error;
      EXPECT_NE(run.standard_error.find(c.why), std::string::npos) << run.standard_error;
      EXPECT_EQ(std::count(run.standard_error.begin(), run.standard_error.end(), '\n'), 1);

      EXPECT_EQ(testing::read_file(dir / "IDX.TXT"), earlier_index);
      const std::set<std::string> allowed = {"TRAVU.DAT", "DATA.DAT", "IDX.TXT", "$$$.TMP",
                                             "OTHER.TMP"};
      for (const std::string& name : testing::file_names(dir.path())) {
        EXPECT_EQ(allowed.count(name), 1u) << "left behind: " << name;
      }
    }
  }
}

// The same jobs untouched: every mode reads its work file back whole.
TEST(WorkFileChanges, UntouchedWorkFileGivesTheWholeIndex) {
  for (const JobMode& mode : job_modes()) {
    SCOPED_TRACE(mode.name);
    TempDir dir;
    testing::write_sample_job(sample_job(), dir.path());
    JobOptions options;
    mode.set(options);
    const testing::JobRun run = testing::run_job_in(dir.path(), options);
    EXPECT_EQ(run.exit_status, 0) << run.standard_error;
    EXPECT_EQ(testing::read_file(dir / "IDX.TXT"), sample_job().index);
  }
}

// A read of the merge that gives one byte other than the file holds (a disk
// or cache that spoils it): the job fails on that read.
TEST(WorkFileChanges, AReadOfOtherBytesThanWrittenFailsTheJob) {
  for (const JobMode& mode : job_modes()) {
    SCOPED_TRACE(mode.name);
    TempDir dir;
    testing::write_sample_job(sample_job(), dir.path());
    testing::write_file(dir / "IDX.TXT", earlier_index);
    JobOptions options;
    mode.set(options);
    // A byte of the second slot of the second read; the direct merge's
    // windows hold every run here, and it reads them all at once.
    const std::size_t entry_length = options.large ? 12 : 10;
    const int nth = std::string_view(mode.name) == "direct merge" ? 1 : 2;
    testing::ChangedReadCalls calls("$$$.TMP", nth, entry_length + 3);
    options.system_calls = &calls;
    const testing::JobRun run = testing::run_job_in(dir.path(), options);

    ASSERT_TRUE(calls.changed_offset()) << "no read was changed";
    const auto changed = static_cast<std::uint64_t>(*calls.changed_offset());
    // The location names the failing read's first slot.
    const std::uint64_t first_slot = (changed - entry_length - 3) / entry_length + 1;
    char address[64];
    std::snprintf(address, sizeof address, "Disk Media Error at address 0004:%04X",
                  static_cast<unsigned>(first_slot));
    testing::expect_failure_report(run, address);
    const std::string prefix =
        "vuvudava: Disk Media Error: reading work file " + (dir / "$$$.TMP").string() + ": the ";
    EXPECT_EQ(run.standard_error.rfind(prefix, 0), 0u) << run.standard_error;
    EXPECT_TRUE(run.standard_error.ends_with(" are not those written to it\n"))
        << run.standard_error;
    if (!options.large) {
      // The slot that holds it.
      EXPECT_EQ(run.standard_error, prefix + "10 bytes at byte " + std::to_string(changed - 3) +
                                        " are not those written to it\n");
    }
    EXPECT_EQ(testing::read_file(dir / "IDX.TXT"), earlier_index);
  }
}

// The work file emptied while the runs are written, and the later ones
// written past the hole that leaves: the file has the length written, and
// the merge reads zeros where the first runs were. 32,000 records of 40-byte
// keys write more than one 1 MiB buffer.
void expect_emptied_work_file_fails(const testing::SampleJob& job, const JobMode& mode,
                                    std::optional<unsigned> threads,
                                    std::optional<testing::JobRun>& first) {
  TempDir dir;
  testing::write_sample_job(job, dir.path());
  testing::write_file(dir / "IDX.TXT", earlier_index);
  const fs::path work_file = dir / "$$$.TMP";
  FaultySystemCalls calls;
  calls.add({SystemCall::write, "$$$.TMP", 2, 0, [&] { cut_to(work_file, 0); }});
  JobOptions options;
  mode.set(options);
  options.threads = threads;
  options.system_calls = &calls;
  const testing::JobRun run = testing::run_job_in(dir.path(), options);

  ASSERT_EQ(calls.faults_met(), 1) << "the work file was never emptied";
  testing::expect_failure_report(run, "Disk Media Error at address 0004:0001");
  EXPECT_EQ(run.standard_error, "vuvudava: Disk Media Error: reading work file " +
                                    work_file.string() + ": the " +
                                    std::to_string(options.large ? 256 * 44 : 42) +
                                    " bytes at byte 0 are not those written to it\n");
  EXPECT_EQ(testing::read_file(dir / "IDX.TXT"), earlier_index);
  // Every thread count fails alike.
  if (!first) {
    first = run;
  } else {
    EXPECT_EQ(run.screen, first->screen);
  }
}

TEST(WorkFileChanges, EmptiedDuringTheSpillAndWrittenPastIsAMediaError) {
  static const testing::SampleJob job = testing::make_sample_job({32000, 40});
  const std::vector<JobMode> modes = {
      {"buffered merge", [](JobOptions&) {}},
      // Capacity 30: 1,067 runs.
      {"direct merge", [](JobOptions& options) { options.memory = 4000 + 30 * 42; }},
      // Runs of 2,978 entries of 44 bytes, merged four at a time in passes.
      {"large, merged in passes",
       [](JobOptions& options) {
         options.large = true;
         options.memory = 256 * 1024;
       }},
  };
  for (const JobMode& mode : modes) {
    std::optional<testing::JobRun> first;
    for (const testing::ThreadCount& count : testing::thread_counts()) {
      SCOPED_TRACE(std::string(mode.name) + ", " + count.name);
      expect_emptied_work_file_fails(job, mode, count.threads, first);
    }
  }
}

}  // namespace
}  // namespace vuvudava
