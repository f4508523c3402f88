#pragma once

#include <cstdint>

namespace vuvudava {

// The record count the scan may expect, from the input file's size and the
// record length, in single precision as the format has always computed it.
// Throws Failure overflow for 32768 records or more.
std::int32_t estimate_record_count(std::uint64_t file_size, std::int32_t record_length);

// Sort entries held in memory at once (1..999), from the bytes free for sort
// entries and the total key length. Too little memory, like plenty, gives 999.
std::int32_t compute_capacity(std::int64_t free_bytes, std::int32_t total_key_length);

}  // namespace vuvudava
