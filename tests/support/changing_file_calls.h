#pragma once

#include <sys/stat.h>

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "os/filtered_system_calls.h"
#include "os/system_calls.h"

namespace vuvudava::testing {

// System calls that pass every call on to next, except that one file (by the
// last component of its path) is seen to change at chosen calls, without any
// change on the disk: the n-th read or pread of it (counted together) finds
// the end of the file, and the n-th fstat of it tells a status that change()
// has altered. What a file system that changed a file under its reader would
// say, at a call the test picks. None of its bytes are ever cached (a preadv2
// with RWF_NOWAIT finds none), so that its reads are all counted here. Calls
// may come from several threads.
class ChangingFileCalls final : public FilteredSystemCalls {
 public:
  using StatusChange = std::function<void(struct stat&)>;

  ChangingFileCalls(std::string file_name, SystemCalls& next)
      : FilteredSystemCalls(next), file_name_(std::move(file_name)) {}

  // The n-th read of the file (from 1) gives 0 bytes: the end of the file.
  void end_file_at_read(int nth);
  // The same for every read from the n-th on: a file that stays cut short,
  // whichever thread reads it next.
  void end_file_from_read(int nth);
  // The n-th fstat of the file (the first is the one at its open) tells the
  // status change() makes of the host's.
  void change_status_at_fstat(int nth, StatusChange change);
  // How many of those changes were seen so far.
  int changes_seen() const;

  ssize_t read(int fd, void* buffer, std::size_t count) override;
  ssize_t pread(int fd, void* buffer, std::size_t count, off_t offset) override;
  int fstat(int fd, struct stat* status) override;

 protected:
  int check(SystemCall call, std::string_view path, int flags) override;

 private:
  // Whether the call just checked on this thread is the one to change; asked
  // once, by that call when the host has answered it.
  bool take_chosen();

  std::string file_name_;
  mutable std::mutex mutex_;
  // Guarded by mutex_.
  int read_at_end_ = 0;
  bool ends_from_then_on_ = false;
  int fstat_changed_ = 0;
  StatusChange change_;
  int reads_ = 0;
  int fstats_ = 0;
  int seen_ = 0;
  // The threads whose call check() has just chosen.
  std::set<std::thread::id> chosen_threads_;
};

}  // namespace vuvudava::testing
