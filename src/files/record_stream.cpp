// The stream's blocks, the records that span two of them assembled in a
// buffer of their own, bytes put back after the shared scan, and the look for
// a nonzero byte past the last record.

#include "files/record_stream.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <string>
#include <utility>

#include "base/failure.h"
#include "files/file_buffer.h"

namespace vuvudava {
namespace {

constexpr std::int32_t max_record_length = 32767;

// Called from the constructor's initializer list ahead of the assembled_ allocation, so a negative
// length is refused before the cast to size_t would make it huge.
std::int32_t checked_length(std::int32_t record_length, const HostFile& file) {
  if (record_length < 1 || record_length > max_record_length) {
    throw Failure(FailureKind::illegal_function_call,
                  "reading " + file.role() + " " + file.host_path().string() +
                      " with record length " + std::to_string(record_length));
  }
  return record_length;
}

}  // namespace

// The parameter file is moved into file_ first, so the later initializers must use *file_; this
// rests on the order of declaration in the class. A block size of 0 becomes 1, since with 0 no
// read would ever count as short and the end would go unseen.
RecordStream::RecordStream(HostFile file, std::int32_t record_length, std::size_t block_bytes,
                           std::size_t read_ahead_blocks)
    : file_(std::make_unique<HostFile>(std::move(file))),
      record_length_(checked_length(record_length, *file_)),
      block_bytes_(std::max<std::size_t>(block_bytes, 1)),
      assembled_(allocate_file_buffer(static_cast<std::size_t>(record_length_), *file_)) {
  if (read_ahead_blocks != 0 && file_->is_regular()) {
    read_ahead_ = std::make_unique<ReadAhead>(*file_, block_bytes_, read_ahead_blocks + 1);
  } else {
    own_block_ = allocate_file_buffer(block_bytes_, *file_);
    block_ = own_block_.data();
  }
}

bool RecordStream::read_block() {
  // A failure left by put_back_bytes() comes up once the bytes in view are used up, and stays set,
  // so a further call throws it again.
  if (next_read_failure_) std::rethrow_exception(next_read_failure_);
  if (read_ahead_) {
    const std::span<std::uint8_t> block = read_ahead_->next_block();
    block_ = block.data();
    block_filled_ = block.size();
  } else {
    block_filled_ = file_->read_next(own_block_);
    block_ = own_block_.data();
  }
  block_position_ = 0;
  // A read comes back short only at the end of the file.
  file_ended_ = block_filled_ < block_bytes_;
  // A file whose length is an exact multiple of the block size ends with a full block, so its end
  // shows only in the next read, which brings 0 bytes.
  return block_filled_ != 0;
}

std::size_t RecordStream::read_block_into(std::span<std::uint8_t> into) {
  assert(block_position_ == block_filled_ && !read_ahead_);
  if (file_ended_) return 0;
  const std::size_t got = file_->read_next(into);
  file_ended_ = got < into.size();
  return got;
}

std::optional<std::uint64_t> RecordStream::next_block_offset() const {
  // While bytes are held in view or a thread reads ahead, the host file's position may lie beyond
  // the stream's, so no offset is given.
  if (file_ended_ || read_ahead_ || block_position_ != block_filled_) return std::nullopt;
  return file_->next_read_position();
}

bool RecordStream::read_cached_block_at(std::uint64_t offset, std::span<std::uint8_t> into) const {
  return file_->read_at_if_cached(offset, into);
}

void RecordStream::take_cached_block(std::size_t bytes) {
  assert(block_position_ == block_filled_ && !read_ahead_ && !file_ended_);
  file_->skip_next(bytes);
  file_ended_ = bytes < block_bytes_;
}

void RecordStream::put_back_bytes(std::span<const std::uint8_t> bytes, std::exception_ptr failure) {
  next_read_failure_ = failure;
  if (bytes.empty()) return;
  // After what the stream still holds, in one buffer of their own.
  const std::size_t held = block_filled_ - block_position_;
  // A new buffer is needed because block_ may already point into put_back_ from an earlier call.
  // With 10 bytes held and 100 put back, the new view is 110 bytes long.
  FileBytes joined = allocate_file_buffer(held + bytes.size(), *file_);
  if (held != 0) std::memcpy(joined.data(), block_ + block_position_, held);
  std::memcpy(joined.data() + held, bytes.data(), bytes.size());
  put_back_ = std::move(joined);
  block_ = put_back_.data();
  block_position_ = 0;
  block_filled_ = put_back_.size();
}

void RecordStream::close() {
  // The thread reads through file_, so it has to end before the file is closed.
  if (read_ahead_) read_ahead_->stop();
  file_->close();
}

std::span<const std::uint8_t> RecordStream::next_records() {
  const auto length = static_cast<std::size_t>(record_length_);
  // Rounded down to whole records: with 1000 bytes left and records of 300, 900 go out and the
  // last 100 stay for next_record() to join with the next block.
  const std::size_t whole = (block_filled_ - block_position_) / length * length;
  if (whole == 0) return next_record();
  const std::span<const std::uint8_t> records(block_ + block_position_, whole);
  block_position_ += whole;
  return records;
}

void RecordStream::put_back_records(std::size_t count) {
  const std::size_t bytes = count * static_cast<std::size_t>(record_length_);
  assert(bytes <= block_position_);
  block_position_ -= bytes;
}

std::span<const std::uint8_t> RecordStream::next_record() {
  const auto length = static_cast<std::size_t>(record_length_);
  if (block_filled_ - block_position_ >= length) {
    const std::span<const std::uint8_t> record(block_ + block_position_, length);
    block_position_ += length;
    return record;
  }
  // The record runs past this block: gather it from the blocks that follow,
  // with zeros for what lies past the end of the file.
  std::size_t gathered = 0;
  while (gathered < length) {
    if (block_position_ == block_filled_) {
      // At the end of the file the loop stops with what it has, perhaps nothing: the record is
      // then all zeros and no end is signalled, so the caller has to know how many records to ask
      // for.
      if (file_ended_ || !read_block()) break;
    }
    const std::size_t taken = std::min(length - gathered, block_filled_ - block_position_);
    std::memcpy(assembled_.data() + gathered, block_ + block_position_, taken);
    gathered += taken;
    block_position_ += taken;
  }
  // assembled_ still holds the record gathered before, so the rest has to be cleared.
  std::fill(assembled_.begin() + static_cast<std::ptrdiff_t>(gathered), assembled_.end(),
            std::uint8_t{0});
  return assembled_;
}

bool RecordStream::next_bytes_hold_nonzero(std::uint64_t count) {
  while (count > 0) {
    if (block_position_ == block_filled_) {
      if (file_ended_ || !read_block()) return false;
    }
    const std::size_t taken =
        static_cast<std::size_t>(std::min<std::uint64_t>(count, block_filled_ - block_position_));
    const std::uint8_t* const first = block_ + block_position_;
    // On a find the position stays at the start of the piece looked at, so the bytes of that piece
    // are not taken.
    if (std::any_of(first, first + taken, [](std::uint8_t byte) { return byte != 0; })) return true;
    block_position_ += taken;
    count -= taken;
  }
  return false;
}

}  // namespace vuvudava
