#include "job/capacity.h"

#include <cmath>

#include "fileio/failure.h"

namespace vuvudava {

std::int32_t estimate_record_count(std::uint64_t file_size, std::int32_t record_length) {
  // Every step is rounded to single precision on its own.
  const float records = static_cast<float>(file_size) / static_cast<float>(record_length);
  const float padded = records + 0.00001f;
  if (!(padded < 32768.0f)) throw Failure(FailureKind::overflow, "estimating the record count");
  auto estimate = static_cast<std::int32_t>(padded);
  if (record_length < 128) estimate -= 128 / record_length - 1;
  return estimate;
}

std::int32_t compute_capacity(std::int64_t free_bytes, std::int32_t total_key_length) {
  float free = static_cast<float>(free_bytes);
  if (free < 0) free += 65536.0f;
  float entries = (free - 4000.0f) / static_cast<float>(total_key_length + 2);
  if (entries > 999.0f || entries < 1.0f) entries = 999.0f;
  return static_cast<std::int32_t>(std::lround(entries));
}

}  // namespace vuvudava
