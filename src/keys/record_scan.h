#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "fileio/failure.h"
#include "keys/entry_builder.h"

namespace vuvudava {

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
};

// Where the scan's entries go (the in-memory ordering of the job).
class EntrySink {
 public:
  virtual ~EntrySink() = default;
  // Room for the next 1 .. wanted entries, entry_length bytes each, one after
  // another, in which new entries are built; the counts do not change yet.
  virtual std::span<std::uint8_t> claim_entry_slots(std::size_t wanted) = 0;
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
};

// What a scan went through.
struct ScanTally {
  std::uint64_t end_record = 0;       // the all-zero record that ended the input
  std::uint64_t deleted_records = 0;  // all-0xFA records skipped
};

// Reads records 1, 2, ... until the end-of-input record: every all-0xFA record
// is skipped, every other record becomes a sort entry handed to sink; the
// records after the end-of-input record are put back. Keeps location.item at
// the current record number. Throws Failure
// illegal_function_call when a record past settings.last_record_number would
// be needed.
ScanTally scan_records(RecordSource& records, const EntryBuilder& builder,
                       const ScanSettings& settings, EntrySink& sink, ScanListener& listener,
                       FailureLocation& location);

}  // namespace vuvudava
