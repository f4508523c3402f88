#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fileio/system_calls.h"

namespace vuvudava {

// System calls that pass every call on to next, after asking check() whether
// it may go there. A subclass can refuse calls, count them or stop the job
// before them. Descriptors are followed from the open (or dup) that made them,
// so that check() learns the path of every call.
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

 protected:
  // Decides about a call before it reaches next: 0 lets it through, an errno
  // value makes it fail with that error. path is the path the call names, or
  // the one its descriptor was opened with (the source path of a rename; empty
  // for a descriptor not opened here). flags are the open flags, else 0. May
  // throw, to stop the job at the call.
  virtual int check(SystemCall call, std::string_view path, int flags) = 0;

 private:
  // The path of a descriptor opened through here, or an empty path.
  std::string_view path_of(int fd) const;
  // True when check lets the call through; otherwise sets errno.
  bool allowed(SystemCall call, std::string_view path, int flags = 0);

  SystemCalls& next_;
  std::unordered_map<int, std::string> paths_;
};

}  // namespace vuvudava
