#pragma once

#include <cstdint>
#include <span>

#include "fileio/failure.h"
#include "keys/entry_builder.h"

namespace vuvudava {

// Where the scan's records come from: record 1 first, each record_length bytes.
class RecordSource {
 public:
  virtual ~RecordSource() = default;
  // The next record; valid until the next call.
  virtual std::span<const std::uint8_t> next_record() = 0;
};

// Where the scan's entries go (the in-memory ordered insertion).
class EntrySink {
 public:
  virtual ~EntrySink() = default;
  // Raises the entry count and the total entry count by 1 and returns the
  // entry-table slot, entry_length bytes, in which the new entry is to be built.
  virtual std::span<std::uint8_t> claim_entry_slot() = 0;
  // Puts the entry just built in its place; may spill a run.
  virtual void insert_claimed_entry() = 0;
};

// What the scan shows on the screen.
class ScanListener {
 public:
  virtual ~ScanListener() = default;
  virtual void show_scan_header() = 0;
  // Called for every record number that is a multiple of 10.
  virtual void show_progress_count(std::int32_t record_number) = 0;
};

// The highest record number the scan can count to.
inline constexpr std::int32_t last_record_number = 32767;

struct ScanSettings {
  std::int32_t record_length = 0;
  std::int32_t record_count_estimate = 0;
};

// What a scan went through.
struct ScanTally {
  std::int32_t end_record = 0;       // the all-zero record that ended the input
  std::int32_t deleted_records = 0;  // all-0xFA records skipped
};

// Reads records 1, 2, ... until the end-of-input record: every all-0xFA record
// is skipped, every other record becomes a sort entry handed to sink. Keeps
// location.item at the current record number. Throws Failure
// illegal_function_call when record 32768 would be needed.
ScanTally scan_records(RecordSource& records, const EntryBuilder& builder,
                       const ScanSettings& settings, EntrySink& sink, ScanListener& listener,
                       FailureLocation& location);

}  // namespace vuvudava
