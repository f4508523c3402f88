// The job's own file under a name in a directory that others can write to:
// whatever stands under the name, the job writes only a regular file of its
// own, of mode 0600, and never what a link leads to.

#include "replace/private_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "support/faulty_system_calls.h"
#include "support/foreign_owner_calls.h"
#include "support/job_run.h"
#include "support/temp_dir.h"

namespace vuvudava {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::FaultySystemCalls;
using testing::TempDir;

const Bytes precious = testing::to_bytes("precious data");
const Bytes new_keys = testing::to_bytes("new keys");

// A work directory with the name to open and, apart from it, a victim file
// that a planted name may lead to.
struct WorkDirectory {
  TempDir dir;
  fs::path name = dir / "$$$.TMP";
  fs::path victim = dir / "victims" / "VICTIM.DAT";
  fs::path missing = dir / "victims" / "MISSING.DAT";

  WorkDirectory() {
    fs::create_directory(dir / "victims");
    testing::write_file(victim, precious);
  }

  void put_earlier_file() const {
    testing::write_file(name, "an earlier job's keys");
    fs::permissions(name, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::group_write | fs::perms::others_read);
  }
};

struct stat status_of(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status;
}

// The victim is as it was, and the name holds a regular file of the job's own
// with what the job wrote.
void expect_private_file_and_victim_unchanged(const WorkDirectory& work, const Bytes& contents) {
  EXPECT_EQ(testing::read_file(work.victim), precious);
  EXPECT_EQ(status_of(work.victim).st_nlink, 1u);
  EXPECT_FALSE(fs::exists(fs::symlink_status(work.missing)));
  const struct stat status = status_of(work.name);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(status.st_mode & 07777, private_file_mode);
  EXPECT_EQ(status.st_nlink, 1u);
  EXPECT_EQ(testing::read_file(work.name), contents);
}

void make_socket(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.string().size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, path.c_str());
  EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
      << std::strerror(errno);
  ::close(fd);
}

struct PlantedCase {
  const char* name;
  std::function<void(const WorkDirectory&)> plant;
  // The file of the name is reused rather than replaced (what is replaced is
  // gone: a link, a FIFO or a socket no longer stands under the name).
  bool reused;
};

const std::vector<PlantedCase>& planted_cases() {
  static const std::vector<PlantedCase> cases = {
      {"nothing", [](const WorkDirectory&) {}, false},
      {"an earlier work file readable by all", [](const WorkDirectory& w) { w.put_earlier_file(); },
       true},
      {"a symbolic link to a victim file",
       [](const WorkDirectory& w) { fs::create_symlink(w.victim, w.name); }, false},
      {"a dangling symbolic link",
       [](const WorkDirectory& w) { fs::create_symlink(w.missing, w.name); }, false},
      {"a hard link to a victim file",
       [](const WorkDirectory& w) { fs::create_hard_link(w.victim, w.name); }, false},
      {"a FIFO", [](const WorkDirectory& w) { ASSERT_EQ(::mkfifo(w.name.c_str(), 0666), 0); },
       false},
      {"a socket", [](const WorkDirectory& w) { make_socket(w.name); }, false},
  };
  return cases;
}

TEST(PrivateFile, WhateverStandsUnderTheNameTheJobWritesOnlyItsOwnFile) {
  for (const PlantedCase& c : planted_cases()) {
    SCOPED_TRACE(c.name);
    WorkDirectory work;
    c.plant(work);
    // The earlier file is held open, so that its inode cannot pass to another.
    const int earlier = c.reused ? ::open(work.name.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    FaultySystemCalls calls;
    const HostPath path(work.name, calls);
    PrivateFile opened = open_private_file(path, "work file");
    ASSERT_TRUE(opened.lock.is_held());
    EXPECT_EQ(opened.file.size_at_open(), 0u);
    opened.file.write_all(new_keys);

    // While the job has it, another one is kept off and changes nothing.
    try {
      open_private_file(HostPath(work.name, host_system_calls()), "work file");
      ADD_FAILURE() << "a second job got the file";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.kind(), FailureKind::file_already_open) << failure.diagnostic();
    }
    opened.file.close();

    expect_private_file_and_victim_unchanged(work, new_keys);
    if (c.reused) {
      struct stat earlier_status {};
      ASSERT_EQ(::fstat(earlier, &earlier_status), 0);
      ::close(earlier);
      EXPECT_EQ(status_of(work.name).st_ino, earlier_status.st_ino);
    }
    // The name is never followed when it is opened.
    for (const FaultySystemCalls::Open& open : calls.opens()) {
      EXPECT_NE(open.flags & O_NOFOLLOW, 0) << open.path;
    }
  }
}

TEST(PrivateFile, DirectoryUnderTheNameIsBadFileNumberAndLeftAlone) {
  WorkDirectory work;
  fs::create_directory(work.name);
  testing::write_file(work.name / "inside", precious);
  try {
    open_private_file(HostPath(work.name, host_system_calls()), "work file");
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind(), FailureKind::bad_file_number);
    EXPECT_EQ(failure.diagnostic(),
              "Bad file number: creating work file " + work.name.string() + ": Is a directory");
  }
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(work.name)));
  EXPECT_EQ(testing::read_file(work.name / "inside"), precious);
}

// Something else put under the name between the look at it and the open.
struct RaceCase {
  const char* name;
  bool earlier_file;
  // Run at the first open of the name, before it reaches the host.
  std::function<void(const WorkDirectory&)> change;
  // The failure the job must end with, if any.
  std::optional<FailureKind> failure;
};

void remove_name(const WorkDirectory& work) {
  fs::remove(work.name);
}

const std::vector<RaceCase>& race_cases() {
  static const std::vector<RaceCase> cases = {
      {"a symbolic link in place of the earlier file", true,
       [](const WorkDirectory& w) {
         remove_name(w);
         fs::create_symlink(w.victim, w.name);
       },
       std::nullopt},
      {"a hard link in place of the earlier file", true,
       [](const WorkDirectory& w) {
         remove_name(w);
         fs::create_hard_link(w.victim, w.name);
       },
       std::nullopt},
      {"a FIFO in place of the earlier file", true,
       [](const WorkDirectory& w) {
         remove_name(w);
         ASSERT_EQ(::mkfifo(w.name.c_str(), 0666), 0);
       },
       std::nullopt},
      {"a symbolic link under the missing name", false,
       [](const WorkDirectory& w) { fs::create_symlink(w.victim, w.name); }, std::nullopt},
      {"a dangling symbolic link under the missing name", false,
       [](const WorkDirectory& w) { fs::create_symlink(w.missing, w.name); }, std::nullopt},
      {"a directory in place of the earlier file", true,
       [](const WorkDirectory& w) {
         remove_name(w);
         fs::create_directory(w.name);
       },
       FailureKind::bad_file_number},
  };
  return cases;
}

TEST(PrivateFile, NameChangedBeforeItIsOpenedIsLookedAtAgain) {
  for (const RaceCase& c : race_cases()) {
    SCOPED_TRACE(c.name);
    WorkDirectory work;
    if (c.earlier_file) work.put_earlier_file();
    FaultySystemCalls calls;
    calls.add({SystemCall::open, "$$$.TMP", 1, 0, [&] { c.change(work); }});
    try {
      PrivateFile opened = open_private_file(HostPath(work.name, calls), "work file");
      EXPECT_FALSE(c.failure) << "no failure";
      opened.file.write_all(new_keys);
      opened.file.close();
      expect_private_file_and_victim_unchanged(work, new_keys);
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.kind(), c.failure) << failure.diagnostic();
      EXPECT_EQ(testing::read_file(work.victim), precious);
    }
    EXPECT_EQ(calls.faults_met(), 1);
  }
}

TEST(PrivateFile, NameThatKeepsChangingIsGivenUp) {
  WorkDirectory work;
  FaultySystemCalls calls;
  // Every create finds a new link just put there.
  for (int nth = 1; nth <= 10; ++nth) {
    calls.add({SystemCall::open, "$$$.TMP", nth, 0, [&] {
                 remove_name(work);
                 fs::create_symlink(work.victim, work.name);
               }});
  }
  try {
    open_private_file(HostPath(work.name, calls), "work file");
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind(), FailureKind::bad_file_number);
    EXPECT_EQ(failure.diagnostic(), "Bad file number: creating work file " + work.name.string() +
                                        ": the name kept changing while the job was setting it up");
  }
  EXPECT_EQ(testing::read_file(work.victim), precious);
}

// A file of the job's own on a file system that keeps no such bits cannot be
// narrowed: it is replaced by a new file of the job's own.
TEST(PrivateFile, FileThatCannotBeNarrowedIsReplaced) {
  WorkDirectory work;
  work.put_earlier_file();
  // Held open, so that its inode cannot be given to the new file.
  const int earlier = ::open(work.name.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(earlier, 0);
  struct stat earlier_status {};
  ASSERT_EQ(::fstat(earlier, &earlier_status), 0);
  FaultySystemCalls calls;
  calls.add({SystemCall::fchmod, "$$$.TMP", 1, EPERM});
  PrivateFile opened = open_private_file(HostPath(work.name, calls), "work file");
  EXPECT_EQ(calls.faults_met(), 1);
  opened.file.write_all(new_keys);
  opened.file.close();
  expect_private_file_and_victim_unchanged(work, new_keys);
  EXPECT_NE(status_of(work.name).st_ino, earlier_status.st_ino);
  // The earlier file was given up untouched.
  Bytes left(64);
  const ssize_t got = ::pread(earlier, left.data(), left.size(), 0);
  ::close(earlier);
  ASSERT_GE(got, 0);
  left.resize(static_cast<std::size_t>(got));
  EXPECT_EQ(left, testing::to_bytes("an earlier job's keys"));
}

// A long earlier file of the job's own: cutting it short in place would cost
// the job the time the host takes to free it, so a new file takes its name and
// the earlier one comes back, open and locked, for the caller to close.
const std::size_t long_file_bytes = (std::size_t{4} << 20) + 1;

Bytes long_earlier_keys() {
  Bytes keys(long_file_bytes);
  for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return keys;
}

// The bytes of the file of descriptor fd, whatever its name.
Bytes bytes_of(int fd) {
  struct stat status {};
  EXPECT_EQ(::fstat(fd, &status), 0);
  Bytes bytes(static_cast<std::size_t>(status.st_size));
  EXPECT_EQ(::pread(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  return bytes;
}

// Counts the calls that would change the file of the name, whichever it is.
void count_changes(FaultySystemCalls& calls, int& changes) {
  for (const SystemCall call : {SystemCall::write, SystemCall::ftruncate}) {
    calls.add({call, "$$$.TMP", 0, 0, [&] { ++changes; }});
  }
}

TEST(PrivateFile, LongEarlierFileGivesItsNameToANewOneAndComesBackUntouched) {
  WorkDirectory work;
  testing::write_file(work.name, long_earlier_keys());
  ASSERT_EQ(::chmod(work.name.c_str(), 0644), 0);
  const int earlier = ::open(work.name.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(earlier, 0);
  const struct stat before = status_of(work.name);
  FaultySystemCalls calls;
  int changes = 0;
  count_changes(calls, changes);

  PrivateFile opened = open_private_file(HostPath(work.name, calls), "work file");
  EXPECT_EQ(changes, 0);
  ASSERT_TRUE(opened.earlier_file.has_value());
  EXPECT_EQ(opened.earlier_file->identity(), (FileIdentity{before.st_dev, before.st_ino}));
  EXPECT_TRUE(opened.earlier_lock.is_held());
  ASSERT_TRUE(opened.lock.is_held());
  const struct stat now = status_of(work.name);
  EXPECT_NE(now.st_ino, before.st_ino);
  EXPECT_EQ(now.st_size, 0);
  EXPECT_EQ(now.st_mode & 07777, private_file_mode);
  EXPECT_EQ(opened.file.identity(), (FileIdentity{now.st_dev, now.st_ino}));
  // The new file keeps a second job off from the moment it has the name.
  try {
    open_private_file(HostPath(work.name, host_system_calls()), "work file");
    ADD_FAILURE() << "a second job got the file";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind(), FailureKind::file_already_open) << failure.diagnostic();
  }
  // The earlier file has no name left and every byte it had.
  struct stat earlier_now {};
  ASSERT_EQ(::fstat(earlier, &earlier_now), 0);
  EXPECT_EQ(earlier_now.st_nlink, 0u);
  EXPECT_EQ(bytes_of(earlier), long_earlier_keys());
  ::close(earlier);

  opened.earlier_file->abandon();
  opened.earlier_lock.release();
  opened.file.write_all(new_keys);
  opened.file.close();
  expect_private_file_and_victim_unchanged(work, new_keys);
  EXPECT_EQ(testing::file_names(work.dir.path()), (std::set<std::string>{"$$$.TMP", "victims"}));
}

struct InPlaceCase {
  const char* name;
  FaultySystemCalls::Fault refusal;
};

// Where no new file can take the name, the earlier one is cut short in place
// as a short one is, and nothing else is left in the directory.
TEST(PrivateFile, LongEarlierFileIsCutInPlaceWhereNoNewFileCanTakeItsName) {
  const std::vector<InPlaceCase> cases = {
      {"a file system without unnamed files",
       testing::on_unnamed_file(SystemCall::open, 1, EOPNOTSUPP)},
      {"a directory the job may not create in",
       testing::on_unnamed_file(SystemCall::open, 1, EACCES)},
      {"new files without permission bits", testing::on_unnamed_file(SystemCall::fchmod, 1, EPERM)},
      {"a name the job may not remove", {SystemCall::unlink, "$$$.TMP", 1, EACCES}},
  };
  for (const InPlaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    WorkDirectory work;
    testing::write_file(work.name, long_earlier_keys());
    const struct stat before = status_of(work.name);
    FaultySystemCalls calls;
    calls.add(c.refusal);
    PrivateFile opened = open_private_file(HostPath(work.name, calls), "work file");
    EXPECT_EQ(calls.faults_met(), 1);
    EXPECT_FALSE(opened.earlier_file.has_value());
    EXPECT_EQ(opened.file.identity(), (FileIdentity{before.st_dev, before.st_ino}));
    EXPECT_EQ(status_of(work.name).st_size, 0);
    opened.file.write_all(new_keys);
    opened.file.close();
    expect_private_file_and_victim_unchanged(work, new_keys);
    EXPECT_EQ(status_of(work.name).st_ino, before.st_ino);
    EXPECT_EQ(testing::file_names(work.dir.path()), (std::set<std::string>{"$$$.TMP", "victims"}));
  }
}

// Two jobs that meet at the moment the name passes to the new file: one of
// them goes on with a file of its own, and the other is refused.
TEST(PrivateFile, JobThatTakesTheNameWhileItPassesKeepsItAndTheOtherIsRefused) {
  WorkDirectory work;
  testing::write_file(work.name, long_earlier_keys());
  int other_job = -1;
  FaultySystemCalls calls;
  // Between the earlier file's removal and the new one's naming, another job
  // finds no name, and makes and locks its own file there.
  calls.add({SystemCall::linkat, "$$$.TMP", 1, 0, [&] {
               other_job = ::open(work.name.c_str(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
               ASSERT_GE(other_job, 0);
               ASSERT_EQ(::flock(other_job, LOCK_EX | LOCK_NB), 0);
             }});
  try {
    open_private_file(HostPath(work.name, calls), "work file");
    ADD_FAILURE() << "both jobs got a work file";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind(), FailureKind::file_already_open) << failure.diagnostic();
  }
  ASSERT_GE(other_job, 0);
  struct stat others {};
  ASSERT_EQ(::fstat(other_job, &others), 0);
  EXPECT_EQ(status_of(work.name).st_ino, others.st_ino);
  EXPECT_EQ(testing::file_names(work.dir.path()), (std::set<std::string>{"$$$.TMP", "victims"}));
  ::close(other_job);
}

// A second job that opened the earlier file before its name passed to the new
// one, and gets its lock only once the first job has let it go, at once and
// without waiting: the name no longer leads there, so it looks again, and the
// first job's new file keeps it off.
TEST(PrivateFile, JobThatLocksTheEarlierFileAfterItsNameWentIsKeptOffByTheNewOne) {
  WorkDirectory work;
  testing::write_file(work.name, long_earlier_keys());
  std::optional<PrivateFile> first;
  FaultySystemCalls second_calls;
  second_calls.add({SystemCall::flock, "$$$.TMP", 1, 0, [&] {
                      first.emplace(
                          open_private_file(HostPath(work.name, host_system_calls()), "work file"));
                      // As the first job does off its way once it has its file.
                      first->earlier_file->abandon();
                      first->earlier_lock.release();
                    }});
  try {
    open_private_file(HostPath(work.name, second_calls), "work file");
    ADD_FAILURE() << "two jobs got the work file";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind(), FailureKind::file_already_open) << failure.diagnostic();
  }
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(status_of(work.name).st_ino, first->file.identity().inode);
  first->file.write_all(new_keys);
  first->file.close();
  expect_private_file_and_victim_unchanged(work, new_keys);
}

// Another user's file under the name, as a job of root finds one in a shared
// directory: whatever its mode, the job never writes, narrows or reads it (its
// owner could widen the mode again and read the keys). It is replaced by a
// file of the job's own; a job of its owner that holds it keeps the job off;
// where the job may not remove it, the job is refused and says whose it is.
constexpr uid_t other_user = 65534;

struct ForeignFileCase {
  const char* name;
  mode_t mode;
  // What the host refuses besides, on calls of the name.
  std::vector<std::pair<SystemCall, int>> refusals;
  bool held_by_its_job;
  // The failure and the end of its diagnostic; none: replaced.
  std::optional<FailureKind> failure;
  std::string why;
};

const std::vector<ForeignFileCase>& foreign_file_cases() {
  const std::string not_ours = ": it is a file of user " + std::to_string(other_user) +
                               ", not of the job's user (" + std::to_string(::geteuid()) +
                               "), and the job may not remove it: ";
  static const std::vector<ForeignFileCase> cases = {
      {"readable by all", 0644, {}, false, std::nullopt, ""},
      {"that the job may not open", 0600, {{SystemCall::open, EACCES}}, false, std::nullopt, ""},
      {"held by a job of its owner",
       0600,
       {},
       true,
       FailureKind::file_already_open,
       ": another job holds it"},
      {"in a sticky directory",
       0644,
       {{SystemCall::unlink, EPERM}},
       false,
       FailureKind::file_already_open,
       not_ours + std::strerror(EPERM)},
      {"that the job may neither open nor remove",
       0600,
       {{SystemCall::open, EACCES}, {SystemCall::unlink, EACCES}},
       false,
       FailureKind::file_already_open,
       not_ours + std::strerror(EACCES)},
  };
  return cases;
}

// Opens the name with the planted file reported as other_user's, or as it
// is when it is really theirs; expects c's outcome, and that the planted file
// is as it was and was never read, written, narrowed or given away.
void expect_foreign_file_left_alone(const ForeignFileCase& c, bool really_theirs) {
  WorkDirectory work;
  testing::write_file(work.name, "another user's keys");
  ASSERT_EQ(::chmod(work.name.c_str(), c.mode), 0);
  if (really_theirs && ::chown(work.name.c_str(), other_user, other_user) != 0) {
    GTEST_SKIP() << "this user may not give a file away: " << std::strerror(errno);
  }
  // Held open, so that its inode cannot pass to the new file.
  const int planted = ::open(work.name.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(planted, 0);
  const struct stat before = status_of(work.name);
  const int holder = c.held_by_its_job ? ::open(work.name.c_str(), O_RDONLY | O_CLOEXEC) : -1;
  if (c.held_by_its_job) {
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  }

  FaultySystemCalls faults;
  for (const auto& [call, error] : c.refusals) faults.add({call, "$$$.TMP", 1, error});
  int touches = 0;
  for (const SystemCall call : {SystemCall::read, SystemCall::pread, SystemCall::write,
                                SystemCall::fchmod, SystemCall::ftruncate, SystemCall::fchown}) {
    faults.add({call, "$$$.TMP", 0, 0, [&] { ++touches; }});
  }
  testing::ForeignOwnerCalls calls(testing::identity_at(work.name.c_str()), other_user, faults);
  SystemCalls& used = really_theirs ? static_cast<SystemCalls&>(faults) : calls;
  try {
    PrivateFile opened = open_private_file(HostPath(work.name, used), "work file");
    EXPECT_FALSE(c.failure) << "no failure";
    EXPECT_EQ(touches, 0);
    EXPECT_NE(opened.file.identity(), (FileIdentity{before.st_dev, before.st_ino}));
    opened.file.write_all(new_keys);
    opened.file.close();
    expect_private_file_and_victim_unchanged(work, new_keys);
    EXPECT_EQ(status_of(work.name).st_uid, ::geteuid());
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind(), c.failure) << failure.diagnostic();
    EXPECT_EQ(failure.diagnostic(), std::string(failure_text(*c.failure)) + ": " +
                                        (c.held_by_its_job ? "locking" : "creating") +
                                        " work file " + work.name.string() + c.why);
    EXPECT_EQ(touches, 0);
    EXPECT_EQ(status_of(work.name).st_ino, before.st_ino);
  }
  if (holder >= 0) ::close(holder);
  struct stat after {};
  ASSERT_EQ(::fstat(planted, &after), 0);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_size, before.st_size);
  Bytes left(64);
  const ssize_t got = ::pread(planted, left.data(), left.size(), 0);
  ::close(planted);
  ASSERT_GE(got, 0);
  left.resize(static_cast<std::size_t>(got));
  EXPECT_EQ(left, testing::to_bytes("another user's keys"));
}

TEST(PrivateFile, AnotherUsersFileIsNeverTheJobsOwn) {
  for (const ForeignFileCase& c : foreign_file_cases()) {
    SCOPED_TRACE(c.name);
    expect_foreign_file_left_alone(c, false);
  }
}

// The same with the file given to another user for real, where this user may
// do so (root, whose narrowing of it would succeed).
TEST(PrivateFile, AFileGivenToAnotherUserIsNeverTheJobsOwn) {
  for (const ForeignFileCase& c : foreign_file_cases()) {
    SCOPED_TRACE(c.name);
    expect_foreign_file_left_alone(c, true);
    if (::testing::Test::IsSkipped()) return;
  }
}

}  // namespace
}  // namespace vuvudava
