// The thread of a step of the sorted file's windows: it sleeps until a window
// is handed over, runs the step on it, and keeps the first failure for the
// thread that hands the windows over.

#include "output/window_stage.h"

#include <system_error>
#include <utility>

#include "base/failure.h"
#include "base/worker_pool.h"

namespace vuvudava {

WindowStage::WindowStage(std::function<void(std::uint64_t window)> step) : step_(std::move(step)) {
  try {
    thread_ = start_worker_thread([this] { run_steps(); });
  } catch (const std::system_error&) {
    // The host's limit on threads: each step runs as its window is handed
    // over, with the same result.
  }
}

WindowStage::~WindowStage() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    // The window under way is finished; the rest are left out.
    waiting_.resize(busy_ ? 1 : 0);
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void WindowStage::hand_over(std::uint64_t window, std::uint32_t last_line) {
  {
    const std::lock_guard lock(mutex_);
    if (failure_) rethrow_failure();
    if (thread_.joinable()) waiting_.push_back({window, last_line});
  }
  if (thread_.joinable()) {
    changed_.notify_all();
    return;
  }
  try {
    step_(window);
  } catch (...) {
    const std::lock_guard lock(mutex_);
    failure_ = std::current_exception();
    failed_line_ = last_line;
  }
}

void WindowStage::wait_for(std::size_t windows) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return failure_ || waiting_.size() <= windows; });
  if (failure_) rethrow_failure();
}

bool WindowStage::failed() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return failure_ || waiting_.empty(); });
  return failure_ != nullptr;
}

void WindowStage::rethrow_failure() {
  try {
    std::rethrow_exception(failure_);
  } catch (...) {
    rethrow_at_item(failed_line_);
  }
}

void WindowStage::run_steps() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
    if (waiting_.empty()) return;
    const Window window = waiting_.front();
    busy_ = true;
    lock.unlock();
    std::exception_ptr failure;
    try {
      step_(window.number);
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    busy_ = false;
    waiting_.pop_front();
    if (failure) {
      failure_ = failure;
      failed_line_ = window.last_line;
      waiting_.clear();
    }
    changed_.notify_all();
    if (failure_) {
      // Nothing more is done; the thread waits to be ended.
      changed_.wait(lock, [&] { return stopping_; });
      return;
    }
  }
}

}  // namespace vuvudava
