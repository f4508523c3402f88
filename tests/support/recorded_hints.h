#pragma once

#include <sys/types.h>

#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "os/filtered_system_calls.h"
#include "os/system_calls.h"

namespace vuvudava::testing {

// The calls of next, except that every posix_fadvise is recorded (the inode of
// its file, its range and advice, and whether it came from a thread other
// than the one that made this object) and, with a refusal, fails with that
// errno without reaching the host.
class RecordedHints final : public FilteredSystemCalls {
 public:
  struct Hint {
    ino_t inode = 0;
    off_t offset = 0;
    off_t length = 0;
    int advice = 0;
    bool off_first_thread = false;
  };

  explicit RecordedHints(int refusal = 0, SystemCalls& next = host_system_calls())
      : FilteredSystemCalls(next), refusal_(refusal), first_thread_(std::this_thread::get_id()) {}

  int posix_fadvise(int fd, off_t offset, off_t length, int advice) override;

  // The hints so far; for a job that has ended.
  std::vector<Hint> hints() const {
    const std::lock_guard lock(mutex_);
    return hints_;
  }

 protected:
  int check(SystemCall, std::string_view, int) override { return 0; }

 private:
  int refusal_;
  std::thread::id first_thread_;
  mutable std::mutex mutex_;
  // Guarded by mutex_.
  std::vector<Hint> hints_;
};

}  // namespace vuvudava::testing
