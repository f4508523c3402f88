#pragma once

#include <sys/types.h>

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "os/filtered_system_calls.h"
#include "os/system_calls.h"

namespace vuvudava::testing {

// The calls of next, except that the nth pread of a file of a given name
// (counted over all threads) gives back one byte other than the file holds:
// byte at of what it read, inverted, as a disk or a cache that spoils a read
// would. The file itself stays as it is.
class ChangedReadCalls final : public FilteredSystemCalls {
 public:
  ChangedReadCalls(std::string file_name, int nth, std::size_t at,
                   SystemCalls& next = host_system_calls())
      : FilteredSystemCalls(next), file_name_(std::move(file_name)), nth_(nth), at_(at) {}

  ssize_t pread(int fd, void* buffer, std::size_t count, off_t offset) override;

  // The preads of the file so far.
  int reads() const {
    const std::lock_guard lock(mutex_);
    return seen_;
  }
  // The offset in the file of the byte changed; none before it was.
  std::optional<off_t> changed_offset() const {
    const std::lock_guard lock(mutex_);
    return changed_offset_;
  }

 protected:
  int check(SystemCall, std::string_view, int) override { return 0; }

 private:
  std::string file_name_;
  int nth_;
  std::size_t at_;
  mutable std::mutex mutex_;
  // Guarded by mutex_.
  int seen_ = 0;
  std::optional<off_t> changed_offset_;
};

}  // namespace vuvudava::testing
