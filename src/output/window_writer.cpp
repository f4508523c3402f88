// The sorted file's writing thread: it sleeps until a window is handed over,
// writes it piece by piece, and keeps the first failure for the thread that
// hands the windows over.

#include "output/window_writer.h"

#include <algorithm>

#include "base/failure.h"
#include "base/worker_pool.h"

namespace vuvudava {

WindowWriter::WindowWriter(SequentialOutput& out, std::size_t piece_bytes)
    : out_(out), piece_bytes_(std::max<std::size_t>(piece_bytes, 1)) {
  thread_ = start_worker_thread([this] { write_windows(); });
}

WindowWriter::~WindowWriter() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    // The window being written is finished; the rest are left out.
    unwritten_.resize(writing_ ? 1 : 0);
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void WindowWriter::hand_over(std::span<const std::uint8_t> bytes, std::uint32_t last_line) {
  {
    const std::lock_guard lock(mutex_);
    if (failure_) rethrow_failure();
    unwritten_.push_back({bytes, last_line});
  }
  changed_.notify_all();
}

void WindowWriter::wait_for(std::size_t windows) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return failure_ || unwritten_.size() <= windows; });
  if (failure_) rethrow_failure();
}

bool WindowWriter::failed() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return failure_ || unwritten_.empty(); });
  return failure_ != nullptr;
}

void WindowWriter::rethrow_failure() {
  try {
    std::rethrow_exception(failure_);
  } catch (...) {
    rethrow_at_item(failed_line_);
  }
}

void WindowWriter::write_windows() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || !unwritten_.empty(); });
    if (unwritten_.empty()) return;
    const Window window = unwritten_.front();
    writing_ = true;
    lock.unlock();
    std::exception_ptr failure;
    try {
      for (std::size_t at = 0; at < window.bytes.size(); at += piece_bytes_) {
        out_.write(window.bytes.subspan(at, std::min(piece_bytes_, window.bytes.size() - at)));
      }
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    writing_ = false;
    unwritten_.pop_front();
    if (failure) {
      failure_ = failure;
      failed_line_ = window.last_line;
      unwritten_.clear();
    }
    changed_.notify_all();
    if (failure_) {
      // Nothing more is written; the thread waits to be ended.
      changed_.wait(lock, [&] { return stopping_; });
      return;
    }
  }
}

}  // namespace vuvudava
