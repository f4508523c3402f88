#pragma once

#include <fcntl.h>

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "os/filtered_system_calls.h"
#include "os/system_calls.h"

namespace vuvudava::testing {

// The host's system calls, except that chosen calls fail on demand: the n-th
// call of a kind, optionally only on files of a given name or opened with
// given flags, fails with a given errno without reaching the host. A fault can also run an action
// at its call (to pause the job there, or to send it a signal) and let the call go on. Every open
// is recorded with its flags. A file with a fault planned on its read or pread calls has none of
// its bytes cached: its preadv2 calls fail with EAGAIN, so that its reads are the ones counted.
// Calls may come from several threads (a job's reader thread): the counts are kept under a lock,
// and an action runs outside it, on the thread of its call.
class FaultySystemCalls final : public FilteredSystemCalls {
 public:
  struct Fault {
    SystemCall call;
    // The last component of the call's path; "" for any path, and a trailing
    // '*' matches any rest ("IDX.TXT.new-*").
    std::string file_name;
    int nth = 1;                        // the n-th call that matches; 0: every one
    int error = 0;                      // the errno it fails with; 0 lets it go on
    std::function<void()> action = {};  // run at that call first
    // Only calls whose flags (see FilteredSystemCalls::check) masked by
    // flag_mask are flag_value: O_TMPFILE for an unnamed file, O_DIRECTORY
    // alone for a directory.
    int flag_mask = 0;
    int flag_value = 0;
  };
  struct Open {
    std::string path;
    int flags;
  };

  explicit FaultySystemCalls(SystemCalls& next = host_system_calls()) : FilteredSystemCalls(next) {}

  void add(Fault fault) {
    const std::lock_guard lock(mutex_);
    faults_.push_back({std::move(fault), 0});
  }
  // How many faults have been met so far.
  int faults_met() const {
    const std::lock_guard lock(mutex_);
    return met_;
  }
  // The opens so far; for a job that has ended.
  std::vector<Open> opens() const {
    const std::lock_guard lock(mutex_);
    return opens_;
  }

 protected:
  int check(SystemCall call, std::string_view path, int flags) override;

 private:
  struct Armed {
    Fault fault;
    int seen;
  };
  // Whether a fault is planned on the read or pread calls of the file; under mutex_.
  bool has_read_fault(std::string_view path, int flags) const;
  mutable std::mutex mutex_;
  // Guarded by mutex_.
  std::vector<Armed> faults_;
  std::vector<Open> opens_;
  int met_ = 0;
};

// The name of a system call kind, for test messages.
std::string_view call_name(SystemCall call);

// Open flags that tell an unnamed file and a directory apart (O_TMPFILE holds
// O_DIRECTORY's bit), for Fault::flag_mask and flag_value.
inline constexpr int unnamed_file_mask = O_TMPFILE;
inline constexpr int unnamed_file_value = O_TMPFILE;
inline constexpr int directory_value = O_DIRECTORY;

// A fault on the n-th call of a kind made on an unnamed file.
FaultySystemCalls::Fault on_unnamed_file(SystemCall call, int nth, int error);
// A fault on the n-th call of a kind made on a directory opened by its path.
FaultySystemCalls::Fault on_directory(SystemCall call, int nth, int error);

}  // namespace vuvudava::testing
