// Jobs with a sorted file that fail or are interrupted at a known step, from
// the first record read back for it to the last flush of the two new files:
// the earlier index file and the earlier sorted file stay as they were, and
// nothing of the job's is left but the work file.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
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

namespace fs = std::filesystem;
using testing::Bytes;
using testing::FaultySystemCalls;
using testing::TempDir;

const Bytes earlier_index = testing::to_bytes("000002\r\n000001\r\n\x1A");
const Bytes earlier_sorted = testing::to_bytes("the earlier sorted records");

// The sorted file lies in a directory of its own, so that its staged file can
// be told from the index's by the directory it is made in.
constexpr const char* sorted_name = "out/SORTED.DAT";

// An unnamed file made in the sorted file's directory, and that directory.
FaultySystemCalls::Fault on_staged_sorted(SystemCall call, int error) {
  return {call, "out", 1, error, {}, testing::unnamed_file_mask, testing::unnamed_file_value};
}
FaultySystemCalls::Fault on_sorted_directory(SystemCall call, int error) {
  return {call, "out", 1, error, {}, testing::unnamed_file_mask, testing::directory_value};
}

void write_job(const testing::SampleJob& job, const TempDir& dir) {
  testing::write_sample_job(job, dir.path());
  testing::write_file(dir / "IDX.TXT", earlier_index);
  fs::create_directory(dir / "out");
  testing::write_file(dir / sorted_name, earlier_sorted);
}

void expect_earlier_files_kept(const TempDir& dir) {
  EXPECT_EQ(testing::read_file(dir / "IDX.TXT"), earlier_index);
  EXPECT_EQ(testing::read_file(dir / sorted_name), earlier_sorted);
  EXPECT_EQ(testing::file_names(dir.path()),
            (std::set<std::string>{"TRAVU.DAT", "DATA.DAT", "IDX.TXT", "$$$.TMP", "out"}));
  EXPECT_EQ(testing::file_names(dir / "out"), (std::set<std::string>{"SORTED.DAT"}));
}

struct FaultCase {
  const char* name;
  FaultySystemCalls::Fault fault;
  std::string screen_line;
  std::string diagnostic;  // "@" stands for the job's directory
};

TEST(SortedFileFaults, AFailedStepKeepsBothEarlierFiles) {
  // 30,000 records of 48 bytes: the sorted records outgrow the output's
  // buffer, so that they are written while the sorted file is.
  const testing::SampleJob job = testing::make_sample_job({30000, 40});
  const std::vector<FaultCase> cases = {
      {"the first read of a record for it",
       {SystemCall::pread, "DATA.DAT", 1, EIO},
       "Disk Media Error at address 0007:7530",
       "Disk Media Error: reading input record file @/DATA.DAT: Input/output error"},
      {"writing it", on_staged_sorted(SystemCall::write, ENOSPC), "Disk full at address 0007:7530",
       "Disk full: writing sorted file @/out/SORTED.DAT: No space left on device"},
      {"flushing it to the disk", on_staged_sorted(SystemCall::fsync, EIO),
       "Disk Media Error at address 0006:0000",
       "Disk Media Error: flushing sorted file @/out/SORTED.DAT: Input/output error"},
      // The record of the two swaps, made before the first: its flush (the
      // third of an unnamed file, after the index's and the sorted file's),
      // and its name taken meanwhile.
      {"flushing the record of the swaps",
       {SystemCall::fsync, "", 3, EIO, {}, testing::unnamed_file_mask, testing::unnamed_file_value},
       "Disk Media Error at address 0006:0000",
       "Disk Media Error: flushing swap record of the index file @/IDX.TXT.swap: Input/output "
       "error"},
      {"naming the record of the swaps",
       {SystemCall::linkat, "IDX.TXT.swap", 1, EEXIST},
       "Bad file number at address 0006:0000",
       "Bad file number: creating swap record of the index file @/IDX.TXT.swap: the name is "
       "taken"},
      // The new index has been swapped in by then, and goes out again.
      {"swapping it in",
       {SystemCall::renameat2, "SORTED.DAT.new-*", 1, EIO},
       "Device I/O Error at address 0006:0000",
       "Device I/O Error: replacing sorted file @/out/SORTED.DAT by @/out/SORTED.DAT.new-*"},
      {"flushing its directory, both swapped in", on_sorted_directory(SystemCall::fsync, EIO),
       "Disk Media Error at address 0006:0000",
       "Disk Media Error: flushing directory of the sorted file @/out: Input/output error"},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_job(job, dir);
    FaultySystemCalls calls;
    calls.add(c.fault);
    JobOptions options;
    options.system_calls = &calls;
    options.sorted_file = sorted_name;
    const testing::JobRun run = testing::run_job_in(dir.path(), options);
    EXPECT_EQ(calls.faults_met(), 1);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(testing::text_rows(run.screen).back(), c.screen_line);
    // The staged file's name holds the process number: only its start is compared.
    std::string expected = "vuvudava: " + c.diagnostic;
    for (std::size_t at; (at = expected.find('@')) != std::string::npos;) {
      expected.replace(at, 1, dir.path().string());
    }
    if (expected.find('*') == std::string::npos) expected += "\n";
    const std::size_t star = expected.find('*');
    EXPECT_EQ(run.standard_error.substr(0, star), expected.substr(0, star)) << run.standard_error;
    expect_earlier_files_kept(dir);
  }
}

struct InterruptCase {
  const char* name;
  FaultySystemCalls::Fault pause_at;
  const char* while_doing;
  // Under --large at this memory figure when it is set.
  std::optional<std::int64_t> large_memory = std::nullopt;
};

TEST(SortedFileFaults, AnInterruptionKeepsBothEarlierFiles) {
  // 30,000 records of 48 bytes: the sorted records outgrow the output's
  // buffer, so that they are written while the sorted file is.
  const testing::SampleJob job = testing::make_sample_job({30000, 40});
  const std::vector<InterruptCase> cases = {
      {"reading the records back",
       {SystemCall::pread, "DATA.DAT", 1},
       "writing the sorted file, index line 30000"},
      // Two windows of 512 records of 48 bytes share the 64 KiB (the first
      // four 64, 64, 128 and 256): the output's buffer of 1 MiB goes to the
      // file with the window that ends at line 22,016. The job stops at the
      // fourth read of the index (8,192 lines a read), for line 24,577, the
      // first of its window, when the window before the one that ends at
      // line 24,576 has been gathered and the one before that written.
      {"writing after several windows",
       {SystemCall::pread, "", 4, 0, {}, testing::unnamed_file_mask, testing::unnamed_file_value},
       "writing the sorted file, index line 24576",
       64 * 1024},
      {"making the record of the swaps",
       {SystemCall::linkat, "IDX.TXT.swap", 1},
       "replacing the index file and the sorted file"},
      {"swapping the sorted file in after the index",
       {SystemCall::renameat2, "SORTED.DAT.new-*", 1},
       "replacing the index file and the sorted file"},
  };
  for (const InterruptCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_job(job, dir);
    JobOptions options;
    options.sorted_file = sorted_name;
    if (c.large_memory) {
      options.large = true;
      options.memory = c.large_memory;
    }
    testing::ChildJob child(dir.path(), c.pause_at, options);
    ASSERT_TRUE(child.wait_for_pause());
    ASSERT_EQ(::kill(child.pid(), SIGINT), 0);
    EXPECT_EQ(child.wait(), 128 + SIGINT);
    EXPECT_EQ(child.standard_error(),
              std::string("vuvudava: interrupted by signal 2 (") + ::strsignal(SIGINT) +
                  ") while " + c.while_doing +
                  "; the index file and the sorted file were left as they were\n");
    expect_earlier_files_kept(dir);
  }
}

}  // namespace
}  // namespace vuvudava
