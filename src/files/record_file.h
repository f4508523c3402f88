// RecordFile: fixed-length records read by record number, several of them in
// one read, with bytes past the end of the file as zeros.

#pragma once

#include <cstdint>
#include <span>

#include "os/host_file.h"

namespace vuvudava {

// Fixed-length records read by record number (the work file while it
// is merged). Record r holds bytes (r - 1) * L .. r * L - 1 of the file; bytes
// past the end of the file read as 0x00 without any failure, unless the file
// was reopened to be read back and ends before the bytes written to it
// (HostFile::reopen_for_reading).
class RecordFile {
 public:
  RecordFile(HostFile file, std::int32_t record_length);

  // Reads records first .. first + count - 1 (first >= 1) into out, which holds
  // count * record_length bytes, with one read.
  void read_records(std::uint32_t first, std::uint32_t count, std::span<std::uint8_t> out);

  std::uint64_t file_length() const { return file_.size_at_open(); }
  std::int32_t record_length() const { return record_length_; }
  const HostFile& host_file() const { return file_; }
  void close() { file_.close(); }

 private:
  HostFile file_;
  std::int32_t record_length_;
};

}  // namespace vuvudava
