/*
 * Spoils one byte of one chosen pread in the caller's buffer, after the real read. The pread is
 * counted before it is made, so failed and empty ones count too.
 */
#include "support/changed_read_calls.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

namespace vuvudava::testing {

ssize_t ChangedReadCalls::pread(int fd, void* buffer, std::size_t count, off_t offset) {
  // The name the descriptor was opened by, as the host has it.
  std::error_code error;
  const std::filesystem::path name =
      std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error).filename();
  bool change = false;
  if (!error && name == file_name_) {
    const std::lock_guard lock(mutex_);
    change = ++seen_ == nth_;
  }
  const ssize_t got = FilteredSystemCalls::pread(fd, buffer, count, offset);
  // When the chosen pread ends before byte at_, nothing is changed and no later pread takes its
  // place.
  if (change && got > 0 && at_ < static_cast<std::size_t>(got)) {
    static_cast<std::uint8_t*>(buffer)[at_] ^= 0xFF;
    const std::lock_guard lock(mutex_);
    changed_offset_ = offset + static_cast<off_t>(at_);
  }
  return got;
}

}  // namespace vuvudava::testing
