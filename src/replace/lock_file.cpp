// The taking of a lock file: made or opened, checked to be an empty regular
// file, locked, and taken again while its name leads elsewhere; and its
// removal, while still the file locked, before the lock goes.

#include "replace/lock_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>
#include <utility>

#include "base/failure.h"
#include "os/os_error.h"
#include "replace/held_lock_files.h"
#include "replace/staging_names.h"

namespace vuvudava {
namespace {

// Read-only is enough for flock, and lets a lock file left by another user be
// taken over. O_NONBLOCK keeps a FIFO planted at the name from blocking.
constexpr int lock_file_flags = O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
constexpr mode_t lock_file_mode = 0666;

// Rounds of the loop before the lock file is taken to be fought over.
constexpr int lock_attempts = 100;

// True for what a lock file is: an empty regular file. Anything else under
// the name is someone's file, which the job neither locks nor removes.
bool is_lock_file(const struct stat& status) {
  return S_ISREG(status.st_mode) && status.st_size == 0;
}

std::string what_holds_the_name(const struct stat& status) {
  if (S_ISREG(status.st_mode)) return "a file of " + std::to_string(status.st_size) + " bytes";
  if (S_ISDIR(status.st_mode)) return "a directory";
  if (S_ISLNK(status.st_mode)) return "a symbolic link";
  if (S_ISFIFO(status.st_mode)) return "a FIFO";
  if (S_ISSOCK(status.st_mode)) return "a socket";
  return "a device";
}

// The failure of a lock file that cannot be made because the directory of
// the file it locks is not there: that directory is what is missing.
std::optional<Failure> missing_directory(const std::filesystem::path& target,
                                         const std::string& role, int error, SystemCalls& calls) {
  if (error != ENOENT) return std::nullopt;
  const std::filesystem::path directory = target.parent_path();
  struct stat status {};
  if (directory.empty() || calls.stat(directory.c_str(), &status) == 0 || errno != ENOENT) {
    return std::nullopt;
  }
  return Failure(FailureKind::file_not_found, file_context(FileAction::creating, role, target) +
                                                  ": the directory " + directory.string() +
                                                  " does not exist");
}

Failure name_taken(const std::string& lock_role, const std::filesystem::path& path,
                   const struct stat& status) {
  return Failure(FailureKind::file_already_open,
                 file_context(FileAction::creating, lock_role, path) + ": the name is taken by " +
                     what_holds_the_name(status) + ", which is no lock file");
}

}  // namespace

LockFile LockFile::acquire(const std::filesystem::path& target, const std::string& role,
                           std::span<const FileInUse> in_use, SystemCalls& calls, LockWait& wait) {
  const std::filesystem::path path = lock_file_path(target);
  const std::string lock_role = "lock file of the " + role;
  // Rounds that found the lock file changed although the lock came at once:
  // a lock file that others fight over. One that changed while the job waited
  // was given up by the job it waited for, as every holder does.
  for (int changes = 0; changes < lock_attempts;) {
    // From making the lock file to entering it held, no handler may end the
    // process: it would leave a lock file that it does not know of.
    std::optional<InterruptsDeferred> deferred(std::in_place);
    int fd = -1;
    do {
      fd = calls.open(path.c_str(), lock_file_flags, lock_file_mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      // A directory, link or socket under the name cannot be opened as one.
      const int error = errno;
      struct stat found {};
      if (calls.lstat(path.c_str(), &found) == 0 && !is_lock_file(found)) {
        throw name_taken(lock_role, path, found);
      }
      if (std::optional<Failure> missing = missing_directory(target, role, error, calls)) {
        throw *missing;
      }
      throw os_failure(FileAction::creating, lock_role, path, error);
    }
    FileLock lock(calls, fd);

    struct stat status {};
    if (calls.fstat(fd, &status) != 0)
      throw os_failure(FileAction::creating, lock_role, path, errno);
    if (!is_lock_file(status)) throw name_taken(lock_role, path, status);
    const FileIdentity identity{status.st_dev, status.st_ino};
    refuse_if_in_use(identity, in_use, lock_role, path);

    bool waited = false;
    while (calls.flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) throw os_failure(FileAction::locking, role, target, errno);
      // Another job's file: the job may stop, or be ended, while it waits.
      deferred.reset();
      if (!wait.wait_again(target, role)) {
        throw Failure(FailureKind::file_already_open,
                      file_context(FileAction::locking, role, target) + ": another job holds it");
      }
      deferred.emplace();
      waited = true;
    }
    // A holder removes the lock file before it lets go: a lock taken on a file
    // that no longer has the name is worth nothing.
    if (entry_identity_of(path, calls) == identity) {
      return LockFile(calls, path, identity, std::move(lock));
    }
    if (!waited) ++changes;
  }
  throw Failure(FailureKind::file_already_open,
                file_context(FileAction::locking, role, target) + ": its lock file keeps changing");
}

LockFile::LockFile(SystemCalls& calls, std::filesystem::path path, FileIdentity identity,
                   FileLock lock)
    : calls_(&calls),
      path_(std::move(path)),
      identity_(identity),
      lock_(std::move(lock)),
      held_entry_(enter_held_lock_file(path_, identity_)) {}

LockFile::LockFile(LockFile&& other) noexcept
    : calls_(other.calls_),
      path_(std::move(other.path_)),
      identity_(other.identity_),
      lock_(std::move(other.lock_)),
      held_entry_(std::exchange(other.held_entry_, -1)) {}

void LockFile::release() noexcept {
  if (!lock_.is_held()) return;
  // Only the lock file this holder took, and only while it is still empty; the
  // name leads to no other while the lock is held, unless someone outside the
  // jobs changed it or wrote into it.
  struct stat status {};
  if (calls_->lstat(path_.c_str(), &status) == 0 &&
      FileIdentity{status.st_dev, status.st_ino} == identity_ && is_lock_file(status)) {
    calls_->unlink(path_.c_str());
  }
  drop_held_lock_file(std::exchange(held_entry_, -1));
  lock_.release();
}

}  // namespace vuvudava
