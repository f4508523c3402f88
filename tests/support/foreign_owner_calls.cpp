/*
 * Makes one file look as if another user owned it: each status call goes on to FilteredSystemCalls
 * first, and only a successful result whose device and inode match file_ has its owner replaced.
 */
#include "support/foreign_owner_calls.h"

#include <gtest/gtest.h>
#include <sys/sysmacros.h>

namespace vuvudava::testing {

int ForeignOwnerCalls::owned(int result, struct stat* status) const {
  if (result == 0 && FileIdentity{status->st_dev, status->st_ino} == file_) {
    status->st_uid = owner_;
  }
  return result;
}

int ForeignOwnerCalls::fstat(int fd, struct stat* status) {
  return owned(FilteredSystemCalls::fstat(fd, status), status);
}

int ForeignOwnerCalls::stat(const char* path, struct stat* status) {
  return owned(FilteredSystemCalls::stat(path, status), status);
}

int ForeignOwnerCalls::lstat(const char* path, struct stat* status) {
  return owned(FilteredSystemCalls::lstat(path, status), status);
}

int ForeignOwnerCalls::statx(int directory_fd, const char* path, int flags, unsigned mask,
                             struct statx* status) {
  const int result = FilteredSystemCalls::statx(directory_fd, path, flags, mask, status);
  // The inode is compared only when stx_mask says it was filled in. statx splits the device into
  // major and minor, so makedev joins them for FileIdentity.
  if (result == 0 && (status->stx_mask & STATX_INO) != 0 &&
      FileIdentity{makedev(status->stx_dev_major, status->stx_dev_minor),
                   static_cast<ino_t>(status->stx_ino)} == file_) {
    status->stx_uid = owner_;
  }
  return result;
}

FileIdentity identity_at(const char* path) {
  struct stat status {};
  // With lstat, a symbolic link at path gives its own identity, not its target's.
  EXPECT_EQ(::lstat(path, &status), 0) << path;
  return {status.st_dev, status.st_ino};
}

}  // namespace vuvudava::testing
