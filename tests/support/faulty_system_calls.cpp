/*
 * Decides for each checked call which planned faults it meets. check() matches the call against
 * the faults in the order they are held, by kind, file name and flags, counts the matches of each
 * fault, and gives back the error to report, or 0. The counts and the list of opens are guarded by
 * one mutex, while the faults' actions run after it is released.
 */
#include "support/faulty_system_calls.h"

#include <cerrno>
#include <filesystem>

namespace vuvudava::testing {
namespace {

bool name_matches(std::string_view pattern, std::string_view path) {
  if (pattern.empty()) return true;
  const std::string name = std::filesystem::path(path).filename().string();
  // A trailing star matches by prefix: "out*" takes "out" and "out.tmp" but not "ou", and "*"
  // alone takes every name.
  if (pattern.back() == '*') {
    pattern.remove_suffix(1);
    return std::string_view(name).substr(0, pattern.size()) == pattern;
  }
  return name == pattern;
}

}  // namespace

// Reads faults_ without locking, so the caller must hold mutex_, as check() does. The nth of a
// fault plays no part: the file counts as not cached before and after the fault is met.
bool FaultySystemCalls::has_read_fault(std::string_view path, int flags) const {
  for (const Armed& armed : faults_) {
    const SystemCall call = armed.fault.call;
    if ((call == SystemCall::read || call == SystemCall::pread) &&
        name_matches(armed.fault.file_name, path) &&
        (flags & armed.fault.flag_mask) == armed.fault.flag_value) {
      return true;
    }
  }
  return false;
}

int FaultySystemCalls::check(SystemCall call, std::string_view path, int flags) {
  std::vector<std::function<void()>> actions;
  int error = 0;
  {
    const std::lock_guard lock(mutex_);
    if (call == SystemCall::open) opens_.push_back({std::string(path), flags});
    // A file with faults planned on its reads has nothing cached, so that
    // every block of it is read by the calls those faults count.
    if (call == SystemCall::preadv2 && has_read_fault(path, flags)) return EAGAIN;
    for (Armed& armed : faults_) {
      if (armed.fault.call != call || !name_matches(armed.fault.file_name, path)) continue;
      if ((flags & armed.fault.flag_mask) != armed.fault.flag_value) continue;
      // Only calls that passed the tests above are counted. With nth 3, the matches 1 and 2 pass,
      // the third meets the fault and the fourth passes again; nth 0 meets it at every match.
      if (++armed.seen != armed.fault.nth && armed.fault.nth != 0) continue;
      ++met_;
      if (armed.fault.action) actions.push_back(armed.fault.action);
      if (armed.fault.error != 0) {
        error = armed.fault.error;
        // The first fault with an error ends the search, so the faults after it neither count this
        // call nor act. A fault with error 0 only adds its action and lets the search go on.
        break;
      }
    }
  }
  // Run without the mutex, since an action may wait for long or make calls that come back to
  // check(). Actions gathered before a fault with an error still run before that error is
  // returned.
  for (const std::function<void()>& action : actions) action();
  return error;
}

std::string_view call_name(SystemCall call) {
  switch (call) {
    case SystemCall::open:
      return "open";
    case SystemCall::close:
      return "close";
    case SystemCall::read:
      return "read";
    case SystemCall::pread:
      return "pread";
    case SystemCall::write:
      return "write";
    case SystemCall::fstat:
      return "fstat";
    case SystemCall::stat:
      return "stat";
    case SystemCall::lstat:
      return "lstat";
    case SystemCall::fcntl:
      return "fcntl";
    case SystemCall::flock:
      return "flock";
    case SystemCall::ftruncate:
      return "ftruncate";
    case SystemCall::fchmod:
      return "fchmod";
    case SystemCall::dup:
      return "dup";
    case SystemCall::rename:
      return "rename";
    case SystemCall::unlink:
      return "unlink";
    case SystemCall::list_directory:
      return "list_directory";
    case SystemCall::readlink:
      return "readlink";
    case SystemCall::statx:
      return "statx";
    case SystemCall::fsync:
      return "fsync";
    case SystemCall::fchown:
      return "fchown";
    case SystemCall::linkat:
      return "linkat";
    case SystemCall::renameat2:
      return "renameat2";
    case SystemCall::kill:
      return "kill";
    case SystemCall::sync_file_range:
      return "sync_file_range";
    case SystemCall::preadv2:
      return "preadv2";
    case SystemCall::lseek:
      return "lseek";
    case SystemCall::posix_fadvise:
      return "posix_fadvise";
  }
  return "?";
}

// The empty name matches any path, so the flags alone select the file, and nth counts only the
// calls whose flags fit.
FaultySystemCalls::Fault on_unnamed_file(SystemCall call, int nth, int error) {
  FaultySystemCalls::Fault fault{call, "", nth, error};
  fault.flag_mask = unnamed_file_mask;
  fault.flag_value = unnamed_file_value;
  return fault;
}

FaultySystemCalls::Fault on_directory(SystemCall call, int nth, int error) {
  FaultySystemCalls::Fault fault{call, "", nth, error};
  fault.flag_mask = unnamed_file_mask;
  // Same mask as for unnamed files; only the value expected under it differs.
  fault.flag_value = directory_value;
  return fault;
}

}  // namespace vuvudava::testing
