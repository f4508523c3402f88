#include "support/changed_read_calls.h"

#include <cstdint>
#include <filesystem>

namespace vuvudava::testing {
namespace {

// Set by check() for the pread that follows it on the same thread.
thread_local bool change_next_read = false;

}  // namespace

int ChangedReadCalls::check(SystemCall call, std::string_view path, int) {
  if (call != SystemCall::pread || std::filesystem::path(path).filename() != file_name_) return 0;
  const std::lock_guard lock(mutex_);
  change_next_read = ++seen_ == nth_;
  return 0;
}

ssize_t ChangedReadCalls::pread(int fd, void* buffer, std::size_t count, off_t offset) {
  change_next_read = false;
  const ssize_t got = FilteredSystemCalls::pread(fd, buffer, count, offset);
  if (change_next_read && got > 0 && at_ < static_cast<std::size_t>(got)) {
    static_cast<std::uint8_t*>(buffer)[at_] ^= 0xFF;
    const std::lock_guard lock(mutex_);
    changed_offset_ = offset + static_cast<off_t>(at_);
  }
  change_next_read = false;
  return got;
}

}  // namespace vuvudava::testing
