#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fileio/file_buffer.h"
#include "fileio/host_file.h"

namespace vuvudava {

// Fixed-length records read in order, record 1 first, through large block
// reads; no byte of the file is read twice. Bytes past the end of the file read
// as 0x00, so every record is record_length bytes long.
class RecordStream {
 public:
  RecordStream(HostFile file, std::int32_t record_length,
               std::size_t block_bytes = std::size_t{1} << 20);

  // The next record. The view stays valid until the next call; records that
  // span two blocks are assembled once into a buffer of their own.
  std::span<const std::uint8_t> next_record();
  // The next one or more records: every whole record left in the current
  // block, or else the next record alone. Reads exactly when next_record()
  // would; the view stays valid until the next call.
  std::span<const std::uint8_t> next_records();

  std::uint64_t file_length() const { return file_.size_at_open(); }
  std::int32_t record_length() const { return record_length_; }
  void close() { file_.close(); }

 private:
  HostFile file_;
  std::int32_t record_length_;
  FileBytes block_;
  std::size_t block_position_ = 0;
  std::size_t block_filled_ = 0;
  bool file_ended_ = false;
  FileBytes assembled_;
};

}  // namespace vuvudava
