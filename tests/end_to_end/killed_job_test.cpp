// The built program killed with SIGKILL at random moments of its job, a few
// hundred times over every phase: the index is afterwards the earlier one or
// the complete new one, the input is as it was, nothing but the work file,
// the index's lock file and (for that one instant before the swap) its staged
// file is left, and the next job runs at once and leaves only the job's files.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/job_modes.h"
#include "support/job_run.h"
#include "support/run_program.h"
#include "support/sample_job.h"
#include "support/temp_dir.h"

extern char** environ;

namespace vuvudava {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::Bytes;
using testing::TempDir;

const Bytes earlier_index = testing::to_bytes("000002\r\n000001\r\n\x1A");

// A few hundred kills in all; the program built with AddressSanitizer runs
// some ten times slower, and its run is for memory faults, so it gets fewer.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kills_per_mode = 30;
#else
constexpr int kills_per_mode = 120;
#endif

// The program started on the job of directory, its output thrown away.
pid_t start_program(const std::filesystem::path& directory,
                    const std::vector<std::string>& arguments) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> text = {testing::program_path().string(), "-C", directory.string()};
  text.insert(text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : text) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// How long a whole run of the program takes, start to end: the shortest of a few.
Clock::duration run_time(const testing::SampleJob& job, const std::vector<std::string>& arguments) {
  Clock::duration shortest = Clock::duration::max();
  for (int run = 0; run < 3; ++run) {
    TempDir dir;
    testing::write_sample_job(job, dir.path());
    const Clock::time_point start = Clock::now();
    const pid_t pid = start_program(dir.path(), arguments);
    int status = 0;
    ::waitpid(pid, &status, 0);
    shortest = std::min(shortest, Clock::now() - start);
  }
  return shortest;
}

bool is_staged_name_of(const std::string& name, pid_t process) {
  return name.rfind("IDX.TXT.new-" + std::to_string(process) + "-", 0) == 0;
}

TEST(KilledJob, SigkillAtAnyMomentLeavesTheEarlierOrTheNewIndexAndTheNextJobRuns) {
  const testing::SampleJob job = testing::make_sample_job({3000, 8});
  std::mt19937 random(20261222);
  for (const testing::JobMode& mode : testing::job_modes()) {
    SCOPED_TRACE(mode.name);
    const Clock::duration whole_run = run_time(job, mode.arguments);
    // Kill times over the usual run, its last part left out: the swap and the
    // end are still reached by runs that go faster than usual.
    std::uniform_int_distribution<long long> delay_us(
        0, std::chrono::duration_cast<std::chrono::microseconds>(whole_run * 9 / 10).count());
    int killed = 0;
    int kept_earlier = 0;
    int got_new = 0;
    for (int trial = 0; trial < kills_per_mode; ++trial) {
      const bool earlier = trial % 2 == 1;
      const auto delay = std::chrono::microseconds(delay_us(random));
      SCOPED_TRACE("trial " + std::to_string(trial) + ", killed after " +
                   std::to_string(delay.count()) + " us" +
                   (earlier ? ", with an earlier index" : ""));
      TempDir dir;
      testing::write_sample_job(job, dir.path());
      if (earlier) testing::write_file(dir / "IDX.TXT", earlier_index);

      const pid_t pid = start_program(dir.path(), mode.arguments);
      ASSERT_GT(pid, 0);
      std::this_thread::sleep_for(delay);
      ::kill(pid, SIGKILL);
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      if (WIFSIGNALED(status)) {
        ++killed;
      } else {
        EXPECT_EQ(WEXITSTATUS(status), 0);
      }

      const std::set<std::string> left = testing::file_names(dir.path());
      for (const std::string& name : left) {
        const bool allowed = name == "TRAVU.DAT" || name == "DATA.DAT" || name == "IDX.TXT" ||
                             name == "$$$.TMP" || name == "IDX.TXT.lock" ||
                             is_staged_name_of(name, pid);
        EXPECT_TRUE(allowed) << "left behind: " << name;
      }
      if (left.count("IDX.TXT") == 1) {
        const Bytes index = testing::read_file(dir / "IDX.TXT");
        if (index == job.index) {
          ++got_new;
        } else {
          EXPECT_TRUE(earlier && index == earlier_index)
              << "a partial index of " << index.size() << " bytes";
          ++kept_earlier;
        }
      } else {
        EXPECT_FALSE(earlier) << "the earlier index is gone";
      }
      EXPECT_EQ(testing::read_file(dir / "DATA.DAT"), job.data);
      EXPECT_EQ(testing::read_file(dir / "TRAVU.DAT"), testing::to_bytes(job.control));

      // The next job is not refused, and cleans up after the killed one.
      const testing::ProgramResult next = testing::run_program(mode.arguments, dir.path());
      EXPECT_EQ(next.exit_status, 0) << next.standard_error;
      EXPECT_EQ(testing::read_file(dir / "IDX.TXT"), job.index);
      EXPECT_EQ(testing::file_names(dir.path()),
                (std::set<std::string>{"TRAVU.DAT", "DATA.DAT", "IDX.TXT", "$$$.TMP"}));
      // One broken promise is enough to look at.
      if (::testing::Test::HasFailure()) return;
    }
    std::cout << mode.name << ": " << killed << " of " << kills_per_mode
              << " jobs killed; the earlier index kept " << kept_earlier << " times, the new one "
              << got_new << " times\n";
    // Enough kills must land inside the job for the test to say anything.
    EXPECT_GE(killed, kills_per_mode / 4);
  }
}

bool is_staged_sorted_name_of(const std::string& name, pid_t process) {
  return name.rfind("SORTED.DAT.new-" + std::to_string(process) + "-", 0) == 0;
}

TEST(KilledJob, SigkillDuringAJobWithASortedFileLeavesAPairTheNextJobMakesWhole) {
  const testing::SampleJob job = testing::make_sample_job({3000, 8});
  const Bytes earlier_sorted = testing::to_bytes("the earlier sorted records");
  Bytes new_sorted;
  {
    TempDir dir;
    testing::write_sample_job(job, dir.path());
    ASSERT_EQ(testing::run_program({"--sorted=SORTED.DAT"}, dir.path()).exit_status, 0);
    new_sorted = testing::read_file(dir / "SORTED.DAT");
  }
  const std::vector<std::string> arguments = {"--sorted=SORTED.DAT"};
  const Clock::duration whole_run = run_time(job, arguments);
  std::mt19937 random(20261223);
  // Up to the whole run: the swaps come at its very end.
  std::uniform_int_distribution<long long> delay_us(
      0, std::chrono::duration_cast<std::chrono::microseconds>(whole_run).count());
  int index_first = 0;
  for (int trial = 0; trial < kills_per_mode; ++trial) {
    const bool next_sorted = trial % 2 == 1;
    const auto delay = std::chrono::microseconds(delay_us(random));
    SCOPED_TRACE("trial " + std::to_string(trial) + ", killed after " +
                 std::to_string(delay.count()) + " us" +
                 (next_sorted ? ", the next job with --sorted" : ""));
    TempDir dir;
    testing::write_sample_job(job, dir.path());
    testing::write_file(dir / "IDX.TXT", earlier_index);
    testing::write_file(dir / "SORTED.DAT", earlier_sorted);

    const pid_t pid = start_program(dir.path(), arguments);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(delay);
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);

    for (const std::string& name : testing::file_names(dir.path())) {
      const bool allowed = name == "TRAVU.DAT" || name == "DATA.DAT" || name == "IDX.TXT" ||
                           name == "SORTED.DAT" || name == "$$$.TMP" || name == "IDX.TXT.lock" ||
                           name == "SORTED.DAT.lock" || name == "IDX.TXT.swap" ||
                           is_staged_name_of(name, pid) || is_staged_sorted_name_of(name, pid);
      EXPECT_TRUE(allowed) << "left behind: " << name;
    }
    // Each file the earlier or the new one, the sorted file never new before
    // the index.
    const Bytes index = testing::read_file(dir / "IDX.TXT");
    const Bytes sorted = testing::read_file(dir / "SORTED.DAT");
    const bool index_new = index == job.index;
    EXPECT_TRUE(index_new || index == earlier_index) << index.size() << " bytes of index";
    EXPECT_TRUE(sorted == new_sorted || sorted == earlier_sorted) << sorted.size() << " bytes";
    EXPECT_FALSE(sorted == new_sorted && !index_new);
    if (index_new && sorted == earlier_sorted) ++index_first;

    // The next job makes the two go together, as the kill left the index.
    const testing::ProgramResult next =
        testing::run_program(next_sorted ? arguments : std::vector<std::string>{}, dir.path());
    EXPECT_EQ(next.exit_status, 0) << next.standard_error;
    EXPECT_EQ(testing::read_file(dir / "IDX.TXT"), job.index);
    EXPECT_EQ(testing::read_file(dir / "SORTED.DAT"),
              next_sorted || index_new ? new_sorted : earlier_sorted);
    const std::set<std::string> job_files = {"TRAVU.DAT", "DATA.DAT", "IDX.TXT", "SORTED.DAT",
                                             "$$$.TMP"};
    std::set<std::string> left = testing::file_names(dir.path());
    // Killed before it put its files in place, the job leaves the sorted
    // file's lock file to the next job on the sorted file.
    if (!next_sorted) left.erase("SORTED.DAT.lock");
    EXPECT_EQ(left, job_files);
    if (!next_sorted) {
      ASSERT_EQ(testing::run_program(arguments, dir.path()).exit_status, 0);
      EXPECT_EQ(testing::file_names(dir.path()), job_files);
    }
    if (::testing::Test::HasFailure()) return;
  }
  // Rare by nature: the kills between the swaps are proven at the system-call seam.
  std::cout << "killed with the new index beside the earlier sorted file " << index_first
            << " times of " << kills_per_mode << "\n";
}

}  // namespace
}  // namespace vuvudava
