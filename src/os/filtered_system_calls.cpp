// Each system call checked before it goes on, and the path and open flags
// of every descriptor opened or copied here, kept under a mutex.

#include "os/filtered_system_calls.h"

#include <cerrno>
#include <utility>

namespace vuvudava {

// Puts a check in front of each system call and hands the call to next_ only when the check lets
// it through; a refused call returns -1 with errno set. Calls on a path are checked by that path,
// calls on a descriptor by the path and flags it was opened with. Those come from descriptors_,
// which open and dup fill and close empties. The lookup returns a shared pointer, so a record
// stays alive for its user even if another thread forgets the descriptor meanwhile; an unknown
// descriptor gives null.
std::shared_ptr<const FilteredSystemCalls::Opened> FilteredSystemCalls::opened(int fd) const {
  const std::lock_guard lock(descriptors_mutex_);
  const auto found = descriptors_.find(fd);
  return found == descriptors_.end() ? nullptr : found->second;
}

// Assigns rather than inserts, so a descriptor number the host hands out again takes the new
// file's record.
void FilteredSystemCalls::remember(int fd, std::shared_ptr<const Opened> file) {
  const std::lock_guard lock(descriptors_mutex_);
  descriptors_[fd] = std::move(file);
}

void FilteredSystemCalls::forget(int fd) {
  const std::lock_guard lock(descriptors_mutex_);
  descriptors_.erase(fd);
}

// check returns 0 to let the call pass, or the errno value to fail it with. errno is written only
// on a refusal.
bool FilteredSystemCalls::allowed(SystemCall call, std::string_view path, int flags) {
  const int error = check(call, path, flags);
  if (error == 0) return true;
  errno = error;
  return false;
}

bool FilteredSystemCalls::allowed_on(SystemCall call, int fd) {
  // The mutex is already free again when the check runs. A descriptor with no record is checked
  // with an empty path and no flags.
  const std::shared_ptr<const Opened> file = opened(fd);
  return file ? allowed(call, file->path, file->flags) : allowed(call, "", 0);
}

int FilteredSystemCalls::open(const char* path, int flags, mode_t mode) {
  if (!allowed(SystemCall::open, path, flags)) return -1;
  const int fd = next_.open(path, flags, mode);
  // Recorded only once the open has succeeded. These flags are what later calls on the descriptor
  // are checked with.
  if (fd >= 0) remember(fd, std::make_shared<const Opened>(Opened{path, flags}));
  return fd;
}

int FilteredSystemCalls::close(int fd) {
  // Checked before forget, while the path is still on record.
  const bool pass = allowed_on(SystemCall::close, fd);
  // A refused close still releases the descriptor, as the host's does.
  const int error = errno;
  // Runs even after a refusal, and may change errno, which is why the refusal's value was saved
  // above.
  const int result = next_.close(fd);
  forget(fd);
  if (!pass) {
    errno = error;
    return -1;
  }
  return result;
}

ssize_t FilteredSystemCalls::read(int fd, void* buffer, std::size_t count) {
  if (!allowed_on(SystemCall::read, fd)) return -1;
  return next_.read(fd, buffer, count);
}

ssize_t FilteredSystemCalls::pread(int fd, void* buffer, std::size_t count, off_t offset) {
  if (!allowed_on(SystemCall::pread, fd)) return -1;
  return next_.pread(fd, buffer, count, offset);
}

ssize_t FilteredSystemCalls::write(int fd, const void* buffer, std::size_t count) {
  if (!allowed_on(SystemCall::write, fd)) return -1;
  return next_.write(fd, buffer, count);
}

int FilteredSystemCalls::fstat(int fd, struct stat* status) {
  if (!allowed_on(SystemCall::fstat, fd)) return -1;
  return next_.fstat(fd, status);
}

int FilteredSystemCalls::stat(const char* path, struct stat* status) {
  if (!allowed(SystemCall::stat, path)) return -1;
  return next_.stat(path, status);
}

int FilteredSystemCalls::lstat(const char* path, struct stat* status) {
  if (!allowed(SystemCall::lstat, path)) return -1;
  return next_.lstat(path, status);
}

// The check sees the flags of the open, not command or argument, so it cannot tell one fcntl
// command from another.
int FilteredSystemCalls::fcntl(int fd, int command, int argument) {
  if (!allowed_on(SystemCall::fcntl, fd)) return -1;
  return next_.fcntl(fd, command, argument);
}

int FilteredSystemCalls::flock(int fd, int operation) {
  if (!allowed_on(SystemCall::flock, fd)) return -1;
  return next_.flock(fd, operation);
}

int FilteredSystemCalls::ftruncate(int fd, off_t length) {
  if (!allowed_on(SystemCall::ftruncate, fd)) return -1;
  return next_.ftruncate(fd, length);
}

int FilteredSystemCalls::fchmod(int fd, mode_t mode) {
  if (!allowed_on(SystemCall::fchmod, fd)) return -1;
  return next_.fchmod(fd, mode);
}

int FilteredSystemCalls::dup(int fd) {
  if (!allowed_on(SystemCall::dup, fd)) return -1;
  const int copy = next_.dup(fd);
  // The copy shares the original's record, and closing either one leaves the other's in place. For
  // an fd without a record this stores null, which opened gives back just as for a missing one.
  if (copy >= 0) remember(copy, opened(fd));
  return copy;
}

// Checked by the old name alone. Descriptors already open keep the path they were opened with, so
// their later calls are still checked under that one.
int FilteredSystemCalls::rename(const char* from, const char* to) {
  if (!allowed(SystemCall::rename, from)) return -1;
  return next_.rename(from, to);
}

int FilteredSystemCalls::unlink(const char* path) {
  if (!allowed(SystemCall::unlink, path)) return -1;
  return next_.unlink(path);
}

// On a refusal names is left as the caller passed it.
int FilteredSystemCalls::list_directory(const char* path, std::vector<std::string>& names) {
  if (!allowed(SystemCall::list_directory, path)) return -1;
  return next_.list_directory(path, names);
}

ssize_t FilteredSystemCalls::readlink(const char* path, char* buffer, std::size_t size) {
  if (!allowed(SystemCall::readlink, path)) return -1;
  return next_.readlink(path, buffer, size);
}

int FilteredSystemCalls::statx(int directory_fd, const char* path, int flags, unsigned mask,
                               struct statx* status) {
  // The path is checked as given, without being resolved against directory_fd.
  if (!allowed(SystemCall::statx, path)) return -1;
  return next_.statx(directory_fd, path, flags, mask, status);
}

int FilteredSystemCalls::fsync(int fd) {
  if (!allowed_on(SystemCall::fsync, fd)) return -1;
  return next_.fsync(fd);
}

int FilteredSystemCalls::fchown(int fd, uid_t owner, gid_t group) {
  if (!allowed_on(SystemCall::fchown, fd)) return -1;
  return next_.fchown(fd, owner, group);
}

int FilteredSystemCalls::linkat(int from_directory_fd, const char* from, int to_directory_fd,
                                const char* to, int flags) {
  // Checked by the new name, unlike the renames, which are checked by the old one.
  if (!allowed(SystemCall::linkat, to, flags)) return -1;
  return next_.linkat(from_directory_fd, from, to_directory_fd, to, flags);
}

int FilteredSystemCalls::renameat2(int from_directory_fd, const char* from, int to_directory_fd,
                                   const char* to, unsigned flags) {
  // The flags reach the check too, so it can tell an exchange from a plain rename.
  if (!allowed(SystemCall::renameat2, from, static_cast<int>(flags))) return -1;
  return next_.renameat2(from_directory_fd, from, to_directory_fd, to, flags);
}

int FilteredSystemCalls::sync_file_range(int fd, off_t offset, off_t bytes, unsigned flags) {
  if (!allowed_on(SystemCall::sync_file_range, fd)) return -1;
  return next_.sync_file_range(fd, offset, bytes, flags);
}

ssize_t FilteredSystemCalls::preadv2(int fd, void* buffer, std::size_t count, off_t offset,
                                     int flags) {
  // As with the other descriptor calls, the check gets the open's flags; the flags of this one
  // read go only to next_.
  if (!allowed_on(SystemCall::preadv2, fd)) return -1;
  return next_.preadv2(fd, buffer, count, offset, flags);
}

off_t FilteredSystemCalls::lseek(int fd, off_t offset, int whence) {
  if (!allowed_on(SystemCall::lseek, fd)) return -1;
  return next_.lseek(fd, offset, whence);
}

int FilteredSystemCalls::posix_fadvise(int fd, off_t offset, off_t length, int advice) {
  if (!allowed_on(SystemCall::posix_fadvise, fd)) return -1;
  return next_.posix_fadvise(fd, offset, length, advice);
}

int FilteredSystemCalls::kill(pid_t process, int signal_number) {
  // There is no file to name, so the check gets an empty path and learns neither the process nor
  // the signal.
  if (!allowed(SystemCall::kill, {})) return -1;
  return next_.kill(process, signal_number);
}

}  // namespace vuvudava
