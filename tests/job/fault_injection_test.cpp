// Whole jobs run in this process with one system call made to fail: every
// failure the host can give, in every phase, ends the job with its message and
// leaves the job's files as they were.

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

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

// The jobs the faults are put into.
enum class JobSize {
  in_memory,  // 100 records: the index is written from memory
  spilling,   // 3,000 records: four runs, merged
  large,      // 30,000 records of 40-byte keys: the runs outgrow the output buffer
};

testing::SampleShape shape_of(JobSize size) {
  switch (size) {
    case JobSize::in_memory:
      return {100, 8};
    case JobSize::spilling:
      return {3000, 8};
    case JobSize::large:
      return {30000, 40};
  }
  return {};
}

const testing::SampleJob& sample_job(JobSize size) {
  static const testing::SampleJob in_memory =
      testing::make_sample_job(shape_of(JobSize::in_memory));
  static const testing::SampleJob spilling = testing::make_sample_job(shape_of(JobSize::spilling));
  static const testing::SampleJob large = testing::make_sample_job(shape_of(JobSize::large));
  switch (size) {
    case JobSize::in_memory:
      return in_memory;
    case JobSize::spilling:
      return spilling;
    case JobSize::large:
      return large;
  }
  return in_memory;
}

const Bytes earlier_index = testing::to_bytes("000002\r\n000001\r\n\x1A");

// What stands under the work file's name before the job.
enum class WorkFileBefore {
  nothing,
  earlier_file,  // an earlier job's work file, readable by all
  dangling_link,
};

struct FaultCase {
  const char* name;
  JobSize job;
  // Each is met once; more than one where a first refusal leads to another way.
  std::vector<FaultySystemCalls::Fault> faults;
  const char* screen_message;  // the failure report, location included
  const char* names;           // what the standard-error line must name
  WorkFileBefore work_file_before = WorkFileBefore::nothing;
  bool needs_earlier_index = false;  // the call is made only when there is one
  // The host refused the lock itself: the lock file stays, since only the
  // holder of its lock may remove it; the next job takes it over.
  bool leaves_lock_file = false;
};

// Refuses the unnamed staged file, as a file system without them does, so
// that the index is staged under a temporary name.
const FaultySystemCalls::Fault no_unnamed_files =
    testing::on_unnamed_file(SystemCall::open, 0, EOPNOTSUPP);

void put_work_file_before(WorkFileBefore before, const std::filesystem::path& directory) {
  const std::filesystem::path path = directory / "$$$.TMP";
  switch (before) {
    case WorkFileBefore::nothing:
      return;
    case WorkFileBefore::earlier_file:
      testing::write_file(path, "an earlier job's keys");
      std::filesystem::permissions(
          path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                    std::filesystem::perms::group_read | std::filesystem::perms::others_read);
      return;
    case WorkFileBefore::dangling_link:
      std::filesystem::create_symlink("NOWHERE", path);
      return;
  }
}

const std::vector<FaultCase>& fault_cases() {
  using C = SystemCall;
  using testing::on_directory;
  using testing::on_unnamed_file;
  static const std::vector<FaultCase> cases = {
      // Control file.
      {"control file open refused",
       JobSize::in_memory,
       {{C::open, "TRAVU.DAT", 1, EACCES}},
       "Bad file number at address 0001:0000",
       "TRAVU.DAT"},
      {"control file open, no descriptor",
       JobSize::in_memory,
       {{C::open, "TRAVU.DAT", 1, EMFILE}},
       "Too many files at address 0001:0000",
       "TRAVU.DAT"},
      {"control file open, no memory",
       JobSize::in_memory,
       {{C::open, "TRAVU.DAT", 1, ENOMEM}},
       "Out of memory at address 0001:0000",
       "TRAVU.DAT"},
      {"control file read",
       JobSize::in_memory,
       {{C::read, "TRAVU.DAT", 1, EIO}},
       "Disk Media Error at address 0001:0001",
       "TRAVU.DAT"},
      // Work set-up: the input record file.
      {"input open, no descriptor",
       JobSize::in_memory,
       {{C::open, "DATA.DAT", 1, EMFILE}},
       "Too many files at address 0002:0001",
       "DATA.DAT"},
      {"input status",
       JobSize::in_memory,
       {{C::fstat, "DATA.DAT", 1, EIO}},
       "Disk Media Error at address 0002:0001",
       "DATA.DAT"},
      // Work set-up: the index file's lock file, the staged file and its mode.
      {"index lock file on a full disk",
       JobSize::in_memory,
       {{C::open, "IDX.TXT.lock", 1, EDQUOT}},
       "Disk full at address 0002:0004",
       "IDX.TXT.lock"},
      {"index lock refused",
       JobSize::in_memory,
       {{C::flock, "IDX.TXT.lock", 1, ENOMEM}},
       "Out of memory at address 0002:0004",
       "IDX.TXT",
       WorkFileBefore::nothing,
       false,
       true},
      {"index file on a write-protected disk",
       JobSize::in_memory,
       {on_unnamed_file(C::open, 1, EROFS)},
       "Disk Write Protect at address 0002:0004",
       "IDX.TXT"},
      {"index file on a full disk",
       JobSize::in_memory,
       {on_unnamed_file(C::open, 1, ENOSPC)},
       "Disk full at address 0002:0004",
       "IDX.TXT"},
      {"temporary index file on a full disk",
       JobSize::in_memory,
       {no_unnamed_files, {C::open, "IDX.TXT.new-*", 1, ENOSPC}},
       "Disk full at address 0002:0004",
       "IDX.TXT.new-"},
      {"earlier index's mode refused",
       JobSize::in_memory,
       {on_unnamed_file(C::fchmod, 1, EROFS)},
       "Disk Write Protect at address 0002:0004",
       "IDX.TXT",
       WorkFileBefore::nothing,
       true},
      // Work set-up: the work file.
      {"merge file refused",
       JobSize::in_memory,
       {{C::open, "$$$.TMP", 1, EACCES}},
       "Disk Write Protect at address 0002:0005",
       "$$$.TMP"},
      {"merge file, no descriptor",
       JobSize::in_memory,
       {{C::open, "$$$.TMP", 1, EMFILE}},
       "Too many files at address 0002:0005",
       "$$$.TMP"},
      // The first look only asks whether the name is a file already open.
      {"merge file looked at",
       JobSize::in_memory,
       {{C::lstat, "$$$.TMP", 2, EIO}},
       "Device I/O Error at address 0002:0005",
       "$$$.TMP"},
      {"merge file truncation",
       JobSize::in_memory,
       {{C::ftruncate, "$$$.TMP", 1, EIO}},
       "Device I/O Error at address 0002:0005",
       "$$$.TMP",
       WorkFileBefore::earlier_file},
      {"merge file narrowed to its owner",
       JobSize::in_memory,
       {{C::fchmod, "$$$.TMP", 1, EIO}},
       "Device I/O Error at address 0002:0005",
       "$$$.TMP",
       WorkFileBefore::earlier_file},
      {"link in the merge file's place cannot be removed",
       JobSize::in_memory,
       {{C::unlink, "$$$.TMP", 1, EACCES}},
       "Disk Write Protect at address 0002:0005",
       "$$$.TMP",
       WorkFileBefore::dangling_link},
      // Scan.
      {"first input read",
       JobSize::in_memory,
       {{C::read, "DATA.DAT", 1, EIO}},
       "Disk Media Error at address 0003:0001",
       "DATA.DAT"},
      {"second input block",
       JobSize::large,
       {{C::read, "DATA.DAT", 2, EIO}},
       "Disk Media Error at address 0003:5556",
       "DATA.DAT"},
      // Spill writes, while the scan goes on.
      {"spill on a full disk",
       JobSize::large,
       {{C::write, "$$$.TMP", 1, ENOSPC}},
       "Disk full at address 0003:618F",
       "$$$.TMP"},
      {"spill over the quota",
       JobSize::large,
       {{C::write, "$$$.TMP", 1, EDQUOT}},
       "Disk full at address 0003:618F",
       "$$$.TMP"},
      {"spill write error",
       JobSize::large,
       {{C::write, "$$$.TMP", 1, EIO}},
       "Device I/O Error at address 0003:618F",
       "$$$.TMP"},
      // Merge set-up: the last runs written, the file closed and opened again.
      {"last run on a full disk",
       JobSize::spilling,
       {{C::write, "$$$.TMP", 1, ENOSPC}},
       "Disk full at address 0004:0000",
       "$$$.TMP"},
      {"merge file close",
       JobSize::spilling,
       {{C::close, "$$$.TMP", 1, EIO}},
       "Device I/O Error at address 0004:0000",
       "$$$.TMP"},
      {"merge file reopen, no descriptor",
       JobSize::spilling,
       {{C::open, "$$$.TMP", 2, EMFILE}},
       "Too many files at address 0004:0000",
       "$$$.TMP"},
      {"merge file reopen refused",
       JobSize::spilling,
       {{C::open, "$$$.TMP", 2, EACCES}},
       "Bad file number at address 0004:0000",
       "$$$.TMP"},
      // Merge reads.
      {"first merge read",
       JobSize::spilling,
       {{C::pread, "$$$.TMP", 1, EIO}},
       "Disk Media Error at address 0004:0001",
       "$$$.TMP"},
      {"later merge read",
       JobSize::spilling,
       {{C::pread, "$$$.TMP", 6, EIO}},
       "Disk Media Error at address 0004:08C8",
       "$$$.TMP"},
      // The end: the files closed, the index's last block written and flushed
      // to the disk, named, swapped with the earlier index and the directory
      // flushed. The lines of these jobs reach the host with the last block.
      {"merge file final close",
       JobSize::in_memory,
       {{C::close, "$$$.TMP", 1, EIO}},
       "Device I/O Error at address 0006:0000",
       "$$$.TMP"},
      {"index lines on a full disk",
       JobSize::in_memory,
       {on_unnamed_file(C::write, 1, ENOSPC)},
       "Disk full at address 0006:0000",
       "IDX.TXT"},
      {"merged index lines on a full disk",
       JobSize::spilling,
       {on_unnamed_file(C::write, 1, EDQUOT)},
       "Disk full at address 0006:0000",
       "IDX.TXT"},
      {"index write error",
       JobSize::in_memory,
       {on_unnamed_file(C::write, 1, EIO)},
       "Device I/O Error at address 0006:0000",
       "IDX.TXT"},
      {"index flush error",
       JobSize::in_memory,
       {on_unnamed_file(C::fsync, 1, EIO)},
       "Disk Media Error at address 0006:0000",
       "IDX.TXT"},
      {"index flush on a full disk",
       JobSize::spilling,
       {on_unnamed_file(C::fsync, 1, ENOSPC)},
       "Disk full at address 0006:0000",
       "IDX.TXT"},
      {"index flush over the quota",
       JobSize::in_memory,
       {on_unnamed_file(C::fsync, 1, EDQUOT)},
       "Disk full at address 0006:0000",
       "IDX.TXT"},
      {"temporary index file flush error",
       JobSize::in_memory,
       {no_unnamed_files, {C::fsync, "IDX.TXT.new-*", 1, EIO}},
       "Disk Media Error at address 0006:0000",
       "IDX.TXT.new-"},
      {"index file naming on a full disk",
       JobSize::in_memory,
       {{C::linkat, "IDX.TXT.new-*", 1, ENOSPC}},
       "Disk full at address 0006:0000",
       "IDX.TXT.new-"},
      {"index file close",
       JobSize::in_memory,
       {on_unnamed_file(C::close, 1, EIO)},
       "Device I/O Error at address 0006:0000",
       "IDX.TXT"},
      {"index swap on a write-protected disk",
       JobSize::in_memory,
       {{C::renameat2, "IDX.TXT.new-*", 1, EROFS}},
       "Disk Write Protect at address 0006:0000",
       "IDX.TXT"},
      {"index swap refused",
       JobSize::spilling,
       {{C::renameat2, "IDX.TXT.new-*", 1, EACCES}},
       "Disk Write Protect at address 0006:0000",
       "IDX.TXT"},
      {"index swap on a full disk",
       JobSize::in_memory,
       {{C::renameat2, "IDX.TXT.new-*", 1, ENOSPC}},
       "Disk full at address 0006:0000",
       "IDX.TXT"},
      {"no swap, rename on a full disk",
       JobSize::in_memory,
       {{C::renameat2, "IDX.TXT.new-*", 1, EINVAL}, {C::rename, "IDX.TXT.new-*", 1, ENOSPC}},
       "Disk full at address 0006:0000",
       "IDX.TXT"},
      // After the swap: the earlier index is put back.
      {"directory flush error",
       JobSize::in_memory,
       {on_directory(C::fsync, 1, EIO)},
       "Disk Media Error at address 0006:0000",
       "directory of the index file"},
      {"directory flush on a full disk",
       JobSize::spilling,
       {on_directory(C::fsync, 1, ENOSPC)},
       "Disk full at address 0006:0000",
       "directory of the index file"},
      {"directory not to be opened",
       JobSize::in_memory,
       {on_directory(C::open, 1, EACCES)},
       "Bad file number at address 0006:0000",
       "directory of the index file"},
  };
  return cases;
}

// The files a failed job may leave in its directory.
std::set<std::string> allowed_files(bool earlier_index_existed) {
  std::set<std::string> allowed = {"TRAVU.DAT", "DATA.DAT", "$$$.TMP"};
  if (earlier_index_existed) allowed.insert("IDX.TXT");
  return allowed;
}

TEST(FaultInjection, EveryRefusedCallEndsTheJobWithItsMessageAndKeepsTheFiles) {
  for (const FaultCase& c : fault_cases()) {
    for (const bool earlier : {false, true}) {
      if (c.needs_earlier_index && !earlier) continue;
      std::string trace = std::string(c.name) + (earlier ? ", with an earlier index file" : "");
      for (const FaultySystemCalls::Fault& fault : c.faults) {
        trace += std::string(": ") + std::string(testing::call_name(fault.call)) + " " +
                 fault.file_name + " #" + std::to_string(fault.nth);
      }
      SCOPED_TRACE(trace);
      const testing::SampleJob& job = sample_job(c.job);
      TempDir dir;
      testing::write_sample_job(job, dir.path());
      if (earlier) testing::write_file(dir / "IDX.TXT", earlier_index);
      put_work_file_before(c.work_file_before, dir.path());

      FaultySystemCalls calls;
      for (const FaultySystemCalls::Fault& fault : c.faults) calls.add(fault);
      JobOptions options;
      options.system_calls = &calls;
      const testing::JobRun run = testing::run_job_in(dir.path(), options);

      ASSERT_EQ(calls.faults_met(), static_cast<int>(c.faults.size())) << "a fault was never met";
      testing::expect_failure_report(run, c.screen_message);
      EXPECT_NE(run.standard_error.find(c.names), std::string::npos) << run.standard_error;

      EXPECT_EQ(testing::read_file(dir / "TRAVU.DAT"), testing::to_bytes(job.control));
      EXPECT_EQ(testing::read_file(dir / "DATA.DAT"), job.data);
      const std::set<std::string> left = testing::file_names(dir.path());
      std::set<std::string> allowed = allowed_files(earlier);
      if (c.leaves_lock_file) allowed.insert("IDX.TXT.lock");
      for (const std::string& name : left) {
        EXPECT_TRUE(allowed.count(name) == 1) << "left behind: " << name;
      }
      if (earlier) {
        ASSERT_TRUE(left.count("IDX.TXT") == 1) << "the earlier index file is gone";
        EXPECT_EQ(testing::read_file(dir / "IDX.TXT"), earlier_index);
      }
    }
  }
}

// Without a fault the job goes through the same calls and succeeds, and it
// opens the control file and the input record file for reading only.
TEST(FaultInjection, InputFilesAreOnlyEverOpenedForReading) {
  for (const JobSize size : {JobSize::in_memory, JobSize::spilling}) {
    const testing::SampleJob& job = sample_job(size);
    TempDir dir;
    testing::write_sample_job(job, dir.path());
    testing::write_file(dir / "IDX.TXT", earlier_index);
    FaultySystemCalls calls;
    JobOptions options;
    options.system_calls = &calls;
    const testing::JobRun run = testing::run_job_in(dir.path(), options);

    EXPECT_EQ(run.exit_status, 0) << run.standard_error;
    EXPECT_EQ(run.standard_error, "");
    EXPECT_EQ(testing::read_file(dir / "IDX.TXT"), job.index);
    EXPECT_EQ(testing::file_names(dir.path()), allowed_files(true));
    int input_opens = 0;
    for (const FaultySystemCalls::Open& open : calls.opens()) {
      const std::string name = std::filesystem::path(open.path).filename().string();
      if (name != "TRAVU.DAT" && name != "DATA.DAT") continue;
      ++input_opens;
      EXPECT_EQ(open.flags & O_ACCMODE, O_RDONLY) << open.path;
      EXPECT_EQ(open.flags & (O_CREAT | O_TRUNC), 0) << open.path;
    }
    EXPECT_EQ(input_opens, 2);
  }
}

TEST(FaultInjection, MissingInputIsFileNotFoundAndCreatesNothing) {
  TempDir dir;
  testing::write_file(dir / "TRAVU.DAT", sample_job(JobSize::in_memory).control);
  const testing::JobRun run = testing::run_job_in(dir.path());
  EXPECT_EQ(run.exit_status, 1);
  const std::vector<std::string> rows = testing::text_rows(run.screen);
  EXPECT_EQ(rows,
            (std::vector<std::string>{banner_row, "", "File not found at address 0002:0001"}));
  EXPECT_EQ(run.standard_error.rfind("vuvudava: File not found: ", 0), 0u) << run.standard_error;
  EXPECT_NE(run.standard_error.find("DATA.DAT"), std::string::npos) << run.standard_error;
  EXPECT_EQ(testing::file_names(dir.path()), std::set<std::string>{"TRAVU.DAT"});
}

}  // namespace
}  // namespace vuvudava
