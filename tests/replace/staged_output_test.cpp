#include "replace/staged_output.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/failure.h"
#include "replace/staging_names.h"
#include "support/faulty_system_calls.h"
#include "support/temp_dir.h"

namespace vuvudava {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::FaultySystemCalls;
using testing::TempDir;

std::set<std::string> names_in(const fs::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// What a closed sequential output file of "new" holds.
const Bytes new_contents = [] {
  Bytes bytes = testing::to_bytes("new");
  bytes.resize(128, 0x1A);
  return bytes;
}();

// The ways the new file can be staged: unnamed, or under a temporary name
// where the file system refuses unnamed files, as some do.
struct Staging {
  const char* name;
  int refusal;  // the errno every O_TMPFILE open gets; 0: none
};
const std::vector<Staging> stagings = {
    {"unnamed", 0}, {"named, no unnamed files", EOPNOTSUPP}, {"named, an old kernel", EISDIR}};

// System calls that stage as s says.
struct StagingCalls {
  explicit StagingCalls(const Staging& s) {
    if (s.refusal != 0) calls.add(testing::on_unnamed_file(SystemCall::open, 0, s.refusal));
  }
  HostPath path(const fs::path& p) { return HostPath(p, calls); }
  FaultySystemCalls calls;
};

std::optional<Failure> failure_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const Failure& failure) {
    return failure;
  }
  return std::nullopt;
}

TEST(StagedOutput, TakesThePlaceOfTheEarlierFileOnlyWhenCommitted) {
  for (const Staging& s : stagings) {
    for (const bool earlier : {false, true}) {
      SCOPED_TRACE(std::string(s.name) + (earlier ? ", with an earlier file" : ""));
      TempDir dir;
      StagingCalls calls(s);
      if (earlier) testing::write_file(dir / "IDX.TXT", "old");
      StagedOutput staged = StagedOutput::create(calls.path(dir / "IDX.TXT"), "index file");
      staged.output().write_text("new");
      // Until the commit the name shows the earlier file, or none; beside it
      // are the lock file and, when it has one, the staged file's name.
      std::set<std::string> during = {"IDX.TXT.lock"};
      if (earlier) during.insert("IDX.TXT");
      if (s.refusal != 0) during.insert("IDX.TXT.new-" + std::to_string(::getpid()) + "-0");
      EXPECT_EQ(names_in(dir.path()), during);
      if (earlier) {
        EXPECT_EQ(testing::read_file(dir / "IDX.TXT"), testing::to_bytes("old"));
      }
      staged.commit();
      EXPECT_EQ(testing::read_file(dir / "IDX.TXT"), new_contents);
      EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"IDX.TXT"});
    }
  }
}

TEST(StagedOutput, UncommittedOutputLeavesTheEarlierFileAsItWas) {
  for (const Staging& s : stagings) {
    for (const bool earlier : {false, true}) {
      SCOPED_TRACE(std::string(s.name) + (earlier ? ", with an earlier file" : ""));
      TempDir dir;
      StagingCalls calls(s);
      if (earlier) testing::write_file(dir / "IDX.TXT", "old");
      {
        StagedOutput staged = StagedOutput::create(calls.path(dir / "IDX.TXT"), "index file");
        staged.output().write_text("new");
        staged.output().finish();
      }
      if (earlier) {
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"IDX.TXT"});
        EXPECT_EQ(testing::read_file(dir / "IDX.TXT"), testing::to_bytes("old"));
      } else {
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{});
      }
    }
  }
}

TEST(StagedOutput, SecondWriterOfTheSameFileIsRefusedAndTouchesNothing) {
  for (const bool earlier : {false, true}) {
    SCOPED_TRACE(earlier ? "with an earlier file" : "without an earlier file");
    TempDir dir;
    if (earlier) testing::write_file(dir / "IDX.TXT", "old");
    StagedOutput first =
        StagedOutput::create(HostPath(dir / "IDX.TXT", host_system_calls()), "index file");
    first.output().write_text("new");
    const std::set<std::string> before = names_in(dir.path());
    const std::optional<Failure> refused = failure_of([&] {
      StagedOutput::create(HostPath(dir / "IDX.TXT", host_system_calls()), "index file");
    });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind(), FailureKind::file_already_open);
    EXPECT_EQ(refused->context(),
              "locking index file " + (dir / "IDX.TXT").string() + ": another job holds it");
    // The second writer neither left a file nor removed the first one's lock file.
    EXPECT_EQ(names_in(dir.path()), before);
    first.commit();
    EXPECT_EQ(testing::read_file(dir / "IDX.TXT"), new_contents);
    // Once the first is done the name is free again.
    StagedOutput::create(HostPath(dir / "IDX.TXT", host_system_calls()), "index file").commit();
  }
}

// The temporary and lock names are cut short where the name with its suffix
// would be longer than a directory takes.
TEST(StagedOutput, LongestNameGetsNamesBesideItThatFit) {
  TempDir dir;
  StagingCalls calls(stagings[1]);
  const std::string name = std::string(251, 'X') + ".IDX";
  StagedOutput staged = StagedOutput::create(calls.path(dir / name), "index file");
  for (const std::string& beside : names_in(dir.path())) {
    EXPECT_EQ(beside.size(), 255u) << beside;
  }
  EXPECT_EQ(names_in(dir.path()).size(), 2u);
  staged.output().write_text("new");
  staged.commit();
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{name});
  EXPECT_EQ(testing::read_file(dir / name), new_contents);
}

TEST(StagedOutput, AFifoWithoutAReaderIsNotReady) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "IDX.TXT").c_str(), 0600), 0);
  const std::optional<Failure> failure = failure_of(
      [&] { StagedOutput::create(HostPath(dir / "IDX.TXT", host_system_calls()), "index file"); });
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind(), FailureKind::disk_not_ready);
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"IDX.TXT"});
}

// Where the host will not rename over the name (EBUSY: a file bound over it)
// or cannot swap two names (EINVAL), the new contents still take its place.
TEST(StagedOutput, NameThatCannotBeSwappedStillGetsTheNewContents) {
  struct Case {
    const char* name;
    int swap_error;
    bool same_file;  // the contents were copied into the earlier file
  };
  for (const Case& c :
       {Case{"no rename over it", EBUSY, true}, Case{"no swapping names", EINVAL, false}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    testing::write_file(dir / "IDX.TXT", "old");
    struct stat before {};
    ASSERT_EQ(::stat((dir / "IDX.TXT").c_str(), &before), 0);
    FaultySystemCalls calls;
    calls.add({SystemCall::renameat2, "", 1, c.swap_error});
    StagedOutput staged = StagedOutput::create(HostPath(dir / "IDX.TXT", calls), "index file");
    staged.output().write_text("new");
    staged.commit();
    EXPECT_EQ(calls.faults_met(), 1);
    EXPECT_EQ(testing::read_file(dir / "IDX.TXT"), new_contents);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"IDX.TXT"});
    struct stat after {};
    ASSERT_EQ(::stat((dir / "IDX.TXT").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino == before.st_ino, c.same_file);
  }
}

// A file bound over the name is known for one at set-up: it is locked itself
// and the contents are copied into it, no rename is tried.
TEST(StagedOutput, FileMountedOverTheNameIsWrittenInPlaceAtTheEnd) {
  TempDir dir;
  TempDir elsewhere;
  testing::write_file(elsewhere / "BOUND.IDX", "old");
  testing::write_file(dir / "IDX.TXT", "");
  if (::mount((elsewhere / "BOUND.IDX").c_str(), (dir / "IDX.TXT").c_str(), nullptr, MS_BIND,
              nullptr) != 0) {
    GTEST_SKIP() << "cannot bind a file here: " << std::strerror(errno);
  }
  struct Unmount {
    fs::path point;
    ~Unmount() { ::umount2(point.c_str(), MNT_DETACH); }
  } unmount{dir / "IDX.TXT"};
  FaultySystemCalls calls;
  calls.add({SystemCall::renameat2, "", 0, EIO});
  calls.add({SystemCall::rename, "", 0, EIO});
  {
    StagedOutput staged = StagedOutput::create(HostPath(dir / "IDX.TXT", calls), "index file");
    staged.output().write_text("new");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"IDX.TXT"});
    EXPECT_EQ(testing::read_file(dir / "IDX.TXT"), testing::to_bytes("old"));
    const std::optional<Failure> second = failure_of([&] {
      StagedOutput::create(HostPath(dir / "IDX.TXT", host_system_calls()), "index file");
    });
    ASSERT_TRUE(second);
    EXPECT_EQ(second->kind(), FailureKind::file_already_open);
    staged.commit();
  }
  EXPECT_EQ(calls.faults_met(), 0);
  EXPECT_EQ(testing::read_file(elsewhere / "BOUND.IDX"), new_contents);
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"IDX.TXT"});
  EXPECT_EQ(names_in(elsewhere.path()), std::set<std::string>{"BOUND.IDX"});
}

// A link that leads elsewhere by the end of the job: the new index would go
// where nobody looks for it, so nothing is replaced.
TEST(StagedOutput, LinkChangedDuringTheJobReplacesNothing) {
  TempDir dir;
  testing::write_file(dir / "A.IDX", "old a");
  testing::write_file(dir / "B.IDX", "old b");
  fs::create_symlink("A.IDX", dir / "IDX.TXT");
  StagedOutput staged =
      StagedOutput::create(HostPath(dir / "IDX.TXT", host_system_calls()), "index file");
  staged.output().write_text("new");
  fs::remove(dir / "IDX.TXT");
  fs::create_symlink("B.IDX", dir / "IDX.TXT");
  const std::optional<Failure> failure = failure_of([&] { staged.commit(); });
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind(), FailureKind::device_io_error);
  EXPECT_NE(failure->context().find("no longer leads to"), std::string::npos) << failure->context();
  staged.abandon();
  EXPECT_EQ(testing::read_file(dir / "A.IDX"), testing::to_bytes("old a"));
  EXPECT_EQ(testing::read_file(dir / "B.IDX"), testing::to_bytes("old b"));
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"A.IDX", "B.IDX", "IDX.TXT"}));
}

// The new file takes the earlier one's mode; a file system that keeps no
// permission bits (EPERM) is no failure.
TEST(StagedOutput, NewFileHasTheEarlierOnesModeWhereTheFileSystemKeepsIt) {
  for (const bool kept : {true, false}) {
    SCOPED_TRACE(kept ? "bits kept" : "no bits kept");
    TempDir dir;
    testing::write_file(dir / "IDX.TXT", "old");
    fs::permissions(dir / "IDX.TXT", fs::perms::owner_read | fs::perms::owner_write);
    FaultySystemCalls calls;
    if (!kept) calls.add({SystemCall::fchmod, "", 1, EPERM});
    StagedOutput staged = StagedOutput::create(HostPath(dir / "IDX.TXT", calls), "index file");
    staged.output().write_text("new");
    staged.commit();
    EXPECT_EQ(calls.faults_met(), kept ? 0 : 1);
    EXPECT_EQ(testing::read_file(dir / "IDX.TXT"), new_contents);
    const fs::perms mode = fs::status(dir / "IDX.TXT").permissions();
    EXPECT_EQ(mode == (fs::perms::owner_read | fs::perms::owner_write), kept);
  }
}

// A process that has ended: its number is free until the system reuses it.
pid_t ended_process() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

TEST(StagedOutput, LeftoversOfKilledWritersGoAndNothingElse) {
  TempDir dir;
  const std::string gone = std::to_string(ended_process());
  const std::string alive = std::to_string(::getppid());
  const std::vector<std::string> removed = {"IDX.TXT.new-" + gone + "-0",
                                            "IDX.TXT.new-" + gone + "-17"};
  const std::vector<std::string> kept = {
      "IDX.TXT.new-" + alive + "-0",  // a live process's
      "OUT.TXT.new-" + gone + "-0",   // another file's
      "IDX.TXT.new-" + gone + "-0.bak",
      "IDX.TXT.new--0",
      "IDX.TXT.new-" + gone + "-",
      "IDX.TXT.new-" + gone,
      "IDX.TXT.new-x" + gone + "-0",
      "XIDX.TXT.new-" + gone + "-0",
      "IDX.TXT",
  };
  for (const std::string& name : removed) testing::write_file(dir / name, "left");
  for (const std::string& name : kept) testing::write_file(dir / name, "kept");

  StagedOutput staged =
      StagedOutput::create(HostPath(dir / "IDX.TXT", host_system_calls()), "index file");
  staged.abandon();
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>(kept.begin(), kept.end()));
}

TEST(StagingNames, ProcessOfAStagedName) {
  const fs::path target = "/d/IDX.TXT";
  EXPECT_EQ(staged_file_process(target, staged_file_path(target, 4242, 7).filename().string()),
            4242);
  const fs::path long_target = "/d/" + std::string(251, 'X') + ".IDX";
  const std::string long_name = staged_file_path(long_target, 99, 3).filename().string();
  EXPECT_EQ(long_name.size(), 255u);
  EXPECT_EQ(staged_file_process(long_target, long_name), 99);
  // The uncut name with the same suffix is not what this target stages.
  EXPECT_EQ(staged_file_process(long_target, long_target.filename().string() + ".new-99-3"),
            std::nullopt);
  for (const char* name : {"IDX.TXT", "IDX.TXT.new-0-1", "IDX.TXT.new--1", "IDX.TXT.new-1-",
                           "IDX.TXT.new-1-2-3", "IDX.TXT.new-+1-2", "IDX.TXT.old-1-2",
                           "IDX.TXT.new-99999999999999999999-1", "IDX.TX.new-1-2"}) {
    EXPECT_EQ(staged_file_process(target, name), std::nullopt) << name;
  }
  EXPECT_EQ(lock_file_path(target), "/d/IDX.TXT.lock");
  EXPECT_EQ(lock_file_path(long_target).filename().string().size(), 255u);
}

// Writers race for the lock at the system-call seam. Writer A is set up
// while, just before one of its calls on the lock file, others act: writer B,
// which held the lock, ends (and removes the lock file); someone removes or
// replaces the lock file; writer C takes the lock anew. Whatever the order, at
// most one writer holds the lock, and A runs only when nobody else does.
TEST(StagedOutput, AtMostOneWriterHoldsTheLockWhateverTheInterleaving) {
  enum class Meddling { none, removed, replaced };
  struct Interleaving {
    const char* name;
    SystemCall before;  // A's call on the lock file before which the others act
    bool b_holds;       // B holds the lock when A starts
    bool b_ends;        // ... and ends at that call
    Meddling meddling;  // what happens to the lock file then
    bool c_comes;       // C takes the lock then
    bool a_runs;
  };
  using C = SystemCall;
  const std::vector<Interleaving> interleavings = {
      // A opened the lock file B holds; B ends: A locks a removed file, finds
      // out and locks a new one, unless C was there first.
      {"B ends after A opened", C::flock, true, true, Meddling::none, false, true},
      {"B ends after A opened, C comes", C::flock, true, true, Meddling::none, true, false},
      // The lock file removed or replaced by hand after A opened or locked it.
      {"removed after A opened, C comes", C::flock, false, false, Meddling::removed, true, false},
      {"removed after A locked, C comes", C::lstat, false, false, Meddling::removed, true, false},
      {"removed after A locked", C::lstat, false, false, Meddling::removed, false, true},
      {"replaced after A opened, C comes", C::flock, false, false, Meddling::replaced, true, false},
      {"replaced after A locked, C comes", C::lstat, false, false, Meddling::replaced, true, false},
      {"replaced after A locked", C::lstat, false, false, Meddling::replaced, false, true},
      // B still at work: A is refused at once.
      {"B at work", C::flock, true, false, Meddling::none, false, false},
  };
  for (const Interleaving& c : interleavings) {
    for (const bool earlier : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (earlier ? ", with an earlier file" : ""));
      TempDir dir;
      const fs::path index = dir / "IDX.TXT";
      const fs::path lock = dir / "IDX.TXT.lock";
      if (earlier) testing::write_file(index, "old");
      const HostPath host(index, host_system_calls());
      std::optional<StagedOutput> b;
      if (c.b_holds) b.emplace(StagedOutput::create(host, "index file"));
      std::optional<StagedOutput> third;
      FaultySystemCalls calls;
      calls.add({c.before, "IDX.TXT.lock", 1, 0, [&] {
                   if (c.b_ends) b->commit();
                   if (c.meddling == Meddling::removed) fs::remove(lock);
                   if (c.meddling == Meddling::replaced) {
                     testing::write_file(dir / "other", "");
                     fs::rename(dir / "other", lock);
                   }
                   if (c.c_comes) third.emplace(StagedOutput::create(host, "index file"));
                 }});
      std::optional<StagedOutput> a;
      const std::optional<Failure> refused = failure_of(
          [&] { a.emplace(StagedOutput::create(HostPath(index, calls), "index file")); });
      ASSERT_EQ(calls.faults_met(), 1);
      EXPECT_EQ(a.has_value(), c.a_runs);
      if (!c.a_runs) {
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->kind(), FailureKind::file_already_open) << refused->diagnostic();
      }
      const bool b_runs = b && !c.b_ends;
      EXPECT_EQ(int{a.has_value()} + int{third.has_value()} + int{b_runs}, 1);
      // Whoever runs holds the lock that a newcomer meets.
      const std::optional<Failure> newcomer =
          failure_of([&] { StagedOutput::create(host, "index file"); });
      ASSERT_TRUE(newcomer);
      EXPECT_EQ(newcomer->kind(), FailureKind::file_already_open);
      // When all have ended, nothing but the index is left.
      if (a) a->commit();
      if (third) third->commit();
      if (b) b->abandon();
      EXPECT_EQ(names_in(dir.path()), (earlier || a || third || c.b_ends)
                                          ? std::set<std::string>{"IDX.TXT"}
                                          : std::set<std::string>{});
    }
  }
}

}  // namespace
}  // namespace vuvudava
