/*
 * Answers the reads of one file as a test planned them and forwards the calls on other files.
 * open() notes each descriptor whose path ends in the chosen name, close() forgets it, and read()
 * and preadv2() ask is_the_file() which of the two ways to take. Plan, descriptors and counters
 * share one mutex, which is not held while a call is forwarded.
 */
#include "support/cached_input_calls.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace vuvudava::testing {

void CachedInputCalls::not_cached_at(off_t offset) {
  const std::lock_guard lock(mutex_);
  not_cached_.insert(offset);
}

void CachedInputCalls::fail_read_at(off_t position, int error) {
  const std::lock_guard lock(mutex_);
  failing_read_at_ = position;
  read_error_ = error;
}

int CachedInputCalls::reads() const {
  const std::lock_guard lock(mutex_);
  return reads_;
}

int CachedInputCalls::tries() const {
  const std::lock_guard lock(mutex_);
  return tries_;
}

int CachedInputCalls::tries_used() const {
  const std::lock_guard lock(mutex_);
  return tries_used_;
}

bool CachedInputCalls::is_the_file(int fd) const {
  const std::lock_guard lock(mutex_);
  return descriptors_.count(fd) != 0;
}

int CachedInputCalls::open(const char* path, int flags, mode_t mode) {
  const int fd = FilteredSystemCalls::open(path, flags, mode);
  if (fd >= 0 && std::filesystem::path(path).filename() == file_name_) {
    const std::lock_guard lock(mutex_);
    descriptors_.insert(fd);
  }
  return fd;
}

int CachedInputCalls::close(int fd) {
  {
    const std::lock_guard lock(mutex_);
    // Forgotten before the close: once the number is free, another thread's open may get it, and a
    // later erase would drop that new entry.
    descriptors_.erase(fd);
  }
  return FilteredSystemCalls::close(fd);
}

ssize_t CachedInputCalls::read(int fd, void* buffer, std::size_t count) {
  if (!is_the_file(fd)) return FilteredSystemCalls::read(fd, buffer, count);
  // The position has to be taken before the read moves it. A planned failure leaves it where it
  // is, so a retry there fails again.
  const off_t position = next_.lseek(fd, 0, SEEK_CUR);
  int error = 0;
  bool fails = false;
  {
    const std::lock_guard lock(mutex_);
    ++reads_;
    fails = failing_read_at_ == position;
    error = read_error_;
  }
  if (!fails) return FilteredSystemCalls::read(fd, buffer, count);
  if (error == 0) return 0;
  errno = error;
  return -1;
}

ssize_t CachedInputCalls::preadv2(int fd, void* buffer, std::size_t count, off_t offset,
                                  int flags) {
  if (!is_the_file(fd)) return FilteredSystemCalls::preadv2(fd, buffer, count, offset, flags);
  {
    const std::lock_guard lock(mutex_);
    ++tries_;
    if (not_cached_.count(offset) != 0) {
      errno = EAGAIN;
      return -1;
    }
  }
  const auto refuse = [](int error) {
    errno = error;
    return ssize_t{-1};
  };
  switch (answer_) {
    case Answer::cached: {
      // A short answer at the end of the file is passed on but not counted as used: 100 bytes for
      // a count of 4096 leaves tries_used_ as it was.
      const ssize_t got = next_.pread(fd, buffer, count, offset);
      if (got >= 0 && static_cast<std::size_t>(got) == count) {
        const std::lock_guard lock(mutex_);
        ++tries_used_;
      }
      return got;
    }
    case Answer::not_cached:
      return refuse(EAGAIN);
    case Answer::unsupported:
      return refuse(EOPNOTSUPP);
    case Answer::unknown_call:
      return refuse(ENOSYS);
    case Answer::unknown_flag:
      return refuse(EINVAL);
    case Answer::failed:
      return refuse(EIO);
    case Answer::half:
      // Rounds down: 4096 asks for 2048 bytes, and a count of 1 asks for none.
      return next_.pread(fd, buffer, count / 2, offset);
  }
  return refuse(EINVAL);
}

}  // namespace vuvudava::testing
