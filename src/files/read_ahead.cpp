// The read-ahead thread and the hand-over of its blocks under one mutex and
// condition variable; the blocks are read on the caller's thread when the
// host gives no thread.

#include "files/read_ahead.h"

#include <algorithm>
#include <system_error>

#include "base/worker_pool.h"

namespace vuvudava {

ReadAhead::ReadAhead(HostFile& file, std::size_t block_bytes, std::size_t depth)
    : file_(file), block_bytes_(std::max<std::size_t>(block_bytes, 1)) {
  blocks_.resize(std::max<std::size_t>(depth, 2));
  for (Block& block : blocks_) block.bytes = allocate_file_buffer(block_bytes_, file_);
}

ReadAhead::~ReadAhead() {
  stop();
}

void ReadAhead::stop() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (reader_.joinable()) reader_.join();
}

void ReadAhead::read_blocks() {
  const std::uint64_t depth = blocks_.size();
  for (;;) {
    Block* block = nullptr;
    {
      std::unique_lock lock(mutex_);
      // The buffer of block read_ held block read_ - depth, which is free once
      // the caller has taken the block after it.
      changed_.wait(lock, [&] { return stopping_ || read_ + 1 < handed_out_ + depth; });
      if (stopping_) {
        reading_ended_ = true;
        return;
      }
      block = &blocks_[read_ % depth];
    }
    block->failure = nullptr;
    block->filled = 0;
    try {
      block->filled = file_.read_next(block->bytes);
    } catch (...) {
      block->failure = std::current_exception();
    }
    bool ended = false;
    {
      const std::lock_guard lock(mutex_);
      ++read_;
      ended = block->failure != nullptr || block->filled < block_bytes_;
      if (ended) reading_ended_ = true;
    }
    changed_.notify_all();
    if (ended) return;
  }
}

std::span<std::uint8_t> ReadAhead::next_block() {
  if (!started_) {
    started_ = true;
    try {
      reader_ = start_worker_thread([this] { read_blocks(); });
    } catch (const std::system_error&) {
      // No thread to be had: the blocks are read here, one at a time.
      synchronous_ = true;
    }
  }
  if (synchronous_) {
    Block& block = blocks_.front();
    block.filled = file_.read_next(block.bytes);
    return {block.bytes.data(), block.filled};
  }
  std::unique_lock lock(mutex_);
  ++handed_out_;
  changed_.notify_all();
  changed_.wait(lock, [&] { return read_ >= handed_out_ || reading_ended_; });
  if (read_ < handed_out_) {
    // Asked for more after the last block (or after stop()): a read at the end
    // of the file gives nothing, and one after a failed read fails again.
    handed_out_ = read_;
    const Block* last = read_ == 0 ? nullptr : &blocks_[(read_ - 1) % blocks_.size()];
    if (last != nullptr && last->failure) std::rethrow_exception(last->failure);
    return {};
  }
  Block& block = blocks_[(handed_out_ - 1) % blocks_.size()];
  if (block.failure) std::rethrow_exception(block.failure);
  return {block.bytes.data(), block.filled};
}

}  // namespace vuvudava
