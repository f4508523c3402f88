#pragma once

#include <sys/types.h>

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "os/filtered_system_calls.h"
#include "os/system_calls.h"

namespace vuvudava::testing {

// The calls of next, with the host's cache of one file (by the last component
// of its path) as the test plans it: a preadv2 of the file finds every byte
// it asks for cached (the bytes a pread finds), or is answered another way,
// the same for every block but those planned as not cached; and the read of
// the file at a chosen position can fail, or find the end of the file. The
// file's reads and tries are counted. Calls may come from several threads.
class CachedInputCalls final : public FilteredSystemCalls {
 public:
  // How a preadv2 of the file is answered.
  enum class Answer {
    cached,        // the bytes asked for, as a pread finds them
    not_cached,    // EAGAIN
    unsupported,   // EOPNOTSUPP: the file system cannot read without waiting
    unknown_call,  // ENOSYS: a kernel without the call
    unknown_flag,  // EINVAL: a kernel without the flag
    failed,        // EIO
    half,          // the first half of the bytes asked for
  };

  CachedInputCalls(std::string file_name, Answer answer, SystemCalls& next = host_system_calls())
      : FilteredSystemCalls(next), next_(next), file_name_(std::move(file_name)), answer_(answer) {}

  // The tries at offset find nothing cached, whatever the answer.
  void not_cached_at(off_t offset);
  // The read of the file made at position fails with error, or finds the end
  // of the file for error 0.
  void fail_read_at(off_t position, int error);

  // The file's read calls so far; its preadv2 calls; and those that found
  // every byte they asked for.
  int reads() const;
  int tries() const;
  int tries_used() const;

  int open(const char* path, int flags, mode_t mode) override;
  int close(int fd) override;
  ssize_t read(int fd, void* buffer, std::size_t count) override;
  ssize_t preadv2(int fd, void* buffer, std::size_t count, off_t offset, int flags) override;

 protected:
  int check(SystemCall, std::string_view, int) override { return 0; }

 private:
  bool is_the_file(int fd) const;

  SystemCalls& next_;
  std::string file_name_;
  Answer answer_;
  mutable std::mutex mutex_;
  // Guarded by mutex_.
  std::set<int> descriptors_;
  std::set<off_t> not_cached_;
  std::optional<off_t> failing_read_at_;
  int read_error_ = 0;
  int reads_ = 0;
  int tries_ = 0;
  int tries_used_ = 0;
};

}  // namespace vuvudava::testing
