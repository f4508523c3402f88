// The moves and release of a held FileLock, and the LockWait that never
// waits.

#include "os/file_lock.h"

#include <utility>

namespace vuvudava {

namespace {

class NoLockWait final : public LockWait {
 public:
  bool wait_again(const std::filesystem::path&, std::string_view) override { return false; }
};

}  // namespace

LockWait& no_lock_wait() {
  // Without state: every user may share it.
  static NoLockWait never;
  return never;
}

FileLock::FileLock(FileLock&& other) noexcept
    : calls_(other.calls_), fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    release();
    calls_ = other.calls_;
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void FileLock::release() noexcept {
  // Closing the last descriptor of the open file ends the lock.
  if (fd_ >= 0) calls_->close(std::exchange(fd_, -1));
}

}  // namespace vuvudava
