// ReadAhead: a thread of its own that reads a file's next blocks while the
// job works on the one before, with the same blocks and failures as reading
// them one at a time.

#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "files/file_buffer.h"
#include "os/host_file.h"

namespace vuvudava {

// A file read from its current position in blocks of one size, one after
// another, by a thread of its own that keeps up to depth - 1 blocks ready
// beyond the one handed out. The blocks and what each read throws are exactly
// those of calling file.read_next() block after block; a read is only ever
// seen through next_block(), so a failure of a block that is never asked for
// is never reported.
//
// While it reads, the thread is the file's only user; stop() (or the
// destructor) ends it and gives the file back.
class ReadAhead {
 public:
  // depth >= 2 buffers of block_bytes. Nothing is read before the first
  // next_block(). Throws Failure out_of_memory when the buffers cannot be had.
  ReadAhead(HostFile& file, std::size_t block_bytes, std::size_t depth);
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The next block, as file.read_next() into a buffer of block_bytes would
  // give it: shorter only at the end of the file. Rethrows what that read
  // threw. The bytes stay valid until the next call.
  std::span<std::uint8_t> next_block();

  // Ends the reading; the blocks not yet handed out are dropped unseen, and
  // next_block() gives nothing after it.
  void stop();

 private:
  struct Block {
    FileBytes bytes;
    std::size_t filled = 0;
    std::exception_ptr failure;
  };
  void read_blocks();

  HostFile& file_;
  std::size_t block_bytes_;
  std::vector<Block> blocks_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Guarded by mutex_: blocks read so far (block n is in blocks_[n % depth]),
  // blocks handed out so far (the last of them is held by the caller), and
  // whether the reading has ended (at the end of the file, after a failure, or
  // by stop()).
  std::uint64_t read_ = 0;
  std::uint64_t handed_out_ = 0;
  bool reading_ended_ = false;
  bool stopping_ = false;
  // The caller's own: whether the reader was started, or could not be and
  // the caller reads each block itself.
  bool started_ = false;
  bool synchronous_ = false;
  std::jthread reader_;
};

}  // namespace vuvudava
