// The buffered writes, the room handed out for records written in place, the
// start of writeback as buffers go to the host, and the end mark and filler.

#include "files/sequential_output.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "files/file_buffer.h"

namespace vuvudava {

// The buffer holds at least one 128-byte block, so the tail that finish() writes, at most 128
// bytes, fits in it.
SequentialOutput::SequentialOutput(HostFile file, std::size_t buffer_bytes, OutputEnding ending)
    : file_(std::move(file)),
      ending_(ending),
      buffer_(allocate_file_buffer(std::max(buffer_bytes, block_size), file_)) {}

void SequentialOutput::write(std::span<const std::uint8_t> bytes) {
  bytes_written_ += bytes.size();
  // A piece that does not fit sends the buffer out first, so it is not split between two buffers;
  // a buffer filled exactly waits for the next write or flush.
  if (buffered_ + bytes.size() > buffer_.size()) {
    flush();
    // What would fill the buffer on its own goes to the host as it is.
    if (bytes.size() >= buffer_.size()) {
      hand_to_host(bytes);
      return;
    }
  }
  if (!bytes.empty()) std::memcpy(buffer_.data() + buffered_, bytes.data(), bytes.size());
  buffered_ += bytes.size();
}

std::span<std::uint8_t> SequentialOutput::record_room(std::size_t record_size) {
  if (buffered_ + record_size > buffer_.size()) flush();
  // With a buffer of 1000 bytes, 900 taken and records of 128, the flush above empties it and the
  // room is 7 records, 896 bytes.
  const std::size_t records = (buffer_.size() - buffered_) / record_size;
  return {buffer_.data() + buffered_, records * record_size};
}

void SequentialOutput::write_records(std::span<const std::uint8_t> bytes, std::size_t record_size) {
  while (!bytes.empty()) {
    const std::span<std::uint8_t> room = record_room(record_size);
    const std::size_t taken = std::min(room.size(), bytes.size());
    std::memcpy(room.data(), bytes.data(), taken);
    commit(taken);
    bytes = bytes.subspan(taken);
  }
}

void SequentialOutput::commit(std::size_t bytes) {
  buffered_ += bytes;
  bytes_written_ += bytes;
}

void SequentialOutput::write_text(std::string_view text) {
  write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void SequentialOutput::write_line_end() {
  static constexpr std::array<std::uint8_t, 2> line_end{0x0D, 0x0A};
  write(line_end);
}

void SequentialOutput::flush() {
  if (buffered_ == 0) return;
  hand_to_host(std::span(buffer_.data(), buffered_));
  // Cleared only after the host took the bytes: if the write throws, they still count as buffered.
  buffered_ = 0;
}

void SequentialOutput::hand_to_host(std::span<const std::uint8_t> bytes) {
  file_.write_all(bytes);
  // bytes_in_file_ is still the offset where these bytes begin, so it is advanced only afterwards.
  if (writeback_) file_.start_writeback(bytes_in_file_, bytes.size());
  bytes_in_file_ += bytes.size();
}

void SequentialOutput::finish() {
  if (finished_ || !file_.is_open()) return;
  if (ending_ == OutputEnding::none) {
    flush();
    finished_ = true;
    return;
  }
  // The end mark, then filler up to the end of its 128-byte block.
  const std::uint64_t marked_length = bytes_written_ + 1;
  // With 300 data bytes the marked length is 301, 45 into its block, so 83 filler bytes bring the
  // file to 384. With 127 the mark ends the block exactly, and the outer remainder turns 128 into
  // 0.
  const std::size_t filler_bytes =
      static_cast<std::size_t>((block_size - marked_length % block_size) % block_size);
  std::array<std::uint8_t, block_size> tail{};
  tail[0] = end_mark;
  std::fill_n(tail.begin() + 1, filler_bytes, filler);
  const std::uint64_t data_bytes = bytes_written_;
  write(std::span(tail.data(), 1 + filler_bytes));
  // write() counted the tail as data, so the count is set back.
  bytes_written_ = data_bytes;
  flush();
  finished_ = true;
}

void SequentialOutput::close() {
  if (!file_.is_open()) return;
  finish();
  file_.close();
}

void SequentialOutput::abandon() noexcept {
  // With nothing buffered, a later flush() has nothing to write to the closed file.
  buffered_ = 0;
  file_.abandon();
}

}  // namespace vuvudava
