// FileRecordSource: the scan's records taken from the input record file's
// stream, and that stream's blocks for a scan shared by threads.

#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <utility>

#include "files/record_stream.h"
#include "scan/record_scan.h"

namespace vuvudava {

// The scan's records read in order from the input record file.
class FileRecordSource final : public RecordSource, private SharedBlocks {
 public:
  explicit FileRecordSource(RecordStream& stream) : stream_(stream) {}

  // The next records of the stream; bytes past the end of the file read as
  // 0x00. Throws what the stream throws (Failure for a read error).
  std::span<const std::uint8_t> next_records() override { return stream_.next_records(); }
  void put_back_records(std::size_t count) override { stream_.put_back_records(count); }
  // The stream's blocks, when they hold whole records and the stream does not
  // read ahead on its own.
  SharedBlocks* shared_blocks() override {
    const auto length = static_cast<std::size_t>(stream_.record_length());
    if (stream_.reads_ahead() || stream_.block_bytes() % length != 0) return nullptr;
    return this;
  }

 private:
  std::size_t block_bytes() const override { return stream_.block_bytes(); }
  void start_round() override { round_offset_ = stream_.next_block_offset(); }
  std::size_t read_block(std::span<std::uint8_t> into) override {
    return stream_.read_block_into(into);
  }
  bool read_cached_ahead(std::size_t ahead, std::span<std::uint8_t> into) override {
    return round_offset_ &&
           stream_.read_cached_block_at(*round_offset_ + ahead * stream_.block_bytes(), into);
  }
  void take_cached_block(std::size_t bytes) override { stream_.take_cached_block(bytes); }
  void put_back(std::span<const std::uint8_t> bytes, std::exception_ptr failure) override {
    stream_.put_back_bytes(bytes, std::move(failure));
  }

  RecordStream& stream_;
  // Where the round's first block begins; nothing once the file has ended.
  std::optional<std::uint64_t> round_offset_;
};

}  // namespace vuvudava
