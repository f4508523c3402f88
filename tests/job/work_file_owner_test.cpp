// A work file of another user under the work file's name, as a job of root
// finds one in a shared directory: the job never takes it for its own (its
// owner could widen its mode again and read every key). It works in a new
// file of its own in its place, or, where it may not remove that file, fails
// saying whose it is; the file stays as it was in either case.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "support/faulty_system_calls.h"
#include "support/foreign_owner_calls.h"
#include "support/job_modes.h"
#include "support/job_run.h"
#include "support/sample_job.h"
#include "support/temp_dir.h"

namespace vuvudava {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::FaultySystemCalls;
using testing::TempDir;

constexpr uid_t other_user = 65534;
const Bytes earlier_index = testing::to_bytes("000002\r\n000001\r\n\x1A");
const Bytes their_keys = testing::to_bytes("another user's keys");

const testing::SampleJob& sample_job() {
  static const testing::SampleJob job = testing::make_sample_job({3000, 8});
  return job;
}

// The other user's file, held open so that its inode stays its own, and what
// it was when it was planted.
class PlantedWorkFile {
 public:
  explicit PlantedWorkFile(const fs::path& path) {
    testing::write_file(path, their_keys);
    EXPECT_EQ(::chmod(path.c_str(), 0644), 0);
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd_, 0);
    EXPECT_EQ(::fstat(fd_, &planted_), 0);
  }
  ~PlantedWorkFile() { ::close(fd_); }
  PlantedWorkFile(const PlantedWorkFile&) = delete;
  PlantedWorkFile& operator=(const PlantedWorkFile&) = delete;

  FileIdentity identity() const { return {planted_.st_dev, planted_.st_ino}; }
  // Gives it to the other user for real; false where this user may not.
  bool give_away() {
    if (::fchown(fd_, other_user, other_user) != 0) return false;
    return ::fstat(fd_, &planted_) == 0;
  }

  // Its mode, owner and bytes are as planted.
  void expect_as_planted() const {
    struct stat now {};
    ASSERT_EQ(::fstat(fd_, &now), 0);
    EXPECT_EQ(now.st_mode, planted_.st_mode);
    EXPECT_EQ(now.st_uid, planted_.st_uid);
    Bytes bytes(64);
    const ssize_t got = ::pread(fd_, bytes.data(), bytes.size(), 0);
    ASSERT_GE(got, 0);
    bytes.resize(static_cast<std::size_t>(got));
    EXPECT_EQ(bytes, their_keys);
  }

 private:
  int fd_ = -1;
  struct stat planted_ {};
};

void expect_work_file_of_the_job(const fs::path& path, const PlantedWorkFile& planted) {
  struct stat status {};
  ASSERT_EQ(::lstat(path.c_str(), &status), 0);
  EXPECT_NE((FileIdentity{status.st_dev, status.st_ino}), planted.identity());
  EXPECT_EQ(status.st_uid, ::geteuid());
  EXPECT_EQ(status.st_mode & 07777, 0600u);
}

TEST(WorkFileOwner, AnotherUsersWorkFileIsReplacedInEveryMode) {
  for (const bool really_theirs : {false, true}) {
    for (const testing::JobMode& mode : testing::job_modes()) {
      SCOPED_TRACE(std::string(mode.name) + (really_theirs ? ", given away" : ", reported"));
      TempDir dir;
      testing::write_sample_job(sample_job(), dir.path());
      PlantedWorkFile planted(dir / "$$$.TMP");
      if (really_theirs && !planted.give_away()) {
        GTEST_SKIP() << "this user may not give a file away: " << std::strerror(errno);
      }
      testing::ForeignOwnerCalls calls(planted.identity(), other_user);
      JobOptions options;
      mode.apply(options);
      if (!really_theirs) options.system_calls = &calls;
      const testing::JobRun run = testing::run_job_in(dir.path(), options);

      EXPECT_EQ(run.exit_status, 0) << run.standard_error;
      EXPECT_EQ(run.standard_error, "");
      EXPECT_EQ(testing::read_file(dir / "IDX.TXT"), sample_job().index);
      expect_work_file_of_the_job(dir / "$$$.TMP", planted);
      planted.expect_as_planted();
    }
  }
}

// A sticky directory, where only a file's owner may remove it: the job fails
// at set-up and changes nothing.
TEST(WorkFileOwner, AnotherUsersWorkFileThatCannotBeRemovedFailsTheJob) {
  for (const testing::JobMode& mode : testing::job_modes()) {
    SCOPED_TRACE(mode.name);
    TempDir dir;
    testing::write_sample_job(sample_job(), dir.path());
    testing::write_file(dir / "IDX.TXT", earlier_index);
    PlantedWorkFile planted(dir / "$$$.TMP");
    FaultySystemCalls faults;
    faults.add({SystemCall::unlink, "$$$.TMP", 1, EPERM});
    testing::ForeignOwnerCalls calls(planted.identity(), other_user, faults);
    JobOptions options;
    mode.apply(options);
    options.system_calls = &calls;
    const testing::JobRun run = testing::run_job_in(dir.path(), options);

    EXPECT_EQ(faults.faults_met(), 1);
    testing::expect_failure_report(run, "File already open at address 0002:0005");
    EXPECT_EQ(run.standard_error,
              "vuvudava: File already open: creating work file " + (dir / "$$$.TMP").string() +
                  ": it is a file of user " + std::to_string(other_user) +
                  ", not of the job's user (" + std::to_string(::geteuid()) +
                  "), and the job may not remove it: " + std::strerror(EPERM) + "\n");
    EXPECT_EQ(testing::read_file(dir / "IDX.TXT"), earlier_index);
    struct stat status {};
    ASSERT_EQ(::lstat((dir / "$$$.TMP").c_str(), &status), 0);
    EXPECT_EQ((FileIdentity{status.st_dev, status.st_ino}), planted.identity());
    planted.expect_as_planted();
  }
}

}  // namespace
}  // namespace vuvudava
