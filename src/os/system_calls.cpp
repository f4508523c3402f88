// The host's own system calls behind the seam, each passed straight to the
// call of its name.

#include "os/system_calls.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace vuvudava {
namespace {

// Passes calls on to the host, with results and errno handed back as the host left them except
// where a method has to adapt them. Nothing is retried here: a short count or an EINTR reaches the
// caller, who must deal with it. The methods share their names with the host's functions, so the
// qualified form (::read, std::rename) is needed; a bare name would find the member itself. The
// class has no fields, which lets one object serve all users.
class HostSystemCalls final : public SystemCalls {
 public:
  int open(const char* path, int flags, mode_t mode) override { return ::open(path, flags, mode); }
  int close(int fd) override { return ::close(fd); }
  ssize_t read(int fd, void* buffer, std::size_t count) override {
    return ::read(fd, buffer, count);
  }
  ssize_t pread(int fd, void* buffer, std::size_t count, off_t offset) override {
    return ::pread(fd, buffer, count, offset);
  }
  ssize_t write(int fd, const void* buffer, std::size_t count) override {
    return ::write(fd, buffer, count);
  }
  int fstat(int fd, struct stat* status) override { return ::fstat(fd, status); }
  int stat(const char* path, struct stat* status) override { return ::stat(path, status); }
  int lstat(const char* path, struct stat* status) override { return ::lstat(path, status); }
  int fcntl(int fd, int command, int argument) override { return ::fcntl(fd, command, argument); }
  int flock(int fd, int operation) override { return ::flock(fd, operation); }
  int ftruncate(int fd, off_t length) override { return ::ftruncate(fd, length); }
  int fchmod(int fd, mode_t mode) override { return ::fchmod(fd, mode); }
  // F_DUPFD_CLOEXEC takes the lowest free descriptor from 0 up, as dup does, but also sets
  // close-on-exec, so the copy does not pass to a program started by exec.
  int dup(int fd) override { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }
  int rename(const char* from, const char* to) override { return std::rename(from, to); }
  int unlink(const char* path) override { return ::unlink(path); }

  int list_directory(const char* path, std::vector<std::string>& names) override {
    DIR* directory = ::opendir(path);
    if (directory == nullptr) return -1;
    // Cleared only once the directory is open: a failed open leaves names as it was, while a
    // failure during the reading leaves the entries read so far.
    names.clear();
    // readdir returns null both at the end and on an error, and only errno tells them apart, so it
    // must be zero before the loop.
    errno = 0;
    while (const dirent* entry = ::readdir(directory)) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
        names.emplace_back(entry->d_name);
      }
    }
    // Saved first because closedir may change errno, which would hide a reading error or make a
    // complete listing look failed.
    const int error = errno;
    ::closedir(directory);
    errno = error;
    return error == 0 ? 0 : -1;
  }

  ssize_t readlink(const char* path, char* buffer, std::size_t size) override {
    return ::readlink(path, buffer, size);
  }
  int statx(int directory_fd, const char* path, int flags, unsigned mask,
            struct statx* status) override {
    return ::statx(directory_fd, path, flags, mask, status);
  }
  int fsync(int fd) override { return ::fsync(fd); }
  int fchown(int fd, uid_t owner, gid_t group) override { return ::fchown(fd, owner, group); }
  int linkat(int from_directory_fd, const char* from, int to_directory_fd, const char* to,
             int flags) override {
    return ::linkat(from_directory_fd, from, to_directory_fd, to, flags);
  }
  int renameat2(int from_directory_fd, const char* from, int to_directory_fd, const char* to,
                unsigned flags) override {
    return ::renameat2(from_directory_fd, from, to_directory_fd, to, flags);
  }
  int kill(pid_t process, int signal_number) override { return ::kill(process, signal_number); }
  int sync_file_range(int fd, off_t offset, off_t bytes, unsigned flags) override {
    return ::sync_file_range(fd, offset, bytes, flags);
  }
  ssize_t preadv2(int fd, void* buffer, std::size_t count, off_t offset, int flags) override {
    // The host's call takes a list of buffers; a list of one makes it act as a pread with flags.
    const iovec vector{buffer, count};
    return ::preadv2(fd, &vector, 1, offset, flags);
  }
  off_t lseek(int fd, off_t offset, int whence) override { return ::lseek(fd, offset, whence); }
  int posix_fadvise(int fd, off_t offset, off_t length, int advice) override {
    // The host's call gives its error back instead of setting errno.
    const int error = ::posix_fadvise(fd, offset, length, advice);
    // A bad descriptor, for example, comes back as EBADF, which becomes errno EBADF and a result
    // of -1.
    if (error == 0) return 0;
    errno = error;
    return -1;
  }
};

}  // namespace

SystemCalls& host_system_calls() {
  // Made on the first call, so it is ready even for objects built during static initialisation,
  // such as a global DriveMap, whose default calls_ comes from here.
  static HostSystemCalls calls;
  return calls;
}

}  // namespace vuvudava
