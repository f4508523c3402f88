// The sorted file: the input's records written in the order of an index, a
// window of index lines at a time.

#pragma once

#include <cstdint>

#include "base/failure.h"
#include "files/sequential_output.h"
#include "os/host_file.h"
#include "output/index_reader.h"

namespace vuvudava {

// How the sorted records are put together.
struct SortedRecordsSettings {
  std::int32_t record_length = 1;
  // Bytes for one window of records: each record of the window takes its
  // length and 16 bytes for putting the window in file order. A window holds
  // at least one record.
  std::int64_t window_memory = 0;
  // No index lists more records than this: no window is made larger.
  std::uint64_t most_records = 0;
};

// Writes the records of input in the order of index to out, each record's
// bytes as they are, nothing between them: the record numbers of a window of
// index lines are taken in file order, their records read, and the window
// written in index order; then the next window. A failure once the lines are
// read is marked with the last index line read (0 before the first). Returns
// the records written, which is the number of the last line.
std::uint64_t write_sorted_records(IndexReader& index, HostFile& input,
                                   const SortedRecordsSettings& settings, SequentialOutput& out);

}  // namespace vuvudava
