// Which links final_target follows: in a sticky directory that all may write
// to, only those of the job's own user or of the directory's owner, at every
// link of a chain. The owners are what the system calls report, so that any
// user can run these; the modes are real.

#include "os/link_target.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "os/filtered_system_calls.h"
#include "support/temp_dir.h"

namespace vuvudava {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The host's calls, except that the files of chosen paths are reported as
// belonging to chosen users.
class OwnersAsSaid final : public FilteredSystemCalls {
 public:
  OwnersAsSaid() : FilteredSystemCalls(host_system_calls()) {}

  void say_owner(const fs::path& path, uid_t owner) { owners_[path.string()] = owner; }

  int stat(const char* path, struct stat* status) override {
    return with_owner(path, status, FilteredSystemCalls::stat(path, status));
  }
  int lstat(const char* path, struct stat* status) override {
    return with_owner(path, status, FilteredSystemCalls::lstat(path, status));
  }

 protected:
  int check(SystemCall, std::string_view, int) override { return 0; }

 private:
  int with_owner(const char* path, struct stat* status, int result) const {
    const auto found = owners_.find(path);
    if (result == 0 && found != owners_.end()) status->st_uid = found->second;
    return result;
  }

  std::map<std::string, uid_t> owners_;
};

const uid_t me = ::geteuid();
const uid_t someone = me + 1000;
const uid_t someone_else = me + 2000;

struct Case {
  const char* name;
  mode_t shared_mode;  // of the directory that holds the link IDX.TXT
  uid_t directory_owner;
  uid_t link_owner;
  // A second link between IDX.TXT and the file, in the shared directory, and
  // its owner; IDX.TXT itself then stands in a private directory.
  std::optional<uid_t> second_link_owner;
  bool followed;
};

const std::vector<Case> cases = {
    {"another user's link in a sticky directory all may write to", 01777, someone_else, someone,
     std::nullopt, false},
    {"the job's user's own link there", 01777, someone_else, me, std::nullopt, true},
    {"the directory owner's link there", 01777, someone, someone, std::nullopt, true},
    {"another user's link in a directory all may write to, not sticky", 0777, someone_else, someone,
     std::nullopt, true},
    {"another user's link in a sticky directory only its group may write to", 01775, someone_else,
     someone, std::nullopt, true},
    {"a chain whose second link is another user's in a shared directory", 01777, someone_else, me,
     someone, false},
    {"a chain of good links", 01777, someone_else, me, someone_else, true},
};

TEST(LinkTarget, LinksInSharedDirectoriesAreFollowedOnlyAsTheKernelWould) {
  for (const Case& c : cases) {
    for (const bool dangling : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (dangling ? ", dangling" : ""));
      TempDir shared;
      TempDir own;
      TempDir victims;
      ASSERT_EQ(::chmod(shared.path().c_str(), c.shared_mode), 0);
      const fs::path victim = victims / "VICTIM";
      if (!dangling) testing::write_file(victim, "victim");
      OwnersAsSaid calls;
      calls.say_owner(shared.path(), c.directory_owner);

      fs::path name = shared / "IDX.TXT";
      fs::path refused_link = name;
      if (c.second_link_owner) {
        name = own / "IDX.TXT";
        fs::create_symlink(shared / "LINK2", name);
        fs::create_symlink(victim, shared / "LINK2");
        calls.say_owner(name, c.link_owner);
        calls.say_owner(shared / "LINK2", *c.second_link_owner);
        refused_link = shared / "LINK2";
      } else {
        fs::create_symlink(victim, name);
        calls.say_owner(name, c.link_owner);
      }

      std::optional<Failure> failure;
      std::optional<fs::path> target;
      try {
        target = final_target(name, "index file", calls);
      } catch (const Failure& f) {
        failure = f;
      }
      if (c.followed) {
        ASSERT_FALSE(failure) << failure->diagnostic();
        EXPECT_EQ(*target, victim);
        continue;
      }
      ASSERT_TRUE(failure);
      EXPECT_EQ(failure->kind(), FailureKind::bad_file_number);
      const std::string which =
          refused_link == name ? "it" : "the link " + refused_link.string() + " on its way";
      EXPECT_EQ(failure->context(),
                "creating index file " + name.string() + ": " + which +
                    " is a symbolic link of another user in a shared directory, which is not "
                    "followed");
    }
  }
}

// A name that is no link is no business of the rule, wherever it stands.
TEST(LinkTarget, NoLinkLeadsToItselfInASharedDirectory) {
  TempDir shared;
  ASSERT_EQ(::chmod(shared.path().c_str(), 01777), 0);
  testing::write_file(shared / "IDX.TXT", "earlier");
  OwnersAsSaid calls;
  calls.say_owner(shared.path(), someone_else);
  calls.say_owner(shared / "IDX.TXT", someone);
  EXPECT_EQ(final_target(shared / "IDX.TXT", "index file", calls), shared / "IDX.TXT");
  EXPECT_EQ(final_target(shared / "NEW.TXT", "index file", calls), shared / "NEW.TXT");
}

}  // namespace
}  // namespace vuvudava
