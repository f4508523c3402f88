#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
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
  // The last count records that next_records() returned are the next ones
  // again (count is 0 after a record assembled from two blocks).
  void put_back_records(std::size_t count);

  // Whether a byte that is not zero lies among the next count bytes of the file
  // (fewer where the file ends first). Takes them: for a look past the last
  // record wanted. The rest of the current block is looked at first, and no
  // more of the file is read than it takes to find such a byte.
  bool next_bytes_hold_nonzero(std::uint64_t count);

  std::uint64_t file_length() const { return file_.size_at_open(); }
  const std::filesystem::path& host_path() const { return file_.host_path(); }
  std::int32_t record_length() const { return record_length_; }
  // The file itself, for reads by offset that leave the stream as it is.
  HostFile& host_file() { return file_; }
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
