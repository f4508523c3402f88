// The background thread's hand-over: a task and its failure passed under one
// mutex, the thread sleeping between tasks.

#include "base/background_thread.h"

#include <cassert>
#include <utility>

#include "base/worker_pool.h"

namespace vuvudava {

BackgroundThread::BackgroundThread() : thread_(start_worker_thread([this] { work(); })) {}

BackgroundThread::~BackgroundThread() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void BackgroundThread::start(std::function<void()> task) {
  {
    const std::lock_guard lock(mutex_);
    assert(!busy_ && !failure_);
    task_ = std::move(task);
    busy_ = true;
  }
  changed_.notify_all();
}

void BackgroundThread::finish() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !busy_; });
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void BackgroundThread::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // A task handed over just before the end is still run: whoever goes
    // away waits for it, as it may use what they hold.
    changed_.wait(lock, [this] { return busy_ || stopping_; });
    if (!busy_) return;
    std::function<void()> task = std::move(task_);
    lock.unlock();
    std::exception_ptr failure;
    try {
      task();
    } catch (...) {
      failure = std::current_exception();
    }
    task = nullptr;
    lock.lock();
    failure_ = failure;
    busy_ = false;
    changed_.notify_all();
  }
}

}  // namespace vuvudava
