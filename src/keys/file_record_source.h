#pragma once

#include <cstdint>
#include <span>

#include "fileio/record_stream.h"
#include "keys/record_scan.h"

namespace vuvudava {

// The scan's records read in order from the input record file.
class FileRecordSource final : public RecordSource {
 public:
  explicit FileRecordSource(RecordStream& stream) : stream_(stream) {}

  // The next records of the stream; bytes past the end of the file read as
  // 0x00. Throws what the stream throws (Failure for a read error).
  std::span<const std::uint8_t> next_records() override { return stream_.next_records(); }
  void put_back_records(std::size_t count) override { stream_.put_back_records(count); }

 private:
  RecordStream& stream_;
};

}  // namespace vuvudava
