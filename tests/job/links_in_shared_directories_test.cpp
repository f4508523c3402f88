// Links planted in a directory that all may write to: the job follows a link
// under the index's or the sorted file's name only where the kernel would
// follow it for the job's user, so another user's link in a sticky directory
// fails the job with "Bad file number" and leaves every file as it was. The
// owners are real, so these need root to give files away.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "job/job_plan.h"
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

const Bytes victim_bytes = testing::to_bytes("the victim's own bytes\n");

constexpr uid_t job_user = 0;  // the tests run as root
constexpr uid_t other_user = 4321;
constexpr uid_t third_user = 4322;

void make_link(const fs::path& target, const fs::path& link, uid_t owner) {
  fs::create_symlink(target, link);
  ASSERT_EQ(::lchown(link.c_str(), owner, owner), 0) << link;
}

std::string refusal(const std::string& role, const fs::path& name, const std::string& which) {
  return "vuvudava: Bad file number: creating " + role + " " + name.string() + ": " + which +
         " is a symbolic link of another user in a shared directory, which is not followed\n";
}

struct LinkCase {
  const char* name;
  mode_t mode;  // of the job's directory, where the links stand
  uid_t directory_owner;
  uid_t link_owner;  // of the name itself
  // A second link between the name and the victim, beside it, and its owner.
  std::optional<uid_t> second_link_owner;
  bool sorted_file;  // the link is the sorted file's name, not the index's
  bool followed;
};

TEST(LinksInSharedDirectories, AnotherUsersLinkInAStickyDirectoryIsNotFollowed) {
  if (::geteuid() != job_user) GTEST_SKIP() << "only root can give links away";
  const std::vector<LinkCase> cases = {
      {"another user's link in the job's user's sticky directory", 01777, job_user, other_user,
       std::nullopt, false, false},
      {"another user's link in a third user's sticky directory", 01777, third_user, other_user,
       std::nullopt, false, false},
      {"the job's user's own link there", 01777, third_user, job_user, std::nullopt, false, true},
      {"the directory owner's link there", 01777, other_user, other_user, std::nullopt, false,
       true},
      {"another user's link in a directory all may write to, not sticky", 0777, job_user,
       other_user, std::nullopt, false, true},
      {"a chain whose second link is another user's", 01777, job_user, job_user, other_user, false,
       false},
      {"a chain of the job's user's links", 01777, third_user, job_user, job_user, false, true},
      {"another user's link as the sorted file's name", 01777, job_user, other_user, std::nullopt,
       true, false},
  };
  const testing::SampleJob job = testing::make_sample_job({100, 8});
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    TempDir victims;
    testing::write_sample_job(job, dir.path());
    const fs::path victim = victims / "VICTIM";
    testing::write_file(victim, victim_bytes);
    const fs::path name = dir / (c.sorted_file ? "SORTED.DAT" : "IDX.TXT");
    if (c.second_link_owner) {
      make_link(victim, dir / "LINK2", *c.second_link_owner);
      make_link("LINK2", name, c.link_owner);
    } else {
      make_link(victim, name, c.link_owner);
    }
    if (c.sorted_file) testing::write_file(dir / "IDX.TXT", "an earlier index");
    ASSERT_EQ(::chown(dir.path().c_str(), c.directory_owner, c.directory_owner), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), c.mode), 0);
    JobOptions options;
    if (c.sorted_file) options.sorted_file = "SORTED.DAT";
    const testing::DirectorySnapshot dir_before = testing::snapshot_directory(dir.path());
    const testing::DirectorySnapshot victims_before = testing::snapshot_directory(victims.path());

    const testing::JobRun run = testing::run_job_in(dir.path(), options);
    if (c.followed) {
      EXPECT_EQ(run.exit_status, 0) << run.standard_error;
      EXPECT_EQ(testing::read_file(victim), job.index);
      EXPECT_EQ(fs::read_symlink(name), c.second_link_owner ? "LINK2" : victim);
      EXPECT_EQ(testing::file_names(victims.path()), std::set<std::string>{"VICTIM"});
      continue;
    }
    testing::expect_failure_report(run, "Bad file number at address 0002:0004");
    const std::string which =
        c.second_link_owner ? "the link " + (dir / "LINK2").string() + " on its way" : "it";
    EXPECT_EQ(run.standard_error,
              refusal(c.sorted_file ? "sorted file" : "index file", name, which));
    EXPECT_EQ(testing::snapshot_changes(dir_before, testing::snapshot_directory(dir.path())), "");
    EXPECT_EQ(
        testing::snapshot_changes(victims_before, testing::snapshot_directory(victims.path())), "");

    // The plan of the job refuses it the same way.
    const testing::JobRun plan = testing::run_command_in(dir.path(), run_plan, options);
    EXPECT_EQ(plan.exit_status, 1);
    EXPECT_EQ(plan.standard_error, run.standard_error);
  }
}

// The links are checked again just before the swap: one that another user has
// put under the name meanwhile, to the same file, is not followed either, and
// the job's new index goes with nothing replaced.
TEST(LinksInSharedDirectories, ALinkReplacedDuringTheJobIsCheckedBeforeTheSwap) {
  if (::geteuid() != job_user) GTEST_SKIP() << "only root can give links away";
  const testing::SampleJob job = testing::make_sample_job({100, 8});
  TempDir dir;
  TempDir victims;
  testing::write_sample_job(job, dir.path());
  ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
  const fs::path victim = victims / "VICTIM";
  testing::write_file(victim, victim_bytes);
  const fs::path name = dir / "IDX.TXT";
  make_link(victim, name, job_user);

  testing::FaultySystemCalls calls;
  calls.add({SystemCall::read, "DATA.DAT", 1, 0, [&] {
               fs::remove(name);
               make_link(victim, name, other_user);
             }});
  JobOptions options;
  options.system_calls = &calls;
  const testing::JobRun run = testing::run_job_in(dir.path(), options);
  EXPECT_EQ(calls.faults_met(), 1);
  testing::expect_failure_report(run, "Bad file number at address 0006:0000");
  EXPECT_EQ(run.standard_error, refusal("index file", name, "it"));
  EXPECT_EQ(testing::read_file(victim), victim_bytes);
  EXPECT_EQ(testing::file_names(victims.path()), std::set<std::string>{"VICTIM"});
  EXPECT_EQ(testing::file_names(dir.path()),
            (std::set<std::string>{"TRAVU.DAT", "DATA.DAT", "IDX.TXT", "$$$.TMP"}));
}

}  // namespace
}  // namespace vuvudava
