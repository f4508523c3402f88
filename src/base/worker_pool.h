// The worker pool: the threads that share a job's work, one task at a time
// and joined at its end, started only when a task first pays for them; and
// the start of a thread that no asynchronous signal reaches.

#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vuvudava {

// Starts a thread that no asynchronous signal is delivered to: the job's signal
// handlers run on the thread that started the job, which alone stops at its
// safe points. Throws std::system_error when the host gives no thread.
std::jthread start_worker_thread(std::function<void()> body);

// The size of a task's work in the units its caller counts (entries, lines,
// bytes), and how many of them pay for waking one more thread: a threshold
// each caller measures for its own work. Work of fewer than twice that many
// units runs on the calling thread alone, as waking a thread and waiting for
// it would take longer than the work.
struct WorkSize {
  std::size_t units = SIZE_MAX;
  std::size_t per_thread = 1;

  // The threads the work pays for, 1 .. most.
  std::size_t threads_paid(std::size_t most) const;
};

// The threads that share one job's work: the thread that calls run() and
// threads() - 1 workers, which sleep between tasks. One task at a time, from
// one calling thread; run() returns only when every part of its task has
// ended, so no worker holds anything of a task after it (a join at each
// phase's end). A pool of one thread has no workers and runs every part on the
// caller; so does a task too small to pay for waking a thread. A worker is
// started by the first task that needs it, so that a job whose tasks are all
// small starts none.
class WorkerPool {
 public:
  // Asks for threads threads, at least 1. When the host gives fewer, the pool
  // goes on with those it got: the work and its result are the same.
  explicit WorkerPool(unsigned threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // The threads asked for, or those there are once the host has given no
  // more.
  unsigned threads() const { return threads_; }

  // Starts the workers that a task of count threads at once needs, unless
  // they run already, and returns the threads there are for it: count, or
  // fewer (at least 1) when the host gives no more. For a task whose parts
  // wait for each other and so must each have a thread of their own.
  std::size_t ready_threads(std::size_t count);

  // Runs task(part) for part = 0 .. parts - 1, each once, on the threads that
  // size pays for, in any order; on the caller alone in the order of the
  // parts when it pays for one. When parts throw, the exception of the lowest
  // part that threw is rethrown, once all parts have ended; a part above one
  // that threw may be left out.
  void run(std::size_t parts, const std::function<void(std::size_t)>& task, WorkSize size = {});

  // Runs task(part) once for each part 0 .. count - 1, part p on thread
  // p % n of the n threads the work pays for (0 the caller, 1 .. the workers
  // of those numbers), each thread its parts in order: for work that keeps
  // its data in one thread's cache from one task to the next. Failures as in
  // run().
  void run_on_each(std::size_t count, const std::function<void(std::size_t)>& task,
                   WorkSize size = {});

  // Cuts 0 .. count - 1 into about as many ranges as threads, none below
  // least (except when count is), and runs task(begin, end) for each as run()
  // does; one range on the caller when count is below twice least.
  void run_ranges(std::size_t count, std::size_t least,
                  const std::function<void(std::size_t, std::size_t)>& task);

 private:
  struct Task;
  // What a worker sleeps on: the task posted to it, or the pool's end.
  struct Mailbox {
    std::mutex mutex;
    std::condition_variable posted;
    Task* task = nullptr;
    bool stopping = false;
  };
  // Worker number (1 ..) runs the tasks posted to its mailbox until the pool
  // goes. It is handed its mailbox, as the caller may add mailboxes meanwhile.
  void work(Mailbox& mailbox, std::size_t number);
  static void run_parts(Task& task, std::size_t thread);
  static void run_part(Task& task, std::size_t part);
  void run_task(Task& task, std::size_t wanted);

  unsigned threads_;
  // One mailbox per worker started, and the workers.
  std::vector<std::unique_ptr<Mailbox>> mailboxes_;
  std::vector<std::jthread> workers_;
  // Guards busy, the workers still inside the task being run; the caller
  // sleeps on ended until it falls to 0.
  std::mutex busy_mutex_;
  std::condition_variable ended_;
  std::size_t busy_ = 0;
};

}  // namespace vuvudava
