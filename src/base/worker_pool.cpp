// The worker pool's threads: each is woken by the number of the task posted
// to it, looks a moment for the next before it sleeps, and the exception of
// a task's lowest failed part is the one passed on.

#include "base/worker_pool.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <system_error>
#include <utility>

namespace vuvudava {

namespace {

// Blocks every signal but those a fault raises on the faulting thread itself,
// for as long as it lives; a thread started meanwhile inherits the mask.
class AsynchronousSignalsBlocked {
 public:
  AsynchronousSignalsBlocked() {
    sigset_t blocked;
    sigfillset(&blocked);
    for (const int synchronous : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) {
      sigdelset(&blocked, synchronous);
    }
    pthread_sigmask(SIG_BLOCK, &blocked, &previous_);
  }
  ~AsynchronousSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  AsynchronousSignalsBlocked(const AsynchronousSignalsBlocked&) = delete;
  AsynchronousSignalsBlocked& operator=(const AsynchronousSignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

// How long a worker looks for the next task before it sleeps: the phases post
// their tasks back to back, and waking a sleeping thread takes longer.
constexpr std::chrono::microseconds spin_before_sleep{100};

}  // namespace

void pause_a_moment() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

std::jthread start_worker_thread(std::function<void()> body) {
  const AsynchronousSignalsBlocked blocked;
  return std::jthread(std::move(body));
}

struct WorkerPool::Task {
  std::uint64_t generation = 0;
  const std::function<void(std::size_t)>* body = nullptr;
  std::size_t parts = 0;
  // Each thread runs the part of its number, instead of taking the next.
  bool on_each = false;
  std::atomic<std::size_t> next_part{0};
  std::atomic<std::size_t> parts_done{0};
  // The lowest part that threw so far (parts when none), and its exception.
  std::atomic<std::size_t> lowest_failed{0};
  std::mutex failure_mutex;
  std::exception_ptr failure;
};

WorkerPool::WorkerPool(unsigned threads) {
  const unsigned wanted = std::max(threads, 1u) - 1;
  workers_.reserve(wanted);
  for (unsigned i = 0; i < wanted; ++i) mailboxes_.push_back(std::make_unique<Mailbox>());
  for (unsigned i = 0; i < wanted; ++i) {
    try {
      workers_.push_back(start_worker_thread([this, number = i + 1] { work(number); }));
    } catch (const std::system_error&) {
      break;  // the host's limit on threads: fewer workers do the same work
    }
  }
}

WorkerPool::~WorkerPool() {
  stopping_.store(true);
  for (std::size_t i = 0; i < workers_.size(); ++i) {
    mailboxes_[i]->posted.fetch_add(1);
    mailboxes_[i]->posted.notify_one();
  }
  workers_.clear();  // joins
}

void WorkerPool::run_part(Task& task, std::size_t part) {
  try {
    (*task.body)(part);
  } catch (...) {
    const std::lock_guard lock(task.failure_mutex);
    if (part < task.lowest_failed.load(std::memory_order_relaxed)) {
      task.lowest_failed.store(part, std::memory_order_relaxed);
      task.failure = std::current_exception();
    }
  }
  if (task.parts_done.fetch_add(1) + 1 == task.parts) task.parts_done.notify_all();
}

void WorkerPool::run_parts(Task& task) {
  for (;;) {
    const std::size_t part = task.next_part.fetch_add(1, std::memory_order_relaxed);
    if (part >= task.parts) return;
    // Parts above one that threw are not needed: only the lowest is reported.
    if (part > task.lowest_failed.load(std::memory_order_relaxed)) {
      if (task.parts_done.fetch_add(1) + 1 == task.parts) task.parts_done.notify_all();
      continue;
    }
    run_part(task, part);
  }
}

void WorkerPool::work(std::size_t number) {
  Mailbox& mailbox = *mailboxes_[number - 1];
  std::uint64_t seen = 0;
  bool worked = false;
  for (;;) {
    // A worker that has just worked looks for its next task a moment before
    // it sleeps.
    if (worked) {
      const auto deadline = std::chrono::steady_clock::now() + spin_before_sleep;
      for (unsigned turn = 0; mailbox.posted.load() == seen; ++turn) {
        pause_a_moment();
        if (turn % 64 == 63 && std::chrono::steady_clock::now() > deadline) break;
      }
    }
    mailbox.posted.wait(seen);
    if (stopping_.load()) return;
    seen = mailbox.posted.load();
    worked = false;
    Task* const task = task_.load();
    if (task == nullptr) continue;
    busy_.fetch_add(1);
    // Still the task being run, and the one posted to this worker: the caller
    // waits for it now.
    if (task_.load() == task && task->generation == seen) {
      worked = true;
      if (!task->on_each) {
        run_parts(*task);
      } else if (number < task->parts) {
        run_part(*task, number);
      }
    }
    if (busy_.fetch_sub(1) == 1) busy_.notify_all();
  }
}

void WorkerPool::run_task(Task& task) {
  // The workers the task can keep busy: each its own part, or as many as
  // there are parts.
  const std::size_t needed = std::min<std::size_t>(task.parts, threads()) - 1;
  const bool shared = needed != 0;
  if (shared) {
    task.generation = ++generation_;
    task_.store(&task);
    for (std::size_t i = 0; i < needed; ++i) {
      mailboxes_[i]->posted.store(task.generation);
      mailboxes_[i]->posted.notify_one();
    }
  }
  if (task.on_each) {
    run_part(task, 0);
  } else {
    run_parts(task);
  }
  if (shared) {
    // Every part has ended; then no worker may still hold the task.
    for (std::size_t done = task.parts_done.load(); done != task.parts;
         done = task.parts_done.load()) {
      task.parts_done.wait(done);
    }
    task_.store(nullptr);
    for (unsigned count = busy_.load(); count != 0; count = busy_.load()) busy_.wait(count);
  }
  if (task.failure) std::rethrow_exception(task.failure);
}

void WorkerPool::run(std::size_t parts, const std::function<void(std::size_t)>& body) {
  if (parts == 0) return;
  Task task;
  task.body = &body;
  task.parts = parts;
  task.lowest_failed.store(parts, std::memory_order_relaxed);
  run_task(task);
}

void WorkerPool::run_on_each(std::size_t count, const std::function<void(std::size_t)>& body) {
  if (count == 0) return;
  Task task;
  task.body = &body;
  task.parts = std::min<std::size_t>(count, threads());
  task.on_each = true;
  task.lowest_failed.store(task.parts, std::memory_order_relaxed);
  run_task(task);
}

void WorkerPool::run_ranges(std::size_t count, std::size_t least,
                            const std::function<void(std::size_t, std::size_t)>& task) {
  if (count == 0) return;
  const std::size_t by_size = std::max<std::size_t>(1, count / std::max<std::size_t>(least, 1));
  const std::size_t ranges = std::min<std::size_t>(threads(), by_size);
  if (ranges <= 1) {
    task(0, count);
    return;
  }
  run(ranges,
      [&](std::size_t range) { task(count * range / ranges, count * (range + 1) / ranges); });
}

}  // namespace vuvudava
