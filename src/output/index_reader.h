// IndexReader: an index file read back line by line, each line checked to be
// a record number of the input, up to the end mark.

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "files/file_buffer.h"
#include "os/host_file.h"

namespace vuvudava {

// An index file read back line by line, as either kind of job writes it: each
// line a record number of 6 or more digits and CR LF, then the end mark 0x1A;
// what follows the end mark is filler. The file is read in large blocks and
// only once.
class IndexReader {
 public:
  // Record numbers are those of a file of record_count records (1 ..
  // record_count).
  IndexReader(HostFile&& file, std::uint64_t record_count);
  // The same for a file that stays another's, read from its start by offset
  // (the new index file of a job, read back while it is still open for
  // writing); file must outlive the reader.
  IndexReader(HostFile& file, std::uint64_t record_count);
  IndexReader(const IndexReader&) = delete;
  IndexReader& operator=(const IndexReader&) = delete;

  // The record number of the next line, or nothing once the end mark has been
  // read. Throws Failure bad_index_file, naming the file and the line, for a
  // line that is not a record number of the file and for a file that ends
  // without its end mark; the file layer's failures for a read the host
  // refuses.
  std::optional<std::uint64_t> next();

  // Lines read so far.
  std::uint64_t line_count() const { return lines_; }

 private:
  // next() for a line that is not wholly in the block, or not as it should be.
  std::optional<std::uint64_t> next_byte_by_byte();
  // The next byte, or -1 at the end of the file.
  int next_byte();
  [[noreturn]] void refuse(const std::string& why) const;

  std::optional<HostFile> owned_;
  HostFile& file_;
  std::uint64_t record_count_;
  // Where the next block is read.
  std::uint64_t offset_ = 0;
  FileBytes block_;
  std::size_t position_ = 0;
  std::size_t filled_ = 0;
  std::uint64_t lines_ = 0;
  bool ended_ = false;
};

}  // namespace vuvudava
