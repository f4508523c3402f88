/*
 * Hands reads to one background thread through a queue guarded by mutex_. submit() queues a
 * pointer, make_reads() fills in the result, and wait() blocks until done is set; changed_ serves
 * both directions, hence notify_all.
 */
#include "fileio/read_queue.h"

#include <system_error>

#include "fileio/worker_pool.h"

namespace vuvudava {

ReadQueue::~ReadQueue() {
  {
    // Set under the lock so the reader cannot miss it between testing its condition and going to
    // sleep. A read already under way is finished before the join returns.
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (reader_.joinable()) reader_.join();
}

void ReadQueue::submit(Read& read) {
  read.done = false;
  read.failure = nullptr;
  read.got = 0;
  if (!started_) {
    started_ = true;
    try {
      reader_ = start_worker_thread([this] { make_reads(); });
    } catch (const std::system_error&) {
      // Without a thread nothing is queued: wait() makes the read itself, and a failure is thrown
      // straight from there.
      synchronous_ = true;
    }
  }
  if (synchronous_) return;
  {
    const std::lock_guard lock(mutex_);
    waiting_.push_back(&read);
  }
  changed_.notify_all();
}

std::size_t ReadQueue::wait(Read& read) {
  if (synchronous_) {
    read.got = file_.read_at(read.offset, read.into);
    read.done = true;
    return read.got;
  }
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return read.done; });
  if (read.failure) std::rethrow_exception(read.failure);
  return read.got;
}

void ReadQueue::make_reads() {
  for (;;) {
    Read* read = nullptr;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
      if (stopping_) return;
      read = waiting_.front();
      waiting_.pop_front();
    }
    // The file is read without the lock, so submit() is not held up by a slow read.
    std::size_t got = 0;
    std::exception_ptr failure;
    try {
      got = file_.read_at(read->offset, read->into);
    } catch (...) {
      failure = std::current_exception();
    }
    {
      const std::lock_guard lock(mutex_);
      read->got = got;
      read->failure = failure;
      read->done = true;
    }
    changed_.notify_all();
  }
}

}  // namespace vuvudava
