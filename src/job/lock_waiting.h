// WaitingForLocks: how a job with --wait waits for a lock another job holds,
// in short pauses up to a limit, saying so once per file on standard error.

#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/file_lock.h"

namespace vuvudava {

// How a job waits for a lock another job holds: in short pauses until the
// lock comes free, at most limit in all (from the first wait on) when it is
// set, stopping at once when a signal asks the job to stop (Interruption). The
// first time it waits for a file it says so in one line on error_fd.
class WaitingForLocks final : public LockWait {
 public:
  using Clock = std::chrono::steady_clock;
  // Between two looks at a lock.
  static constexpr std::chrono::milliseconds pause{10};

  WaitingForLocks(std::optional<Clock::duration> limit, int error_fd)
      : limit_(limit), error_fd_(error_fd) {}

  bool wait_again(const std::filesystem::path& host_path, std::string_view role) override;

 private:
  std::optional<Clock::duration> limit_;
  std::optional<Clock::time_point> deadline_;
  int error_fd_;
  // The files the line has been written for.
  std::vector<std::string> announced_;
};

}  // namespace vuvudava
