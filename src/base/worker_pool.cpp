// The worker pool's threads: each sleeps on its own mailbox until a task is
// posted to it, the caller sleeps until the workers of its task have left
// it, and the exception of a task's lowest failed part is the one passed on.

#include "base/worker_pool.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <exception>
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

}  // namespace

std::jthread start_worker_thread(std::function<void()> body) {
  const AsynchronousSignalsBlocked blocked;
  return std::jthread(std::move(body));
}

std::size_t WorkSize::threads_paid(std::size_t most) const {
  const std::size_t paid = units / std::max<std::size_t>(per_thread, 1);
  return std::clamp<std::size_t>(paid, 1, std::max<std::size_t>(most, 1));
}

struct WorkerPool::Task {
  const std::function<void(std::size_t)>* body = nullptr;
  std::size_t parts = 0;
  // The threads it runs on, the caller's included.
  std::size_t threads = 1;
  // Each thread runs the parts of its number modulo threads, instead of
  // taking the next.
  bool on_each = false;
  std::atomic<std::size_t> next_part{0};
  // The lowest part that threw so far (parts when none), and its exception.
  std::atomic<std::size_t> lowest_failed{0};
  std::mutex failure_mutex;
  std::exception_ptr failure;
};

WorkerPool::WorkerPool(unsigned threads) : threads_(std::max(threads, 1u)) {
  // Room for every worker at once: starting one never moves the others' mailboxes.
  mailboxes_.reserve(threads_ - 1);
  workers_.reserve(threads_ - 1);
}

WorkerPool::~WorkerPool() {
  for (const std::unique_ptr<Mailbox>& mailbox : mailboxes_) {
    {
      const std::lock_guard lock(mailbox->mutex);
      mailbox->stopping = true;
    }
    mailbox->posted.notify_one();
  }
  workers_.clear();  // joins
}

std::size_t WorkerPool::ready_threads(std::size_t count) {
  const std::size_t wanted = std::min<std::size_t>(std::max<std::size_t>(count, 1), threads_);
  while (workers_.size() + 1 < wanted) {
    mailboxes_.push_back(std::make_unique<Mailbox>());
    try {
      workers_.push_back(
          start_worker_thread([this, mailbox = mailboxes_.back().get(),
                               number = workers_.size() + 1] { work(*mailbox, number); }));
    } catch (const std::system_error&) {
      // The host's limit on threads: fewer workers do the same work.
      mailboxes_.pop_back();
      threads_ = static_cast<unsigned>(workers_.size()) + 1;
      break;
    }
  }
  return std::min(wanted, workers_.size() + 1);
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
}

void WorkerPool::run_parts(Task& task, std::size_t thread) {
  if (task.on_each) {
    for (std::size_t part = thread; part < task.parts; part += task.threads) run_part(task, part);
    return;
  }
  for (;;) {
    const std::size_t part = task.next_part.fetch_add(1, std::memory_order_relaxed);
    if (part >= task.parts) return;
    // Parts above one that threw are not needed: only the lowest is reported.
    if (part > task.lowest_failed.load(std::memory_order_relaxed)) continue;
    run_part(task, part);
  }
}

void WorkerPool::work(Mailbox& mailbox, std::size_t number) {
  for (;;) {
    Task* task = nullptr;
    {
      std::unique_lock lock(mailbox.mutex);
      mailbox.posted.wait(lock, [&] { return mailbox.task != nullptr || mailbox.stopping; });
      if (mailbox.task == nullptr) return;
      task = std::exchange(mailbox.task, nullptr);
    }
    run_parts(*task, number);
    // The last use of the task: the caller may end it once busy_ is 0.
    const std::lock_guard lock(busy_mutex_);
    if (--busy_ == 0) ended_.notify_one();
  }
}

void WorkerPool::run_task(Task& task, std::size_t wanted) {
  task.threads = wanted <= 1 ? 1 : ready_threads(wanted);
  const std::size_t workers = task.threads - 1;
  if (workers != 0) {
    {
      const std::lock_guard lock(busy_mutex_);
      busy_ = workers;
    }
    for (std::size_t i = 0; i < workers; ++i) {
      Mailbox& mailbox = *mailboxes_[i];
      {
        const std::lock_guard lock(mailbox.mutex);
        mailbox.task = &task;
      }
      mailbox.posted.notify_one();
    }
  }
  run_parts(task, 0);
  if (workers != 0) {
    std::unique_lock lock(busy_mutex_);
    ended_.wait(lock, [&] { return busy_ == 0; });
  }
  if (task.failure) std::rethrow_exception(task.failure);
}

void WorkerPool::run(std::size_t parts, const std::function<void(std::size_t)>& body,
                     WorkSize size) {
  if (parts == 0) return;
  Task task;
  task.body = &body;
  task.parts = parts;
  task.lowest_failed.store(parts, std::memory_order_relaxed);
  run_task(task, std::min(parts, size.threads_paid(threads_)));
}

void WorkerPool::run_on_each(std::size_t count, const std::function<void(std::size_t)>& body,
                             WorkSize size) {
  if (count == 0) return;
  Task task;
  task.body = &body;
  task.parts = count;
  task.on_each = true;
  task.lowest_failed.store(count, std::memory_order_relaxed);
  run_task(task, std::min(count, size.threads_paid(threads_)));
}

void WorkerPool::run_ranges(std::size_t count, std::size_t least,
                            const std::function<void(std::size_t, std::size_t)>& task) {
  if (count == 0) return;
  const std::size_t ranges = WorkSize{count, least}.threads_paid(threads_);
  if (ranges <= 1) {
    task(0, count);
    return;
  }
  run(ranges,
      [&](std::size_t range) { task(count * range / ranges, count * (range + 1) / ranges); });
}

}  // namespace vuvudava
