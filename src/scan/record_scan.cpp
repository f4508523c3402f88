// The scan on one thread: records taken a block at a time, entries built into
// room claimed from the sink and handed over as soon as it is full, so that a
// spill follows the entry that fills the table; or the shared scan.

#include "scan/record_scan.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "scan/scan_rules.h"
#include "scan/shared_scan.h"

namespace vuvudava {

void throw_no_end_of_input_record(std::uint64_t records, std::string_view hint) {
  throw Failure(FailureKind::illegal_function_call,
                "scanning record " + std::to_string(records + 1) +
                    ": the input has no end-of-input record within " + std::to_string(records) +
                    " records" + std::string(hint));
}

ScanTally scan_records(RecordSource& records, const EntryBuilder& builder,
                       const ScanSettings& settings, EntrySink& sink, ScanListener& listener) {
  const EndOfInputRule end_of_input(settings);
  const auto length = static_cast<std::size_t>(settings.record_length);
  const std::size_t entry_length = builder.entry_length();
  if (settings.pool != nullptr && settings.pool->threads() > 1) {
    if (SharedBlocks* const blocks = records.shared_blocks()) {
      return scan_shared_blocks(*blocks, builder, settings, sink, listener, *settings.pool);
    }
  }

  listener.show_scan_header();
  std::uint64_t record_number = 0;
  std::uint64_t deleted_records = 0;
  // Counted in the entries as they are handed over: only records sorted.
  InvalidFieldTally invalid_fields(builder);
  // The record being handled: the next one while a block is read.
  std::uint32_t item = 0;
  try {
    for (;;) {
      if (record_number == settings.last_record_number) {
        throw_no_end_of_input_record(record_number, settings.beyond_limit_hint);
      }
      item = static_cast<std::uint32_t>(record_number + 1);
      const std::span<const std::uint8_t> block = records.next_records();
      // Records past the last record number are left to the test above.
      const auto in_block = static_cast<std::size_t>(std::min<std::uint64_t>(
          block.size() / length, settings.last_record_number - record_number));

      // Entries are built into room claimed from the sink and handed over as
      // soon as the room is full, so that a spill comes right after the entry
      // that fills the table, before the next record is looked at.
      std::span<std::uint8_t> room;
      std::size_t built = 0;
      for (std::size_t i = 0; i < in_block; ++i) {
        const std::uint8_t* const record = block.data() + i * length;
        ++record_number;
        item = static_cast<std::uint32_t>(record_number);

        if (record_number % 10 == 0)
          listener.show_progress_count(static_cast<std::int64_t>(record_number));
        if (end_of_input.ends_input(record, length, record_number)) {
          if (built != 0) {
            invalid_fields.count(room.first(built * entry_length));
            sink.insert_claimed_entries(built);
          }
          records.put_back_records(block.size() / length - i - 1);
          return {record_number, deleted_records, invalid_fields.found()};
        }
        if (is_deleted_record(record, length)) {
          ++deleted_records;
          continue;
        }

        if (room.empty()) room = sink.claim_entry_places(in_block - i);
        builder.build_entry({record, length}, static_cast<std::uint32_t>(record_number),
                            room.subspan(built * entry_length, entry_length));
        if (++built * entry_length == room.size()) {
          invalid_fields.count(room);
          sink.insert_claimed_entries(built);
          room = {};
          built = 0;
        }
      }
      if (built != 0) {
        invalid_fields.count(room.first(built * entry_length));
        sink.insert_claimed_entries(built);
      }
    }
  } catch (...) {
    rethrow_at_item(item);
  }
}

}  // namespace vuvudava
