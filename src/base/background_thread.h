// BackgroundThread: a thread of its own that runs one task at a time handed
// to it while the thread that handed it goes on, and gives back the task's
// failure when that thread waits for it.

#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace vuvudava {

// A thread that runs the tasks one thread hands it, one at a time: start()
// hands a task over and returns at once, finish() waits until it has ended
// and rethrows what it threw. The thread is started as start_worker_thread
// starts one, so no asynchronous signal reaches it. Going away waits for the
// task in hand and drops its failure.
class BackgroundThread {
 public:
  // Throws std::system_error when the host gives no thread.
  BackgroundThread();
  ~BackgroundThread();
  BackgroundThread(const BackgroundThread&) = delete;
  BackgroundThread& operator=(const BackgroundThread&) = delete;

  // Hands task over; the task before it must have been finished.
  void start(std::function<void()> task);
  // Waits for the task handed over last, if it has not been finished yet,
  // and rethrows its exception.
  void finish();

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable changed_;
  // Guarded by mutex_: the task handed over and not yet ended, what it threw,
  // and whether the thread is to end.
  std::function<void()> task_;
  bool busy_ = false;
  std::exception_ptr failure_;
  bool stopping_ = false;
  // Last, so that it is joined before the rest goes.
  std::jthread thread_;
};

}  // namespace vuvudava
