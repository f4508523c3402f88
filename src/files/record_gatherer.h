// RecordGatherer: the records of a record file fetched by record number in
// file order, those that lie close together in one read, each copied to its
// place in an output buffer.

#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "files/file_buffer.h"
#include "os/host_file.h"

namespace vuvudava {

// One record to be fetched: its record number (from 1) and its place in the
// output buffer, in records.
struct WantedRecord {
  std::uint32_t record = 0;
  std::uint32_t place = 0;
};

// Fetches records of a fixed-length record file by record number, in file
// order, many to a read: records that lie close together come in one read of
// up to a block, one that lies apart is read straight into its place. Bytes past
// the end of the file read as 0x00, as the scan reads them.
class RecordGatherer {
 public:
  // The file stays the caller's and must outlive the gatherer.
  RecordGatherer(HostFile& file, std::int32_t record_length,
                 std::size_t block_bytes = std::size_t{1} << 20);

  // Copies each record of wanted (in ascending record order) to bytes
  // place * record length .. of out.
  void gather(std::span<const WantedRecord> wanted, std::span<std::uint8_t> out);

 private:
  // Reads length bytes at offset into out, zeros past the end of the file.
  void read_padded(std::uint64_t offset, std::span<std::uint8_t> out);

  HostFile& file_;
  std::size_t record_length_;
  FileBytes block_;
};

}  // namespace vuvudava
