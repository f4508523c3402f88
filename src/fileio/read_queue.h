#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <span>
#include <thread>

#include "fileio/host_file.h"

namespace vuvudava {

// Reads at given offsets of a file, one after another in the order asked for,
// on a thread of its own, while the caller works on what it read before.
class ReadQueue {
 public:
  // A read asked for: into.size() bytes at offset. Filled in by the queue;
  // the caller keeps it in place until wait() has returned for it, or until
  // the queue is gone.
  struct Read {
    std::uint64_t offset = 0;
    std::span<std::uint8_t> into;
    std::size_t got = 0;
    std::exception_ptr failure;
    bool done = false;
  };

  // The thread starts with the first read asked for.
  explicit ReadQueue(HostFile& file) : file_(file) {}
  // Ends the thread; reads not yet made are dropped.
  ~ReadQueue();
  ReadQueue(const ReadQueue&) = delete;
  ReadQueue& operator=(const ReadQueue&) = delete;

  // Asks for read, after every read asked for before.
  void submit(Read& read);
  // Waits until read has been made, and returns the bytes it got (as
  // HostFile::read_at); rethrows what that read threw.
  std::size_t wait(Read& read);

 private:
  void make_reads();

  HostFile& file_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Guarded by mutex_.
  std::deque<Read*> waiting_;
  bool stopping_ = false;
  // The caller's own: whether the reader runs, or could not be started and
  // the reads are made by wait() itself.
  bool started_ = false;
  bool synchronous_ = false;
  std::jthread reader_;
};

}  // namespace vuvudava
