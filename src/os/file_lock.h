// An exclusive advisory lock held on a descriptor of its own, and LockWait,
// what a job does when another job holds a lock it needs.

#pragma once

#include <filesystem>
#include <string_view>

#include "os/system_calls.h"

namespace vuvudava {

// What a job does when another job holds a lock it needs: fail at once, or
// wait for the lock to come free.
class LockWait {
 public:
  virtual ~LockWait() = default;
  // Called each time the lock of the file at host_path (role names it: "index
  // file") is found held by another job. Returns false to give up, and the
  // job fails with "File already open"; returns true, after a pause, to try
  // again. May throw to stop the job while it waits.
  virtual bool wait_again(const std::filesystem::path& host_path, std::string_view role) = 0;
};

// Never waits: a lock another job holds fails the job at once.
LockWait& no_lock_wait();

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
