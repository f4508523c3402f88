// The system-call seam: every call the job makes to the host goes through
// SystemCalls, so that a test can make any of them fail.

#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vuvudava {

// The kinds of host call the file layer makes, one per function below.
enum class SystemCall : std::uint8_t {
  open,
  close,
  read,
  pread,
  write,
  fstat,
  stat,
  lstat,
  fcntl,
  flock,
  ftruncate,
  fchmod,
  dup,
  rename,
  unlink,
  list_directory,
  readlink,
  statx,
  fsync,
  fchown,
  linkat,
  renameat2,
  kill,
  sync_file_range,
  preadv2,
  lseek,
  posix_fadvise,
};

// Every call the file layer makes to the host file system goes through one of
// these, so that a test can make any of them fail. Each function behaves as
// the POSIX call of its name: on failure it returns -1 and sets errno.
class SystemCalls {
 public:
  virtual ~SystemCalls() = default;

  virtual int open(const char* path, int flags, mode_t mode) = 0;
  virtual int close(int fd) = 0;
  virtual ssize_t read(int fd, void* buffer, std::size_t count) = 0;
  virtual ssize_t pread(int fd, void* buffer, std::size_t count, off_t offset) = 0;
  virtual ssize_t write(int fd, const void* buffer, std::size_t count) = 0;
  virtual int fstat(int fd, struct stat* status) = 0;
  virtual int stat(const char* path, struct stat* status) = 0;
  virtual int lstat(const char* path, struct stat* status) = 0;
  // fcntl with an integer argument (F_GETFL, F_SETFL).
  virtual int fcntl(int fd, int command, int argument) = 0;
  virtual int flock(int fd, int operation) = 0;
  virtual int ftruncate(int fd, off_t length) = 0;
  virtual int fchmod(int fd, mode_t mode) = 0;
  virtual int dup(int fd) = 0;
  virtual int rename(const char* from, const char* to) = 0;
  virtual int unlink(const char* path) = 0;
  // Replaces names with the entries of a directory, "." and ".." left out.
  virtual int list_directory(const char* path, std::vector<std::string>& names) = 0;
  virtual ssize_t readlink(const char* path, char* buffer, std::size_t size) = 0;
  virtual int statx(int directory_fd, const char* path, int flags, unsigned mask,
                    struct statx* status) = 0;
  virtual int fsync(int fd) = 0;
  virtual int fchown(int fd, uid_t owner, gid_t group) = 0;
  virtual int linkat(int from_directory_fd, const char* from, int to_directory_fd, const char* to,
                     int flags) = 0;
  // Linux's rename with flags (RENAME_EXCHANGE, RENAME_NOREPLACE).
  virtual int renameat2(int from_directory_fd, const char* from, int to_directory_fd,
                        const char* to, unsigned flags) = 0;
  virtual int kill(pid_t process, int signal_number) = 0;
  // Linux's sync_file_range: starts the writing of a file's range to the disk
  // (SYNC_FILE_RANGE_WRITE) without waiting for it.
  virtual int sync_file_range(int fd, off_t offset, off_t bytes, unsigned flags) = 0;
  // Linux's preadv2 into one buffer: a pread with flags (RWF_NOWAIT: only
  // what the host has cached, EAGAIN when that is nothing).
  virtual ssize_t preadv2(int fd, void* buffer, std::size_t count, off_t offset, int flags) = 0;
  virtual off_t lseek(int fd, off_t offset, int whence) = 0;
  // posix_fadvise: a hint on how the file's range will be used
  // (POSIX_FADV_DONTNEED: its cached pages may go). Unlike the host's call of
  // that name, it returns -1 and sets errno on failure, as the others do.
  virtual int posix_fadvise(int fd, off_t offset, off_t length, int advice) = 0;
};

// The host's own calls. The object has no state; every user may share it.
SystemCalls& host_system_calls();

}  // namespace vuvudava
