// The worker pool: the threads that share a job's work, one task at a time
// and joined at its end; and the start of a thread that no asynchronous
// signal reaches.

#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace vuvudava {

// A moment's pause in a loop that waits for another thread, gentle on the
// processor and on the thread it waits for.
void pause_a_moment();

// Starts a thread that no asynchronous signal is delivered to: the job's signal
// handlers run on the thread that started the job, which alone stops at its
// safe points. Throws std::system_error when the host gives no thread.
std::jthread start_worker_thread(std::function<void()> body);

// The threads that share one job's work: the thread that calls run() and
// threads() - 1 workers, which wait between tasks. One task at a time, from one
// calling thread; run() returns only when every part of its task has ended, so
// no worker holds anything of a task after it (a join at each phase's end).
// A pool of one thread has no workers and runs every part on the caller.
class WorkerPool {
 public:
  // Asks for threads threads, at least 1. When the host gives fewer, the pool
  // goes on with those it got: the work and its result are the same.
  explicit WorkerPool(unsigned threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  unsigned threads() const { return static_cast<unsigned>(workers_.size()) + 1; }

  // Runs task(part) for part = 0 .. parts - 1, each once, on the pool's
  // threads in any order. When parts throw, the exception of the lowest part
  // that threw is rethrown, once all parts have ended; a part above one that
  // threw may be left out.
  void run(std::size_t parts, const std::function<void(std::size_t)>& task);

  // Runs task(thread) once on each of the first count (<= threads()) threads
  // of the pool, 0 on the caller and 1 .. count - 1 on the workers of those
  // numbers, each on its own: for work that keeps its data in one thread's
  // cache from one task to the next. Failures as in run().
  void run_on_each(std::size_t count, const std::function<void(std::size_t)>& task);

  // Cuts 0 .. count - 1 into about as many ranges as threads, none below
  // least (except when count is), and runs task(begin, end) for each as run()
  // does; one range on the caller when count is small.
  void run_ranges(std::size_t count, std::size_t least,
                  const std::function<void(std::size_t, std::size_t)>& task);

 private:
  struct Task;
  // What a worker waits on: the number of the last task posted to it.
  struct Mailbox {
    std::atomic<std::uint64_t> posted = 0;
  };
  // Worker number (1 ..) runs the tasks posted to it until the pool goes.
  void work(std::size_t number);
  static void run_parts(Task& task);
  static void run_part(Task& task, std::size_t part);
  void run_task(Task& task);

  // The task being run, null between tasks; how many workers are inside a
  // task; and whether they are to end. Only the workers a task needs are
  // woken, by its number in their mailboxes. A worker counts itself in before it
  // looks at the task again, and the caller clears the task before it waits
  // for the count to fall to 0, so no worker touches a task after run() has
  // returned.
  std::atomic<Task*> task_ = nullptr;
  std::atomic<unsigned> busy_ = 0;
  std::atomic<bool> stopping_ = false;
  // The caller's own: the number of the last task.
  std::uint64_t generation_ = 0;
  std::vector<std::unique_ptr<Mailbox>> mailboxes_;
  std::vector<std::jthread> workers_;
};

}  // namespace vuvudava
