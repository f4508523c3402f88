#include "keys/record_scan.h"

#include <cstring>
#include <string>

namespace vuvudava {

namespace {

// True when every byte of bytes is value. Compares the record with itself
// shifted by one byte, so long records are checked at memcmp speed.
bool all_bytes_are(std::span<const std::uint8_t> bytes, std::uint8_t value) {
  if (bytes.empty()) return true;
  if (bytes[0] != value) return false;
  return std::memcmp(bytes.data(), bytes.data() + 1, bytes.size() - 1) == 0;
}

}  // namespace

ScanTally scan_records(RecordSource& records, const EntryBuilder& builder,
                       const ScanSettings& settings, EntrySink& sink, ScanListener& listener,
                       FailureLocation& location) {
  // An all-zero record this close to the estimated end ends the input.
  const std::int32_t end_window = 128 / settings.record_length + 1;

  listener.show_scan_header();
  std::int32_t record_number = 0;
  std::int32_t deleted_records = 0;
  for (;;) {
    if (record_number == last_record_number) {
      throw Failure(FailureKind::illegal_function_call,
                    "scanning record " + std::to_string(last_record_number + 1) +
                        ": the input has no end-of-input record within " +
                        std::to_string(last_record_number) + " records");
    }
    ++record_number;
    location.item = static_cast<std::uint32_t>(record_number);
    const std::span<const std::uint8_t> record = records.next_record();

    if (record_number % 10 == 0) listener.show_progress_count(record_number);
    if (all_bytes_are(record, 0x00) &&
        settings.record_count_estimate - record_number <= end_window) {
      return {record_number, deleted_records};
    }
    if (all_bytes_are(record, 0xFA)) {
      ++deleted_records;
      continue;
    }

    builder.build_entry(record, static_cast<std::uint16_t>(record_number), sink.claim_entry_slot());
    sink.insert_claimed_entry();
  }
}

}  // namespace vuvudava
