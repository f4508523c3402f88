#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string_view>

#include "os/filtered_system_calls.h"
#include "os/host_file.h"
#include "os/system_calls.h"

namespace vuvudava::testing {

// The calls of next, except that one file, by its identity, is another
// user's: lstat, stat, fstat and statx of it give owner as its owner. For a
// planted file of another user where the test may not change the file's owner
// (an ordinary user's test) or need not.
class ForeignOwnerCalls final : public FilteredSystemCalls {
 public:
  ForeignOwnerCalls(FileIdentity file, uid_t owner, SystemCalls& next = host_system_calls())
      : FilteredSystemCalls(next), file_(file), owner_(owner) {}

  int fstat(int fd, struct stat* status) override;
  int stat(const char* path, struct stat* status) override;
  int lstat(const char* path, struct stat* status) override;
  int statx(int directory_fd, const char* path, int flags, unsigned mask,
            struct statx* status) override;

 protected:
  int check(SystemCall, std::string_view, int) override { return 0; }

 private:
  // Gives status the other owner when it is the file's.
  int owned(int result, struct stat* status) const;

  FileIdentity file_;
  uid_t owner_;
};

// The identity of the file at path; a test failure and none when it has none.
FileIdentity identity_at(const char* path);

}  // namespace vuvudava::testing
