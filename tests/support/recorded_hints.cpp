#include "support/recorded_hints.h"

#include <sys/stat.h>

#include <cerrno>

namespace vuvudava::testing {

int RecordedHints::posix_fadvise(int fd, off_t offset, off_t length, int advice) {
  // The descriptor keeps its file, whatever names it has by now.
  struct stat status {};
  const ino_t inode = ::fstat(fd, &status) == 0 ? status.st_ino : 0;
  {
    const std::lock_guard lock(mutex_);
    hints_.push_back({inode, offset, length, advice, std::this_thread::get_id() != first_thread_});
  }
  if (refusal_ != 0) {
    errno = refusal_;
    return -1;
  }
  return FilteredSystemCalls::posix_fadvise(fd, offset, length, advice);
}

}  // namespace vuvudava::testing
