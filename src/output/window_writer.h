// WindowWriter: the sorted file's windows handed to their output on a thread
// of its own, one after the other, so that a window is written while the next
// one is gathered.

#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

#include "files/sequential_output.h"

namespace vuvudava {

// Writes windows of records to out in the order they are handed over, on a
// thread that no asynchronous signal reaches, each in pieces of piece_bytes so
// that the output starts each piece's writeback as it goes. The thread that
// hands the windows over is the only one to call the writer; out is the
// writer's alone from the first window handed over until wait_for(0) has
// returned or the writer is gone. A window's bytes must stay as they are until
// the writer has written it.
//
// The first failure of a write (or an interruption) stops the writing: the
// windows after it are left out, and the next call rethrows it, marked with
// the window's last index line.
class WindowWriter {
 public:
  static constexpr std::size_t default_piece_bytes = std::size_t{8} << 20;

  explicit WindowWriter(SequentialOutput& out, std::size_t piece_bytes = default_piece_bytes);
  // Waits for the window being written, leaves out the rest, ends the thread.
  ~WindowWriter();
  WindowWriter(const WindowWriter&) = delete;
  WindowWriter& operator=(const WindowWriter&) = delete;

  // Queues a window whose last index line is last_line.
  void hand_over(std::span<const std::uint8_t> bytes, std::uint32_t last_line);
  // Waits until no more than windows of those handed over are unwritten; then
  // rethrows the first failure, if any.
  void wait_for(std::size_t windows);
  // Waits until every window handed over is written, or the writing has failed,
  // and tells whether it has: for a caller that has failed itself, whose own
  // failure comes after an earlier window's.
  bool failed();

 private:
  struct Window {
    std::span<const std::uint8_t> bytes;
    std::uint32_t last_line = 0;
  };
  void write_windows();
  // Rethrows the stored failure marked with its window's last line.
  [[noreturn]] void rethrow_failure();

  SequentialOutput& out_;
  std::size_t piece_bytes_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Guarded by mutex_: the windows not yet written, the one being written
  // first, and whether it is; the first failure and its window's last line;
  // the end asked for.
  std::deque<Window> unwritten_;
  bool writing_ = false;
  std::exception_ptr failure_;
  std::uint32_t failed_line_ = 0;
  bool stopping_ = false;
  // Started last, ended first.
  std::jthread thread_;
};

}  // namespace vuvudava
