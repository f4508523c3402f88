/*
 * Cuts a file into records of a fixed length, reading it in large blocks. A record that lies whole
 * in block_ is handed out in place; one that crosses a block boundary is put together in
 * assembled_. Both readers share one position in the block, so each carries on where the other
 * stopped.
 */
#include "fileio/record_stream.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "fileio/failure.h"
#include "fileio/file_buffer.h"

namespace vuvudava {
namespace {

constexpr std::int32_t max_record_length = 32767;

std::int32_t checked_length(std::int32_t record_length, const HostFile& file) {
  if (record_length < 1 || record_length > max_record_length) {
    throw Failure(FailureKind::illegal_function_call,
                  "reading " + file.role() + " " + file.host_path().string() +
                      " with record length " + std::to_string(record_length));
  }
  return record_length;
}

}  // namespace

// A block size of 0 is raised to 1, because a read into an empty buffer gets 0 bytes and would
// pass for the end of the file.
RecordStream::RecordStream(HostFile file, std::int32_t record_length, std::size_t block_bytes)
    : file_(std::move(file)),
      record_length_(checked_length(record_length, file_)),
      block_(allocate_file_buffer(std::max<std::size_t>(block_bytes, 1), file_)),
      assembled_(allocate_file_buffer(static_cast<std::size_t>(record_length_), file_)) {}

// The returned view is good only until the next read, which may refill either buffer. With records
// of 100 bytes and a block of 256, two come straight from the block and the third joins its last
// 56 bytes to 44 of the next. Past the end the records are all zeros, with no sign that the data
// is over.
std::span<const std::uint8_t> RecordStream::next_record() {
  const auto length = static_cast<std::size_t>(record_length_);
  if (block_filled_ - block_position_ >= length) {
    const std::span<const std::uint8_t> record(block_.data() + block_position_, length);
    block_position_ += length;
    return record;
  }
  // The record runs past this block: gather it from the blocks that follow,
  // with zeros for what lies past the end of the file.
  std::size_t gathered = 0;
  while (gathered < length) {
    if (block_position_ == block_filled_) {
      if (file_ended_) break;
      block_filled_ = file_.read_next(block_);
      block_position_ = 0;
      // read_next comes back short only at the end of the file.
      file_ended_ = block_filled_ < block_.size();
      // A file whose length is a multiple of the block size ends with a full block, so its end
      // shows only when the next read gets nothing.
      if (block_filled_ == 0) break;
    }
    const std::size_t taken = std::min(length - gathered, block_filled_ - block_position_);
    std::memcpy(assembled_.data() + gathered, block_.data() + block_position_, taken);
    gathered += taken;
    block_position_ += taken;
  }
  std::fill(assembled_.begin() + static_cast<std::ptrdiff_t>(gathered), assembled_.end(),
            std::uint8_t{0});
  return assembled_;
}

// Bytes past the end of the file count as zeros. Blocks found to be zero are consumed; on true the
// position stays at the start of the piece that holds the nonzero byte.
bool RecordStream::next_bytes_hold_nonzero(std::uint64_t count) {
  while (count > 0) {
    if (block_position_ == block_filled_) {
      if (file_ended_) return false;
      block_filled_ = file_.read_next(block_);
      block_position_ = 0;
      file_ended_ = block_filled_ < block_.size();
      if (block_filled_ == 0) return false;
    }
    // The minimum is taken in 64 bits before narrowing, so a count larger than the block is cut to
    // what the block holds.
    const std::size_t taken =
        static_cast<std::size_t>(std::min<std::uint64_t>(count, block_filled_ - block_position_));
    const std::uint8_t* const first = block_.data() + block_position_;
    if (std::any_of(first, first + taken, [](std::uint8_t byte) { return byte != 0; })) return true;
    block_position_ += taken;
    count -= taken;
  }
  return false;
}

}  // namespace vuvudava
