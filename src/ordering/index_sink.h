// IndexSink: what the orderings hand their entries to, in ascending order, to
// become the index file's lines; the output's IndexWriter is the one a job
// writes through. Entries go over a batch at a time, never a call per line.

#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/worker_pool.h"

namespace vuvudava {

// Entries handed over by where they lie, entry_length bytes at each address.
using EntryAddresses = std::span<const std::uint8_t* const>;

// Takes the entries of a job in ascending order, one line each, every line
// of the same length, after the lines before.
class IndexSink {
 public:
  virtual ~IndexSink() = default;

  // Bytes of every line.
  virtual std::size_t line_length() const = 0;
  // Lines written so far.
  virtual std::uint64_t lines_written() const = 0;

  // A line for each of entries, in order. A failure passes through unmarked:
  // the line it was met at is the one after lines_written(), and the one who
  // handed the entries over knows what it stands at.
  virtual void write_entries(EntryAddresses entries, std::size_t entry_length) = 0;
  // A line for each of entries (entry_length bytes each, one after another),
  // in order; the pool's threads may make them while a thread of its own
  // writes. A failure of the writes is marked with the line (1-based) the
  // buffer went out at.
  virtual void write_contiguous_entries(std::span<const std::uint8_t> entries,
                                        std::size_t entry_length, WorkerPool& pool) = 0;

  // The lines of entries at out, one after another, without writing them: on
  // any thread, several at once.
  virtual void make_lines(EntryAddresses entries, std::size_t entry_length,
                          std::uint8_t* out) const = 0;
  // Lines that make_lines() made, written in order; a failure passes through
  // unmarked.
  virtual void write_made_lines(std::span<const std::uint8_t> lines) = 0;
};

}  // namespace vuvudava
