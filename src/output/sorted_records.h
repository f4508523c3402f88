// The sorted file: the input's records written in the order of an index, a
// window of index lines at a time, gathered on every thread while the window
// before is written.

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
  // Bytes for the windows of records: when every record the index may list
  // fits one window, each record takes its length and 16 bytes for putting
  // the window in file order; otherwise there are two windows, one gathered
  // (or written) while the next is read from the index (or gathered), and
  // each record takes twice its length and twice the 16 bytes (the first
  // four windows then an eighth, an eighth, a quarter and a half of one). A
  // window holds at least one record.
  std::int64_t window_memory = 0;
  // No index lists more records than this: no window is made larger.
  std::uint64_t most_records = 0;
  // The threads that gather the records of a window.
  unsigned threads = 1;
};

// Writes the records of input in the order of index to out, each record's
// bytes as they are, nothing between them: the record numbers of a window of
// index lines are taken in file order, their records read (on every thread,
// each taking pieces of the window), and the window written in index order.
// The index is read on the calling thread, the records are gathered and the
// windows written on threads of their own: while one window is written, the
// next is gathered and the one after it read from the index. A failure is marked
// with the last index line read when it was met (0 before the first), one in
// writing a window with that window's last line; when the writing of an
// earlier window has failed too, its failure is the one thrown. Returns the
// records written, which is the number of the last line.
std::uint64_t write_sorted_records(IndexReader& index, HostFile& input,
                                   const SortedRecordsSettings& settings, SequentialOutput& out);

}  // namespace vuvudava
