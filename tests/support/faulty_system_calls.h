#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "fileio/filtered_system_calls.h"
#include "fileio/system_calls.h"

namespace vuvudava::testing {

// The host's system calls, except that chosen calls fail on demand: the n-th
// call of a kind, optionally only on files of a given name, fails with a given
// errno without reaching the host. A fault can also run an action at its call
// (to pause the job there, or to send it a signal) and let the call go on.
// Every open is recorded with its flags.
class FaultySystemCalls final : public FilteredSystemCalls {
 public:
  struct Fault {
    SystemCall call;
    // The last component of the call's path; "" for any path, and a trailing
    // '*' matches any rest ("IDX.TXT.new-*").
    std::string file_name;
    int nth = 1;                        // the n-th call that matches
    int error = 0;                      // the errno it fails with; 0 lets it go on
    std::function<void()> action = {};  // run at that call first
  };
  struct Open {
    std::string path;
    int flags;
  };

  explicit FaultySystemCalls(SystemCalls& next = host_system_calls()) : FilteredSystemCalls(next) {}

  void add(Fault fault) { faults_.push_back({std::move(fault), 0}); }
  // How many faults have been met so far.
  int faults_met() const { return met_; }
  const std::vector<Open>& opens() const { return opens_; }

 protected:
  int check(SystemCall call, std::string_view path, int flags) override;

 private:
  struct Armed {
    Fault fault;
    int seen;
  };
  std::vector<Armed> faults_;
  std::vector<Open> opens_;
  int met_ = 0;
};

// The name of a system call kind, for test messages.
std::string_view call_name(SystemCall call);

}  // namespace vuvudava::testing
