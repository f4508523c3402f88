#pragma once

#include <cstdint>
#include <span>

#include "fileio/failure.h"
#include "fileio/sequential_output.h"

namespace vuvudava {

// Writes index lines: the record number held in the last two bytes of a sort
// entry as 6 decimal digits, then CR LF.
class IndexWriter {
 public:
  explicit IndexWriter(SequentialOutput& file) : file_(file) {}

  void write_index_line(std::span<const std::uint8_t> entry);
  std::uint32_t lines_written() const { return lines_written_; }

 private:
  SequentialOutput& file_;
  std::uint32_t lines_written_ = 0;
};

// Writes one index line per entry, in the order of order_positions (entry-table
// indexes, 1-based, in ascending entry order); entries holds the entry table,
// entry i at bytes (i - 1) * entry_length. Keeps location.item at the position.
void write_index_from_memory(IndexWriter& index, std::span<const std::uint8_t> entries,
                             std::size_t entry_length, std::span<const std::uint16_t> order_positions,
                             FailureLocation& location);

}  // namespace vuvudava
