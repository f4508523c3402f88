// The looks at a private file's name (lstat, then fstat of what was opened)
// and what each finding leads to: the job's own file reused, another user's
// or anything else replaced, a changed name looked at again.

#include "replace/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "base/failure.h"
#include "os/os_error.h"

namespace vuvudava {
namespace {

// Looks at a name that keeps changing this often before giving up.
constexpr int max_looks = 5;

// An earlier file of the job's own up to this long is cut short in place,
// which takes the host a moment; a longer one gives its name to a new file.
constexpr std::uint64_t cut_in_place_bytes = std::uint64_t{4} << 20;

// Open errors that mean the name no longer stands for what lstat saw: it is
// gone, a link, a FIFO without a reader or a directory now.
bool name_has_changed(int os_error) {
  return os_error == ENOENT || os_error == ELOOP || os_error == ENXIO || os_error == EISDIR;
}

// Passes the waits on, and remembers that there was one.
class NotedWait final : public LockWait {
 public:
  explicit NotedWait(LockWait& next) : next_(next) {}
  bool wait_again(const std::filesystem::path& host_path, std::string_view role) override {
    waited_ = true;
    return next_.wait_again(host_path, role);
  }
  bool waited() const { return waited_; }

 private:
  LockWait& next_;
  bool waited_ = false;
};

class PrivateFileOpening {
 public:
  PrivateFileOpening(const HostPath& path, const std::string& role, LockWait& wait)
      : path_(path), role_(role), calls_(path.system_calls()), wait_(wait) {}

  // One look at the name and what it takes; nothing when the name changed
  // under the job and must be looked at again.
  std::optional<PrivateFile> look();

 private:
  std::optional<PrivateFile> create_new();
  std::optional<PrivateFile> reuse(const struct stat& found);
  std::optional<PrivateFile> replace_others(const struct stat& found);
  // What giving the name of an earlier file of the job's own to a new one
  // came to.
  enum class Renaming : std::uint8_t {
    named,       // the new file has the name, the earlier one none
    not_here,    // no new file can be made there, or the name not removed
    name_taken,  // another process took the name meanwhile: look again
  };
  // Makes a new file of the job's own, unnamed, of mode 0600 and locked, and
  // gives it the name in place of the earlier file, which the caller holds
  // locked; fresh holds it when named.
  Renaming give_name_to_new_file(std::optional<PrivateFile>& fresh);
  // Removes what stands under the name and creates a new file. found is what
  // was found there when it is another user's file, which the job is refused
  // where it may not remove it.
  std::optional<PrivateFile> replace(const struct stat* others = nullptr);

  // The lock of file, or nothing when the job waited for it and the name no
  // longer stands for file: it must be looked at again.
  std::optional<FileLock> lock_or_look_again(HostFile& file);
  // True when the name still stands for file, a regular file of one link.
  bool name_leads_to(const HostFile& file);

  const HostPath& path_;
  const std::string& role_;
  SystemCalls& calls_;
  LockWait& wait_;
};

std::optional<PrivateFile> PrivateFileOpening::look() {
  struct stat found {};
  if (calls_.lstat(path_.c_str(), &found) != 0) {
    if (errno != ENOENT) throw os_failure(FileAction::creating, role_, path_, errno);
    return create_new();
  }
  if (S_ISDIR(found.st_mode)) {
    throw Failure(FailureKind::bad_file_number, file_context(FileAction::creating, role_, path_),
                  EISDIR);
  }
  if (S_ISREG(found.st_mode) && found.st_nlink == 1) {
    if (found.st_uid == ::geteuid()) return reuse(found);
    return replace_others(found);
  }
  return replace();
}

std::optional<PrivateFile> PrivateFileOpening::create_new() {
  int error = 0;
  std::optional<HostFile> file = HostFile::try_open(
      path_, role_, calls_, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, private_file_mode, error);
  if (!file) {
    // Another job or process has just made the name: look at it again.
    if (error == EEXIST) return std::nullopt;
    throw os_failure(FileAction::creating, role_, path_, error);
  }
  std::optional<FileLock> lock = lock_or_look_again(*file);
  if (!lock) return std::nullopt;
  return PrivateFile{std::move(*file), std::move(*lock), std::nullopt, FileLock()};
}

std::optional<PrivateFile> PrivateFileOpening::reuse(const struct stat& found) {
  int error = 0;
  std::optional<HostFile> file =
      HostFile::try_open(path_, role_, calls_, O_WRONLY | O_NOFOLLOW, 0, error);
  if (!file) {
    if (name_has_changed(error)) return std::nullopt;
    throw os_failure(FileAction::creating, role_, path_, error);
  }
  if (!file->is_regular() || file->link_count() != 1 ||
      file->identity() != FileIdentity{found.st_dev, found.st_ino}) {
    file->abandon();
    return std::nullopt;
  }
  // Locked before anything changes, so that a job that finds another one at
  // work destroys nothing.
  std::optional<FileLock> lock = lock_or_look_again(*file);
  if (!lock) return std::nullopt;
  if (file->size_at_open() > cut_in_place_bytes) {
    // Cutting a large file short takes the host long (its blocks and cached
    // pages freed), and on some file systems makes its next close write it
    // out: a new file takes the name instead, and the earlier one goes back
    // to the caller, to be closed where it costs the job nothing.
    std::optional<HostFile> earlier = std::move(file);
    switch (std::optional<PrivateFile> fresh; give_name_to_new_file(fresh)) {
      case Renaming::named:
        fresh->earlier_file = std::move(earlier);
        fresh->earlier_lock = std::move(*lock);
        return fresh;
      case Renaming::name_taken:
        return std::nullopt;
      case Renaming::not_here:
        file = std::move(earlier);
        break;
    }
  }
  if (file->permissions() != private_file_mode && !file->try_set_permissions(private_file_mode)) {
    // A file the job cannot make its own goes, as a planted one does. The lock
    // on it is held until the new file has its own.
    return replace();
  }
  file->truncate();
  return PrivateFile{std::move(*file), std::move(*lock), std::nullopt, FileLock()};
}

std::optional<PrivateFile> PrivateFileOpening::replace_others(const struct stat& found) {
  // Another user's file is never written, narrowed or read: that user could
  // widen its mode again and read the keys. Where the job may open it, a job
  // of that user at work in it keeps this one off, as the job's own would.
  int error = 0;
  std::optional<HostFile> file =
      HostFile::try_open(path_, role_, calls_, O_RDONLY | O_NOFOLLOW, 0, error);
  if (!file) {
    if (name_has_changed(error)) return std::nullopt;
    if (error != EACCES && error != EPERM) {
      throw os_failure(FileAction::creating, role_, path_, error);
    }
    return replace(&found);
  }
  if (!file->is_regular() || file->identity() != FileIdentity{found.st_dev, found.st_ino}) {
    file->abandon();
    return std::nullopt;
  }
  // Held until the new file has its own lock.
  std::optional<FileLock> lock = lock_or_look_again(*file);
  if (!lock) return std::nullopt;
  return replace(&found);
}

PrivateFileOpening::Renaming PrivateFileOpening::give_name_to_new_file(
    std::optional<PrivateFile>& fresh) {
  std::optional<HostFile> file;
  try {
    file = HostFile::create_unnamed(path_.parent_path(), path_, role_, calls_);
  } catch (const Failure&) {
    // A directory the job may not create in: the earlier file is still its
    // own to cut short.
    return Renaming::not_here;
  }
  if (!file) return Renaming::not_here;
  if (!file->try_set_permissions(private_file_mode)) {
    file->abandon();
    return Renaming::not_here;
  }
  // Nobody else can open an unnamed file: its lock is had at once, and the
  // file has it before any other job can find it under the name.
  FileLock lock = file->lock();
  if (calls_.unlink(path_.c_str()) != 0 && errno != ENOENT) {
    file->abandon();
    return Renaming::not_here;
  }
  // No job can have the name between the two calls but one that makes its
  // own file there, which it then holds.
  if (!file->link_as(path_)) {
    file->abandon();
    return Renaming::name_taken;
  }
  fresh.emplace(PrivateFile{std::move(*file), std::move(lock), std::nullopt, FileLock()});
  return Renaming::named;
}

std::optional<FileLock> PrivateFileOpening::lock_or_look_again(HostFile& file) {
  NotedWait wait(wait_);
  FileLock lock = file.lock(wait);
  // The job that held it may have gone meanwhile, and something else taken
  // the name; or a job that held it gave the name to a new file and then let
  // this one go, with or without a wait here.
  if (!name_leads_to(file)) {
    file.abandon();
    return std::nullopt;
  }
  return lock;
}

bool PrivateFileOpening::name_leads_to(const HostFile& file) {
  struct stat found {};
  if (calls_.lstat(path_.c_str(), &found) != 0) return false;
  return S_ISREG(found.st_mode) && found.st_nlink == 1 &&
         FileIdentity{found.st_dev, found.st_ino} == file.identity();
}

std::optional<PrivateFile> PrivateFileOpening::replace(const struct stat* others) {
  if (calls_.unlink(path_.c_str()) != 0) {
    const int error = errno;
    // A directory has taken the name: the next look refuses it.
    if (error == EISDIR) return std::nullopt;
    if (others != nullptr && (error == EPERM || error == EACCES)) {
      // A sticky directory, or one the job may not write to: the file stays
      // that user's, and the job does not go on without a work file of its own.
      throw Failure(FailureKind::file_already_open,
                    file_context(FileAction::creating, role_, path_) + ": it is a file of user " +
                        std::to_string(others->st_uid) + ", not of the job's user (" +
                        std::to_string(::geteuid()) + "), and the job may not remove it",
                    error);
    }
    if (error != ENOENT) throw os_failure(FileAction::replacing, role_, path_, error);
  }
  return create_new();
}

}  // namespace

PrivateFile open_private_file(const HostPath& host_path, const std::string& role, LockWait& wait) {
  PrivateFileOpening opening(host_path, role, wait);
  for (int looks = 0; looks < max_looks; ++looks) {
    if (std::optional<PrivateFile> opened = opening.look()) return std::move(*opened);
  }
  throw Failure(FailureKind::bad_file_number,
                file_context(FileAction::creating, role, host_path) +
                    ": the name kept changing while the job was setting it up");
}

}  // namespace vuvudava
