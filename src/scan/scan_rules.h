// The rules by which the scan tells records apart, the same on one thread and
// on many: deleted records (all 0xFA) and the all-zero record near the
// estimated end that ends the input.

#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "scan/record_scan.h"

namespace vuvudava {

// The rules by which a scan tells records apart, the same on one thread and on
// many.

// True when every byte of the record is value. Compares the record with itself
// shifted by one byte, so long records are checked at memcmp speed.
inline bool all_bytes_are(const std::uint8_t* record, std::size_t length, std::uint8_t value) {
  if (length == 0) return true;
  if (record[0] != value) return false;
  return std::memcmp(record, record + 1, length - 1) == 0;
}

// Records of all 0xFA bytes are deleted: they get no entry.
inline bool is_deleted_record(const std::uint8_t* record, std::size_t length) {
  return all_bytes_are(record, length, 0xFA);
}

// Ends the input: an all-zero record (number, from 1) this close to the
// estimated end of the file.
class EndOfInputRule {
 public:
  explicit EndOfInputRule(const ScanSettings& settings)
      : estimate_(settings.record_count_estimate), window_(128 / settings.record_length + 1) {}
  bool ends_input(const std::uint8_t* record, std::size_t length, std::uint64_t number) const {
    return all_bytes_are(record, length, 0x00) &&
           estimate_ - static_cast<std::int64_t>(number) <= window_;
  }

 private:
  std::int64_t estimate_;
  std::int64_t window_;
};

// The failure of a scan that has looked at records records, the last record
// number it can count to, without an end-of-input record.
[[noreturn]] void throw_no_end_of_input_record(std::uint64_t records, std::string_view hint);

}  // namespace vuvudava
