// The built program sent SIGTERM while it works: it ends with status 143 and
// leaves the earlier index file, or, when it was done first, the new one; never
// a temporary index file or the index's lock file.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/job_run.h"
#include "support/run_program.h"
#include "support/sample_job.h"
#include "support/temp_dir.h"

extern char** environ;

namespace vuvudava {
namespace {

using testing::Bytes;
using testing::TempDir;

const Bytes earlier_index = testing::to_bytes("000002\r\n000001\r\n\x1A");

// True once the job has locked its index file.
bool index_lock_file_exists(const std::filesystem::path& directory) {
  std::error_code error;
  return std::filesystem::exists(directory / "IDX.TXT.lock", error);
}

TEST(InterruptedJob, SigtermEndsTheProgramWith143AndKeepsTheEarlierIndex) {
  const testing::SampleJob job = testing::make_sample_job({30000, 40});
  int interrupted = 0;
  // The signal can come after the job's last safe point; a few tries make sure
  // that an interruption is seen.
  for (int attempt = 0; attempt < 5 && interrupted == 0; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt + 1));
    TempDir dir;
    testing::write_sample_job(job, dir.path());
    testing::write_file(dir / "IDX.TXT", earlier_index);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string program = testing::program_path().string();
    std::string flag = "-C";
    std::string directory = dir.path().string();
    char* argv[] = {program.data(), flag.data(), directory.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int status = 0;
    bool ended = false;
    while (!index_lock_file_exists(dir.path()) && std::chrono::steady_clock::now() < deadline) {
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        ended = true;
        break;
      }
    }
    if (!ended) {
      ::kill(pid, SIGTERM);
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    }
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    const int exit_status = WEXITSTATUS(status);
    if (exit_status == 128 + SIGTERM) {
      ++interrupted;
      EXPECT_EQ(testing::read_file(dir / "IDX.TXT"), earlier_index);
    } else {
      EXPECT_EQ(exit_status, 0);
      EXPECT_EQ(testing::read_file(dir / "IDX.TXT"), job.index);
    }
    // $$$.TMP is there when the job got as far as making it.
    std::set<std::string> left = testing::file_names(dir.path());
    left.erase("$$$.TMP");
    EXPECT_EQ(left, (std::set<std::string>{"TRAVU.DAT", "DATA.DAT", "IDX.TXT"}));
    EXPECT_EQ(testing::read_file(dir / "DATA.DAT"), job.data);
  }
  EXPECT_GT(interrupted, 0) << "the job always ended before the signal";
}

}  // namespace
}  // namespace vuvudava
