// The scan of the input records: each record up to the end-of-input record
// becomes a sort entry, deleted ones skipped; and what it reads from
// (RecordSource, SharedBlocks), hands entries to (EntrySink) and shows.

#pragma once

#include <cstdint>
#include <exception>
#include <span>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "base/worker_pool.h"
#include "keys/entry_builder.h"
#include "scan/invalid_field_tally.h"

namespace vuvudava {

// The input's blocks for a scan whose threads read them themselves, a block
// each in turn: the same blocks, read with the same calls, as the source's
// own records would be. Every block but the one at the end of the file holds
// a whole number of records.
class SharedBlocks {
 public:
  virtual ~SharedBlocks() = default;
  virtual std::size_t block_bytes() const = 0;
  // Before the blocks of a round are read, on the scan's own thread.
  virtual void start_round() = 0;
  // Reads the next block into into (block_bytes() of it): fewer bytes only at
  // the end of the file, none after it; throws what the read throws. One call
  // at a time, in file order, from any thread.
  virtual std::size_t read_block(std::span<std::uint8_t> into) = 0;
  // Before its turn, from any thread beside the reads in turn: reads the
  // block that lies ahead blocks after the round's first one into into when
  // the host holds every byte of it in its cache, so that it need not wait
  // for the blocks before it; false when it does not or cannot say (or the
  // source has no such reads). The source is left as it is.
  virtual bool read_cached_ahead(std::size_t /*ahead*/, std::span<std::uint8_t> /*into*/) {
    return false;
  }
  // In its turn, for a block read_cached_ahead() read (bytes long): the block
  // is the next one, as if read_block() had read it; throws what moving past
  // it throws.
  virtual void take_cached_block(std::size_t /*bytes*/) {}
  // After the end-of-input record: the bytes read but not looked at are the
  // source's next bytes again, and the read after them fails with failure
  // when it is set.
  virtual void put_back(std::span<const std::uint8_t> bytes, std::exception_ptr failure) = 0;
};

// Where the scan's records come from: record 1 first, each record_length bytes.
class RecordSource {
 public:
  virtual ~RecordSource() = default;
  // The next one or more records, one after another (a whole number of
  // records); valid until the next call.
  virtual std::span<const std::uint8_t> next_records() = 0;
  // The last count records of the last next_records() were not looked at:
  // they are the next ones again, and what lies after them is unread.
  virtual void put_back_records(std::size_t count) = 0;
  // The same records as blocks for a scan shared by threads, or nothing when
  // the source has no such blocks; nothing has been taken from the source.
  virtual SharedBlocks* shared_blocks() { return nullptr; }
};

// Where the scan's entries go (the in-memory ordering of the job).
class EntrySink {
 public:
  virtual ~EntrySink() = default;
  // Room for the next 1 .. wanted entries, entry_length bytes each, one after
  // another, in which new entries are built; the counts do not change yet.
  virtual std::span<std::uint8_t> claim_entry_places(std::size_t wanted) = 0;
  // Raises the entry count and the total entry count by count and puts the
  // first count entries built in the claimed room in their place, in order;
  // may spill a run, but only after the last of them.
  virtual void insert_claimed_entries(std::size_t count) = 0;
};

// What the scan shows on the screen.
class ScanListener {
 public:
  virtual ~ScanListener() = default;
  virtual void show_scan_header() = 0;
  // Called for every record number that is a multiple of 10.
  virtual void show_progress_count(std::int64_t record_number) = 0;
};

// The highest record number the scan can count to, unless its settings say
// otherwise.
inline constexpr std::uint32_t default_last_record_number = 32767;

struct ScanSettings {
  std::int32_t record_length = 0;
  std::int64_t record_count_estimate = 0;
  // The highest record number the scan can count to.
  std::uint32_t last_record_number = default_last_record_number;
  // Added to the diagnostic when a file needs more records than that, e.g.
  // "; --large sorts such files".
  std::string_view beyond_limit_hint = {};
  // The threads that read the blocks and build the entries between them;
  // none: the scan does it all itself.
  WorkerPool* pool = nullptr;
};

// What a scan went through.
struct ScanTally {
  std::uint64_t end_record = 0;       // the all-zero record that ended the input
  std::uint64_t deleted_records = 0;  // all-0xFA records skipped
  // The PD and ZD keys with invalid fields among the records sorted.
  std::vector<InvalidFieldCount> invalid_fields;
};

// Reads records 1, 2, ... until the end-of-input record: every all-0xFA record
// is skipped, every other record becomes a sort entry handed to sink; the
// records after the end-of-input record are put back. Throws Failure
// illegal_function_call when a record past settings.last_record_number would
// be needed. A failure or an interruption that the scan meets once it reads is
// marked with the record being handled (the next one while records are read,
// the one that filled the room while the sink takes it), as is a
// std::bad_alloc, as Failure out_of_memory.
//
// With a pool of more than one thread and a source of shared blocks, the
// threads read and look at the blocks and build the entries between them
// (scan_shared_blocks): the screen, the sink's state, the reads and every
// failure are those of this one-thread scan.
ScanTally scan_records(RecordSource& records, const EntryBuilder& builder,
                       const ScanSettings& settings, EntrySink& sink, ScanListener& listener);

}  // namespace vuvudava
