/*
 * Puts a subclass's check() in front of each system call. A refused call returns -1 with errno
 * set, as a failing host call would, and apart from close it does not reach next_. open and dup
 * note in paths_ which path a descriptor stands for, close forgets it, and the calls that take a
 * descriptor look the path up there for check().
 */
#include "fileio/filtered_system_calls.h"

#include <cerrno>
#include <utility>

namespace vuvudava {

// The view points into paths_, so it lasts only until that entry is erased or changed. An unknown
// descriptor gives an empty path, not an error.
std::string_view FilteredSystemCalls::path_of(int fd) const {
  const auto found = paths_.find(fd);
  return found == paths_.end() ? std::string_view() : std::string_view(found->second);
}

bool FilteredSystemCalls::allowed(SystemCall call, std::string_view path, int flags) {
  const int error = check(call, path, flags);
  if (error == 0) return true;
  errno = error;
  return false;
}

int FilteredSystemCalls::open(const char* path, int flags, mode_t mode) {
  if (!allowed(SystemCall::open, path, flags)) return -1;
  const int fd = next_.open(path, flags, mode);
  // Only a successful open is recorded; assigning replaces any entry left under a reused number.
  if (fd >= 0) paths_[fd] = path;
  return fd;
}

int FilteredSystemCalls::close(int fd) {
  // Asked while the entry is still in paths_, since the view points into it. If check() throws,
  // the descriptor stays open and its entry stays too.
  const bool pass = allowed(SystemCall::close, path_of(fd));
  // A refused close still releases the descriptor, as the host's does.
  const int error = errno;
  // This call may overwrite errno, so the refusal's value was saved first and is put back below.
  const int result = next_.close(fd);
  paths_.erase(fd);
  if (!pass) {
    errno = error;
    return -1;
  }
  return result;
}

ssize_t FilteredSystemCalls::read(int fd, void* buffer, std::size_t count) {
  if (!allowed(SystemCall::read, path_of(fd))) return -1;
  return next_.read(fd, buffer, count);
}

ssize_t FilteredSystemCalls::pread(int fd, void* buffer, std::size_t count, off_t offset) {
  if (!allowed(SystemCall::pread, path_of(fd))) return -1;
  return next_.pread(fd, buffer, count, offset);
}

ssize_t FilteredSystemCalls::write(int fd, const void* buffer, std::size_t count) {
  if (!allowed(SystemCall::write, path_of(fd))) return -1;
  return next_.write(fd, buffer, count);
}

int FilteredSystemCalls::fstat(int fd, struct stat* status) {
  if (!allowed(SystemCall::fstat, path_of(fd))) return -1;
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

int FilteredSystemCalls::fcntl(int fd, int command, int argument) {
  if (!allowed(SystemCall::fcntl, path_of(fd))) return -1;
  return next_.fcntl(fd, command, argument);
}

int FilteredSystemCalls::flock(int fd, int operation) {
  if (!allowed(SystemCall::flock, path_of(fd))) return -1;
  return next_.flock(fd, operation);
}

int FilteredSystemCalls::ftruncate(int fd, off_t length) {
  if (!allowed(SystemCall::ftruncate, path_of(fd))) return -1;
  return next_.ftruncate(fd, length);
}

int FilteredSystemCalls::fchmod(int fd, mode_t mode) {
  if (!allowed(SystemCall::fchmod, path_of(fd))) return -1;
  return next_.fchmod(fd, mode);
}

int FilteredSystemCalls::dup(int fd) {
  if (!allowed(SystemCall::dup, path_of(fd))) return -1;
  const int copy = next_.dup(fd);
  if (copy >= 0) {
    // The duplicate gets its own copy of the path, so closing fd does not take the name away from
    // it.
    std::string path(path_of(fd));
    paths_[copy] = std::move(path);
  }
  return copy;
}

int FilteredSystemCalls::rename(const char* from, const char* to) {
  if (!allowed(SystemCall::rename, from)) return -1;
  return next_.rename(from, to);
}

int FilteredSystemCalls::unlink(const char* path) {
  if (!allowed(SystemCall::unlink, path)) return -1;
  return next_.unlink(path);
}

int FilteredSystemCalls::list_directory(const char* path, std::vector<std::string>& names) {
  if (!allowed(SystemCall::list_directory, path)) return -1;
  return next_.list_directory(path, names);
}

}  // namespace vuvudava
