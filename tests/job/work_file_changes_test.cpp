// The temporary merge file changed under a running job, between the spill and
// the merge or during the merge: the job fails with its report and keeps the
// earlier index; it never merges another file, or zeros for lost bytes, into
// an index and exit 0.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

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

}  // namespace
}  // namespace vuvudava
