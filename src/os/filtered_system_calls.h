// A layer of system calls that asks check() before it passes each call on,
// and follows descriptors back to their paths: what the tests' faults and the
// job's safe points before its calls are built on.

#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "os/system_calls.h"

namespace vuvudava {

// System calls that pass every call on to next, after asking check() whether
// it may go there. A subclass can refuse calls, count them or stop the job
// before them. Descriptors are followed from the open (or dup) that made them,
// so that check() learns the path of every call. Calls may come from several
// threads at once (a reader beside the job); check() must allow for that.
class FilteredSystemCalls : public SystemCalls {
 public:
  explicit FilteredSystemCalls(SystemCalls& next) : next_(next) {}

  int open(const char* path, int flags, mode_t mode) override;
  int close(int fd) override;
  ssize_t read(int fd, void* buffer, std::size_t count) override;
  ssize_t pread(int fd, void* buffer, std::size_t count, off_t offset) override;
  ssize_t write(int fd, const void* buffer, std::size_t count) override;
  int fstat(int fd, struct stat* status) override;
  int stat(const char* path, struct stat* status) override;
  int lstat(const char* path, struct stat* status) override;
  int fcntl(int fd, int command, int argument) override;
  int flock(int fd, int operation) override;
  int ftruncate(int fd, off_t length) override;
  int fchmod(int fd, mode_t mode) override;
  int dup(int fd) override;
  int rename(const char* from, const char* to) override;
  int unlink(const char* path) override;
  int list_directory(const char* path, std::vector<std::string>& names) override;
  ssize_t readlink(const char* path, char* buffer, std::size_t size) override;
  int statx(int directory_fd, const char* path, int flags, unsigned mask,
            struct statx* status) override;
  int fsync(int fd) override;
  int fchown(int fd, uid_t owner, gid_t group) override;
  int linkat(int from_directory_fd, const char* from, int to_directory_fd, const char* to,
             int flags) override;
  int renameat2(int from_directory_fd, const char* from, int to_directory_fd, const char* to,
                unsigned flags) override;
  int kill(pid_t process, int signal_number) override;
  int sync_file_range(int fd, off_t offset, off_t bytes, unsigned flags) override;
  ssize_t preadv2(int fd, void* buffer, std::size_t count, off_t offset, int flags) override;
  off_t lseek(int fd, off_t offset, int whence) override;
  int posix_fadvise(int fd, off_t offset, off_t length, int advice) override;

 protected:
  // Decides about a call before it reaches next: 0 lets it through, an errno
  // value makes it fail with that error. path is the path the call names, or
  // the one its descriptor was opened with (the source path of a rename, the
  // new name of a linkat; empty for a descriptor not opened here). flags are
  // the open flags of an open or of the descriptor a call is made on (so that
  // an unnamed file, O_TMPFILE, or a directory can be told apart), the flags of
  // a linkat or renameat2, else 0. May throw, to stop the job at the call.
  virtual int check(SystemCall call, std::string_view path, int flags) = 0;

 private:
  struct Opened {
    std::string path;
    int flags = 0;
  };
  // What a descriptor opened through here was opened as; null for others.
  // Shared, not copied: a call on a descriptor looks it up each time.
  std::shared_ptr<const Opened> opened(int fd) const;
  void remember(int fd, std::shared_ptr<const Opened> file);
  void forget(int fd);
  // True when check lets the call through; otherwise sets errno.
  bool allowed(SystemCall call, std::string_view path, int flags = 0);
  // The same for a call on a descriptor.
  bool allowed_on(SystemCall call, int fd);

  SystemCalls& next_;
  mutable std::mutex descriptors_mutex_;
  // Guarded by descriptors_mutex_.
  std::unordered_map<int, std::shared_ptr<const Opened>> descriptors_;
};

}  // namespace vuvudava
