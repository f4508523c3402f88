// The pause between two looks at a lock, cut short by the limit, with a safe
// point before and after it.

#include "job/lock_waiting.h"

#include <time.h>

#include <algorithm>
#include <cerrno>

#include "base/plain_output.h"
#include "job/interruption.h"

namespace vuvudava {

bool WaitingForLocks::wait_again(const std::filesystem::path& host_path, std::string_view role) {
  stop_if_interrupted();
  const Clock::time_point now = Clock::now();
  if (limit_ && !deadline_) deadline_ = now + *limit_;
  if (deadline_ && now >= *deadline_) return false;

  std::string file = std::string(role) + " " + host_path.string();
  if (std::find(announced_.begin(), announced_.end(), file) == announced_.end()) {
    write_error_line(error_fd_, "vuvudava: waiting for " + file + ", which another job holds");
    announced_.push_back(std::move(file));
  }

  Clock::duration nap = pause;
  if (deadline_) nap = std::min(nap, *deadline_ - now);
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(nap).count();
  timespec request{static_cast<time_t>(nanoseconds / 1'000'000'000),
                   static_cast<long>(nanoseconds % 1'000'000'000)};
  // A signal ends the pause early (EINTR): it is looked at below.
  ::nanosleep(&request, nullptr);
  stop_if_interrupted();
  return true;
}

}  // namespace vuvudava
