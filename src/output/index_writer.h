// IndexWriter: the index file's lines, each the record number of a sort
// entry in decimal digits and CR LF, written as the orderings hand their
// entries over (IndexSink): a batch at a time, or made by the pool's threads.

#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/failure.h"
#include "base/worker_pool.h"
#include "files/sequential_output.h"
#include "keys/record_number_suffix.h"
#include "ordering/index_sink.h"

namespace vuvudava {

// Writes index lines: the record number held in the suffix of a sort entry as
// digits decimal digits, left-padded with "0", then CR LF.
class IndexWriter final : public IndexSink {
 public:
  // The widest line: a 32-bit record number has at most 10 digits.
  static constexpr std::size_t max_digits = 10;

  // digits is 6 .. max_digits; every line of the file has that many.
  explicit IndexWriter(SequentialOutput& file, RecordNumberSuffix suffix = {},
                       std::size_t digits = 6);

  void write_index_line(std::span<const std::uint8_t> entry);
  // One line per entry (entry_length bytes at each address), in order, made
  // straight into the file's buffer: the file gets the same bytes in the same
  // writes as from write_index_line() of each. A failure passes through
  // unmarked; the line it was met at is the one after lines_written().
  void write_entries(EntryAddresses entries, std::size_t entry_length) override;
  // One line per entry of entries (entry_length bytes each), in order: the
  // lines are made by the pool's threads, in batches while a thread writes
  // the batch before, and the file gets the same bytes in the same writes as
  // from write_index_line() of each. A failure of the writes is marked with
  // the line (1-based) the buffer went out at.
  void write_contiguous_entries(std::span<const std::uint8_t> entries, std::size_t entry_length,
                                WorkerPool& pool) override;
  // The lines of entries (entry_length bytes at each address) one after
  // another at out, line_length() bytes each, without writing them; any
  // thread may make lines, several at once.
  void make_lines(EntryAddresses entries, std::size_t entry_length,
                  std::uint8_t* out) const override;
  // Lines made by make_lines(), one after another, as write_index_line() of
  // each would write them.
  void write_made_lines(std::span<const std::uint8_t> lines) override;
  std::uint64_t lines_written() const override { return lines_written_; }
  // Bytes of a line, CR LF included.
  std::size_t line_length() const override { return digits_ + 2; }

 private:
  // The line of entry at out (line_length() bytes).
  void make_line(std::span<const std::uint8_t> entry, std::uint8_t* out) const;
  // The lines of entries first .. first + lines - 1, made by the pool at out.
  void make_lines_on(WorkerPool& pool, std::span<const std::uint8_t> entries,
                     std::size_t entry_length, std::size_t first, std::size_t lines,
                     std::uint8_t* out) const;
  // The lines made by the pool straight into the file's buffer, one buffer
  // at a time.
  void write_lines_in_place(std::span<const std::uint8_t> entries, std::size_t entry_length,
                            WorkerPool& pool);
  // Made lines after the first done lines, a failure marked as
  // write_lines_in_place() marks it.
  void write_made_lines_from(std::span<const std::uint8_t> lines, std::size_t done);

  SequentialOutput& file_;
  RecordNumberSuffix suffix_;
  std::size_t digits_;
  std::uint64_t lines_written_ = 0;
};

}  // namespace vuvudava
