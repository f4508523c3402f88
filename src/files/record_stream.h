// RecordStream: the records of a file read in order through large block
// reads, with or without a read-ahead thread, and the block reads the shared
// scan makes through it.

#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "files/file_buffer.h"
#include "files/read_ahead.h"
#include "os/host_file.h"

namespace vuvudava {

// Fixed-length records read in order, record 1 first, through large block
// reads; no byte of the file is read twice. Bytes past the end of the file read
// as 0x00, so every record is record_length bytes long.
//
// With read-ahead blocks, a regular file is read by a thread of its own that
// keeps up to that many blocks ready (ReadAhead): the same blocks, the same
// reads, each failure met where the plain reads would meet it. Other files
// (a FIFO, a device) are read only when asked.
class RecordStream {
 public:
  static constexpr std::size_t default_block_bytes = std::size_t{1} << 20;

  RecordStream(HostFile file, std::int32_t record_length,
               std::size_t block_bytes = default_block_bytes, std::size_t read_ahead_blocks = 0);

  // The next record. The view stays valid until the next call; records that
  // span two blocks are assembled once into a buffer of their own.
  std::span<const std::uint8_t> next_record();
  // The next one or more records: every whole record left in the current
  // block, or else the next record alone. Reads exactly when next_record()
  // would; the view stays valid until the next call.
  std::span<const std::uint8_t> next_records();
  // The last count records that next_records() returned are the next ones
  // again (count is 0 after a record assembled from two blocks).
  void put_back_records(std::size_t count);

  // The size of the stream's blocks, and whether a thread reads them ahead.
  std::size_t block_bytes() const { return block_bytes_; }
  bool reads_ahead() const { return read_ahead_ != nullptr; }
  // For a scan whose threads read the blocks themselves: reads the next block
  // of the file into into (block_bytes() of it) as the stream would read its
  // own next block, and with the same call: fewer bytes only at the end of
  // the file, nothing once it has ended; throws what that read throws. The
  // stream holds no bytes of its own meanwhile. One call at a time, in file
  // order: the callers take turns.
  std::size_t read_block_into(std::span<std::uint8_t> into);
  // For the same scan, the reads of blocks ahead of their turn: where the
  // next block read_block_into() reads begins, nothing once the file has
  // ended; the block at offset read into into when the host holds all of it
  // in its cache (HostFile::read_at_if_cached: any number of calls at once,
  // beside read_block_into, the stream left as it is); and, in the turn of
  // such a block, the stream moved past it as read_block_into() would have
  // moved by reading it.
  std::optional<std::uint64_t> next_block_offset() const;
  bool read_cached_block_at(std::uint64_t offset, std::span<std::uint8_t> into) const;
  void take_cached_block(std::size_t bytes);
  // Bytes read that way but not looked at: they are the stream's next bytes
  // again. With a failure, the read after them is the read that failed: it
  // throws that failure.
  void put_back_bytes(std::span<const std::uint8_t> bytes, std::exception_ptr failure = nullptr);

  // Whether a byte that is not zero lies among the next count bytes of the file
  // (fewer where the file ends first). Takes them: for a look past the last
  // record wanted. The rest of the current block is looked at first, and no
  // more of the file is read than it takes to find such a byte.
  bool next_bytes_hold_nonzero(std::uint64_t count);

  std::uint64_t file_length() const { return file_->size_at_open(); }
  const std::filesystem::path& host_path() const { return file_->host_path(); }
  std::int32_t record_length() const { return record_length_; }
  // The file itself, for reads by offset that leave the stream as it is.
  HostFile& host_file() { return *file_; }
  // Ends any read-ahead, then closes the file.
  void close();

 private:
  // Reads the next block into view; false when the file had no more bytes.
  bool read_block();

  // Where the file lives: on the heap, so that the read-ahead's reference to
  // it stays valid when the stream is moved.
  std::unique_ptr<HostFile> file_;
  std::int32_t record_length_;
  std::size_t block_bytes_;
  FileBytes own_block_;
  std::unique_ptr<ReadAhead> read_ahead_;
  // The block in view: own_block_, the one the read-ahead handed out, or the
  // bytes put back.
  std::uint8_t* block_ = nullptr;
  FileBytes put_back_;
  // The failure the next read of a block meets instead of reading.
  std::exception_ptr next_read_failure_;
  std::size_t block_position_ = 0;
  std::size_t block_filled_ = 0;
  bool file_ended_ = false;
  FileBytes assembled_;
};

}  // namespace vuvudava
