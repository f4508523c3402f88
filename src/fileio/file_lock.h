#pragma once

#include "fileio/system_calls.h"

namespace vuvudava {

// An exclusive advisory lock on a host file, held on a descriptor of its own
// until the object goes: closing the file it was taken on keeps the lock, so a
// file can be closed and opened again without another job slipping in.
class FileLock {
 public:
  FileLock() = default;
  // Adopts fd, a descriptor that holds the lock.
  FileLock(SystemCalls& calls, int fd) : calls_(&calls), fd_(fd) {}

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock() { release(); }

  bool is_held() const { return fd_ >= 0; }
  // Gives the lock up; later calls do nothing.
  void release() noexcept;

 private:
  SystemCalls* calls_ = nullptr;
  int fd_ = -1;
};

}  // namespace vuvudava
