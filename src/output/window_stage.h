// WindowStage: one step of the sorted file's windows (their gathering, their
// writing) on a thread of its own, a window after the other, so that each
// window goes through one step while the next goes through the one before.

#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace vuvudava {

// Runs step(window) for each window number handed over, in that order, on a
// thread that no asynchronous signal reaches (or, where the host gives no
// thread, on the caller as the window is handed over). What a step works on (a window's
// buffers) is the stage's from the window's hand-over until wait_for() or
// failed() has seen it done. The calls come from one thread at a time.
//
// The first failure of a step (or an interruption) stops the stage: the
// windows after it are left out, and the next call rethrows it, marked with
// the last index line of its window.
class WindowStage {
 public:
  explicit WindowStage(std::function<void(std::uint64_t window)> step);
  // Waits for the step under way, leaves out the rest, ends the thread.
  ~WindowStage();
  WindowStage(const WindowStage&) = delete;
  WindowStage& operator=(const WindowStage&) = delete;

  // Queues window, whose last index line is last_line.
  void hand_over(std::uint64_t window, std::uint32_t last_line);
  // Waits until no more than windows of those handed over are not done; then
  // rethrows the first failure, if any.
  void wait_for(std::size_t windows);
  // Waits until every window handed over is done, or the stage has failed,
  // and tells whether it has: for a caller that has failed itself, whose own
  // failure comes after an earlier window's.
  bool failed();

 private:
  struct Window {
    std::uint64_t number = 0;
    std::uint32_t last_line = 0;
  };
  void run_steps();
  // Rethrows the stored failure marked with its window's last line.
  [[noreturn]] void rethrow_failure();

  std::function<void(std::uint64_t)> step_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Guarded by mutex_: the windows not yet done, the one under way first, and
  // whether it is; the first failure and its window's last line; the end
  // asked for.
  std::deque<Window> waiting_;
  bool busy_ = false;
  std::exception_ptr failure_;
  std::uint32_t failed_line_ = 0;
  bool stopping_ = false;
  // Started last, ended first.
  std::jthread thread_;
};

}  // namespace vuvudava
