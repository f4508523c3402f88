// The estimate in single precision or in exact integers, less the short
// record adjustment; the free-memory formula and the --large rule of the
// capacity; the index line's digits.

#include "job/capacity.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/failure.h"

namespace vuvudava {

namespace {

// Records shorter than 128 bytes: the estimate is lowered by (128 \ RL) - 1.
std::int64_t short_record_adjustment(std::int32_t record_length) {
  // Records of 32 bytes give 128 / 32 - 1 = 3; from 65 bytes up the result is 0.
  return record_length < 128 ? 128 / record_length - 1 : 0;
}

}  // namespace

std::int32_t estimate_record_count(std::uint64_t file_size, std::int32_t record_length,
                                   std::string_view beyond_limit_hint) {
  // Every step is rounded to single precision on its own.
  const float records = static_cast<float>(file_size) / static_cast<float>(record_length);
  // Lifts a quotient that rounding left just under a whole number. It counts only for small
  // values: from 256 up it is less than half the spacing of floats and rounds away.
  const float padded = records + 0.00001f;
  // Written as a negation so that NaN, from 0 / 0, is refused too; past this test the cast to
  // int32_t is in range.
  if (!(padded < 32768.0f)) {
    throw Failure(FailureKind::overflow, "estimating the record count: 32768 records or more" +
                                             std::string(beyond_limit_hint));
  }
  auto estimate = static_cast<std::int32_t>(padded);
  // The result may be zero or below: a 32-byte file with 32-byte records gives 1 - 3 = -2.
  estimate -= static_cast<std::int32_t>(short_record_adjustment(record_length));
  return estimate;
}

std::int64_t exact_record_count_estimate(std::uint64_t file_size, std::int32_t record_length) {
  // A partial last record is dropped: 1000 bytes at 300 give 3, where records_in_file() gives 4.
  const std::uint64_t records = file_size / static_cast<std::uint64_t>(record_length);
  if (records > UINT32_MAX) {
    throw Failure(FailureKind::overflow, "estimating the record count: " + std::to_string(records) +
                                             " records, more than " + std::to_string(UINT32_MAX));
  }
  return static_cast<std::int64_t>(records) - short_record_adjustment(record_length);
}

std::int64_t estimate_record_count(std::uint64_t file_size, std::int32_t record_length,
                                   const JobMode& mode) {
  switch (mode.estimate) {
    case CountEstimate::single_precision:
      return estimate_record_count(file_size, record_length, mode.beyond_limit_hint);
    case CountEstimate::exact:
      return exact_record_count_estimate(file_size, record_length);
  }
  return 0;
}

std::int32_t compute_capacity(std::int64_t free_bytes, std::int32_t total_key_length) {
  float free = static_cast<float>(free_bytes);
  // A negative figure is taken as a 16-bit count read as signed: -25536 becomes 40000.
  if (free < 0) free += 65536.0f;
  float entries = (free - 4000.0f) / static_cast<float>(total_key_length + 2);
  // 10000 bytes free and a key length of 10 give 6000 / 12 = 500. The bounds come before the
  // rounding, which therefore stays within 1 to 999.
  if (entries > 999.0f || entries < 1.0f) entries = 999.0f;
  return static_cast<std::int32_t>(std::lround(entries));
}

std::int64_t capacity_for_memory(std::int64_t memory, std::size_t entry_length) {
  // 1000 bytes and entries of 20 give 1000 / 40 = 25. entry_length must not be 0.
  return std::max<std::int64_t>(1, memory / static_cast<std::int64_t>(2 * entry_length));
}

std::int64_t compute_capacity(const JobMode& mode, std::int32_t total_key_length,
                              std::size_t entry_length) {
  switch (mode.capacity) {
    case CapacityRule::free_memory_formula:
      return compute_capacity(mode.memory, total_key_length);
    case CapacityRule::two_entries_per_entry:
      return capacity_for_memory(mode.memory, entry_length);
  }
  return 1;
}

std::uint64_t records_in_file(std::uint64_t file_size, std::int32_t record_length) {
  const auto length = static_cast<std::uint64_t>(record_length);
  // The remainder is tested, rather than length - 1 added before dividing, so that a huge file
  // size cannot overflow.
  return file_size / length + (file_size % length != 0 ? 1 : 0);
}

std::size_t index_line_digits(std::uint64_t file_size, std::int32_t record_length,
                              const JobMode& mode) {
  constexpr std::size_t six = 6;
  switch (mode.index_width) {
    case IndexLineWidth::six_digits:
      return six;
    case IndexLineWidth::record_count_digits:
      // 1,234,567 records need 7 digits; up to 999,999 the width stays 6.
      return std::max(six, std::to_string(records_in_file(file_size, record_length)).size());
  }
  return six;
}

}  // namespace vuvudava
