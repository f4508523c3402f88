// The names of lock files ("IDX.TXT.lock" beside the index file, and the same
// beside the sorted file) are the jobs' own: a job takes over only an empty
// regular file there, and removes only the very file it locked, still empty;
// anything else under the name fails the job and stays as it was. No index or
// sorted file is made under a lock file's name, so that one job's file is
// never taken for another job's lock.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "job/job_plan.h"
#include "replace/staged_output.h"
#include "support/directory_snapshot.h"
#include "support/faulty_system_calls.h"
#include "support/job_run.h"
#include "support/sample_job.h"
#include "support/temp_dir.h"

namespace vuvudava {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::TempDir;

const Bytes earlier_index = testing::to_bytes("000002\r\n000001\r\n\x1A");
const Bytes users_file = testing::to_bytes("a file of the user's own\n");

// Makes a socket under path; false when the host gives none.
bool make_socket(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

testing::DirectorySnapshot snapshot_without_directory(const fs::path& directory) {
  testing::DirectorySnapshot snapshot = testing::snapshot_directory(directory);
  snapshot.erase(".");
  return snapshot;
}

struct TakenName {
  const char* name;
  // Puts something under the lock file's name; elsewhere is another
  // directory. False when the host cannot.
  std::function<bool(const fs::path& lock, const fs::path& elsewhere)> make;
  std::string what;  // how standard error names it
};

const std::vector<TakenName>& taken_names() {
  static const std::vector<TakenName> names = {
      {"a file of the user's",
       [](const fs::path& lock, const fs::path&) {
         testing::write_file(lock, users_file);
         return true;
       },
       "a file of " + std::to_string(users_file.size()) + " bytes"},
      {"a file of the user's that is an index",
       [](const fs::path& lock, const fs::path&) {
         testing::write_file(lock, earlier_index);
         return true;
       },
       "a file of " + std::to_string(earlier_index.size()) + " bytes"},
      {"a directory",
       [](const fs::path& lock, const fs::path&) {
         fs::create_directory(lock);
         testing::write_file(lock / "INSIDE", users_file);
         return true;
       },
       "a directory"},
      {"a FIFO",
       [](const fs::path& lock, const fs::path&) { return ::mkfifo(lock.c_str(), 0600) == 0; },
       "a FIFO"},
      {"a socket", [](const fs::path& lock, const fs::path&) { return make_socket(lock); },
       "a socket"},
      {"a symbolic link to a file elsewhere",
       [](const fs::path& lock, const fs::path& elsewhere) {
         testing::write_file(elsewhere / "VICTIM", users_file);
         fs::create_symlink(elsewhere / "VICTIM", lock);
         return true;
       },
       "a symbolic link"},
      {"a dangling symbolic link",
       [](const fs::path& lock, const fs::path& elsewhere) {
         fs::create_symlink(elsewhere / "NONE", lock);
         return true;
       },
       "a symbolic link"},
  };
  return names;
}

// Whatever holds the name of the index's (or the sorted file's) lock file, if
// it is no empty regular file, fails the job with "File already open", and it
// and every other file stay as they were.
TEST(LockFileNames, ANameTakenByAnythingButAnEmptyFileIsRefusedAndLeftAlone) {
  const testing::SampleJob job = testing::make_sample_job({100, 8});
  for (const TakenName& taken : taken_names()) {
    for (const bool sorted : {false, true}) {
      SCOPED_TRACE(std::string(taken.name) + (sorted ? ", the sorted file's" : ", the index's"));
      TempDir dir;
      TempDir elsewhere;
      testing::write_sample_job(job, dir.path());
      testing::write_file(dir / "IDX.TXT", earlier_index);
      const fs::path lock = dir / (sorted ? "SORTED.DAT.lock" : "IDX.TXT.lock");
      if (!taken.make(lock, elsewhere.path())) {
        std::cout << "skipped " << taken.name << ": the host makes none\n";
        continue;
      }
      JobOptions options;
      if (sorted) options.sorted_file = "SORTED.DAT";
      const testing::DirectorySnapshot dir_before = testing::snapshot_directory(dir.path());
      const testing::DirectorySnapshot elsewhere_before =
          testing::snapshot_directory(elsewhere.path());

      const testing::JobRun run = testing::run_job_in(dir.path(), options);
      testing::expect_failure_report(run, "File already open at address 0002:0004");
      EXPECT_EQ(run.standard_error, "vuvudava: File already open: creating lock file of the " +
                                        std::string(sorted ? "sorted file " : "index file ") +
                                        lock.string() + ": the name is taken by " + taken.what +
                                        ", which is no lock file\n");
      if (sorted) {
        // The index's lock file and staged file came and went: only the
        // directory's own times may differ.
        testing::DirectorySnapshot before = dir_before;
        before.erase(".");
        EXPECT_EQ(testing::snapshot_changes(before, snapshot_without_directory(dir.path())), "");
      } else {
        EXPECT_EQ(testing::snapshot_changes(dir_before, testing::snapshot_directory(dir.path())),
                  "");
      }
      EXPECT_EQ(testing::snapshot_changes(elsewhere_before,
                                          testing::snapshot_directory(elsewhere.path())),
                "");
    }
  }
}

// An empty regular file under the name is what a killed job leaves: it is
// taken over and removed at the end, as every lock file is.
TEST(LockFileNames, AnEmptyFileLeftByAKilledJobIsTakenOverAndRemoved) {
  const testing::SampleJob job = testing::make_sample_job({100, 8});
  for (const mode_t mode : {mode_t{0644}, mode_t{0444}}) {
    SCOPED_TRACE(mode);
    TempDir dir;
    testing::write_sample_job(job, dir.path());
    testing::write_file(dir / "IDX.TXT", earlier_index);
    testing::write_file(dir / "IDX.TXT.lock", "");
    ASSERT_EQ(::chmod((dir / "IDX.TXT.lock").c_str(), mode), 0);
    const testing::JobRun run = testing::run_job_in(dir.path());
    EXPECT_EQ(run.exit_status, 0) << run.standard_error;
    EXPECT_EQ(run.standard_error, "");
    EXPECT_EQ(testing::read_file(dir / "IDX.TXT"), job.index);
    EXPECT_EQ(testing::file_names(dir.path()),
              (std::set<std::string>{"TRAVU.DAT", "DATA.DAT", "IDX.TXT", "$$$.TMP"}));
  }
}

// An index or sorted file whose name, its links followed, ends in ".lock" or
// ".swap", in any case, is refused before anything is made, and so is its plan.
TEST(LockFileNames, NoOutputIsMadeUnderAReservedName) {
  struct Case {
    const char* name;
    std::string index_name;  // in the control file
    std::optional<std::string> sorted_file;
    // Set up before the job; returns the host path the refusal names.
    std::function<void(const fs::path& dir)> make;
    std::string refused;  // the standard error's reason, after the role and name
    std::string role = "index file";
    std::string shown = "";  // the name standard error shows, in dir; "": index_name
  };
  const std::vector<Case> cases = {
      {"an index named like the lock file of IDX.TXT", "IDX.TXT.lock", std::nullopt,
       [](const fs::path&) {}, "a name ending in .lock, which is kept for lock files"},
      {"the same, with an earlier file of the user's there", "IDX.TXT.lock", std::nullopt,
       [](const fs::path& dir) { testing::write_file(dir / "IDX.TXT.lock", earlier_index); },
       "a name ending in .lock, which is kept for lock files"},
      {"an index name in capitals found as a lock file's name", "IDX.TXT.LOCK", std::nullopt,
       [](const fs::path& dir) { testing::write_file(dir / "idx.txt.lock", users_file); },
       "a name ending in .lock, which is kept for lock files", "index file", "idx.txt.lock"},
      {"an index name in capitals", "IDX.LOCK", std::nullopt, [](const fs::path&) {},
       "a name ending in .lock, which is kept for lock files"},
      {"an index name that is a link to a lock file's name", "IDX.TXT", std::nullopt,
       [](const fs::path& dir) { fs::create_symlink("OTHER.IDX.lock", dir / "IDX.TXT"); },
       "it leads to @/OTHER.IDX.lock, a name ending in .lock, which is kept for lock files"},
      {"a sorted file named like a lock file", "IDX.TXT", "SORTED.DAT.lock",
       [](const fs::path& dir) { testing::write_file(dir / "IDX.TXT", earlier_index); },
       "a name ending in .lock, which is kept for lock files", "sorted file", "SORTED.DAT.lock"},
      {"an index named like the record of IDX.TXT's swaps", "IDX.TXT.swap", std::nullopt,
       [](const fs::path&) {}, "a name ending in .swap, which is kept for the records of swaps"},
      {"a sorted file named like a swap record, in capitals", "IDX.TXT", "SORTED.SWAP",
       [](const fs::path& dir) { testing::write_file(dir / "IDX.TXT", earlier_index); },
       "a name ending in .swap, which is kept for the records of swaps", "sorted file",
       "SORTED.SWAP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::SampleShape shape{100, 8};
    shape.index_name = c.index_name;
    const testing::SampleJob job = testing::make_sample_job(shape);
    TempDir dir;
    testing::write_sample_job(job, dir.path());
    c.make(dir.path());
    JobOptions options;
    options.sorted_file = c.sorted_file;
    const testing::DirectorySnapshot before = testing::snapshot_directory(dir.path());

    const testing::JobRun run = testing::run_job_in(dir.path(), options);
    testing::expect_failure_report(run, "File already open at address 0002:0004");
    std::string refused = c.refused;
    if (const std::size_t at = refused.find('@'); at != std::string::npos) {
      refused.replace(at, 1, dir.path().string());
    }
    const std::string shown = c.shown.empty() ? c.index_name : c.shown;
    EXPECT_EQ(run.standard_error, "vuvudava: File already open: creating " + c.role + " " +
                                      (dir / shown).string() + ": " + refused + "\n");
    EXPECT_EQ(testing::snapshot_changes(before, testing::snapshot_directory(dir.path())), "");

    const testing::JobRun plan = testing::run_command_in(dir.path(), run_plan, options);
    EXPECT_EQ(plan.exit_status, 1);
    EXPECT_EQ(plan.standard_error, run.standard_error);
  }
}

// The attack of a user's file under a lock file's name: a job whose index is
// IDX.TXT.lock, then a job whose index is IDX.TXT, in the same directory. The
// first makes nothing there; a file put there otherwise (the user's copy of an
// index) makes the second fail and stays byte for byte; and while a job holds
// IDX.TXT's lock, a job on IDX.TXT.lock leaves that lock file alone.
TEST(LockFileNames, AUsersFileNamedLikeALockFileSurvivesTheJobs) {
  testing::SampleShape first_shape{100, 8};
  first_shape.index_name = "IDX.TXT.lock";
  const testing::SampleJob first = testing::make_sample_job(first_shape);
  const testing::SampleJob second = testing::make_sample_job({100, 8});
  TempDir dir;

  testing::write_sample_job(first, dir.path());
  const testing::JobRun first_run = testing::run_job_in(dir.path());
  testing::expect_failure_report(first_run, "File already open at address 0002:0004");
  EXPECT_FALSE(fs::exists(dir / "IDX.TXT.lock"));

  testing::write_file(dir / "IDX.TXT.lock", first.index);
  testing::write_sample_job(second, dir.path());
  const testing::JobRun second_run = testing::run_job_in(dir.path());
  testing::expect_failure_report(second_run, "File already open at address 0002:0004");
  EXPECT_EQ(testing::read_file(dir / "IDX.TXT.lock"), first.index);
  EXPECT_EQ(testing::file_names(dir.path()),
            (std::set<std::string>{"TRAVU.DAT", "DATA.DAT", "IDX.TXT.lock"}));

  // Another job on IDX.TXT holds its lock file; the job on IDX.TXT.lock is
  // refused and the lock file stays the holder's, empty.
  fs::remove(dir / "IDX.TXT.lock");
  StagedOutput holder =
      StagedOutput::create(HostPath(dir / "IDX.TXT", host_system_calls()), "index file");
  testing::write_sample_job(first, dir.path());
  const testing::JobRun during = testing::run_job_in(dir.path());
  testing::expect_failure_report(during, "File already open at address 0002:0004");
  ASSERT_TRUE(fs::is_regular_file(dir / "IDX.TXT.lock"));
  EXPECT_EQ(fs::file_size(dir / "IDX.TXT.lock"), 0u);
  testing::write_sample_job(second, dir.path());
  const testing::JobRun refused = testing::run_job_in(dir.path());
  testing::expect_failure_report(refused, "File already open at address 0002:0004");
  EXPECT_NE(refused.standard_error.find(": another job holds it\n"), std::string::npos)
      << refused.standard_error;
  holder.abandon();
  EXPECT_FALSE(fs::exists(dir / "IDX.TXT.lock"));
}

// A job removes at its end only the lock file it locked, and only while it is
// still empty: one written into, or put in its place, while the job runs stays,
// and the next job on the index is refused for it.
TEST(LockFileNames, OnlyTheEmptyFileTheJobLockedIsRemoved) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& lock)> meddle;
  };
  const std::vector<Case> cases = {
      {"written into",
       [](const fs::path& lock) {
         std::ofstream(lock, std::ios::app | std::ios::binary) << "a user's line\n";
       }},
      {"replaced by a file of the user's",
       [](const fs::path& lock) {
         const fs::path other = lock.parent_path() / "OTHER";
         std::ofstream(other, std::ios::binary) << "a user's line\n";
         fs::rename(other, lock);
       }},
  };
  const testing::SampleJob job = testing::make_sample_job({100, 8});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    testing::write_sample_job(job, dir.path());
    const fs::path lock = dir / "IDX.TXT.lock";
    testing::FaultySystemCalls calls;
    calls.add({SystemCall::read, "DATA.DAT", 1, 0, [&] { c.meddle(lock); }});
    JobOptions options;
    options.system_calls = &calls;
    const testing::JobRun run = testing::run_job_in(dir.path(), options);
    EXPECT_EQ(calls.faults_met(), 1);
    EXPECT_EQ(run.exit_status, 0) << run.standard_error;
    EXPECT_EQ(testing::read_file(dir / "IDX.TXT"), job.index);
    EXPECT_EQ(testing::read_file(lock), testing::to_bytes("a user's line\n"));

    const testing::JobRun next = testing::run_job_in(dir.path());
    testing::expect_failure_report(next, "File already open at address 0002:0004");
    EXPECT_EQ(testing::read_file(dir / "IDX.TXT"), job.index);
    EXPECT_EQ(testing::read_file(lock), testing::to_bytes("a user's line\n"));
  }
}

}  // namespace
}  // namespace vuvudava
