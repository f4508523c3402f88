// The figures a job's set-up works out from the input file's size and the
// keys: the record count estimate, the capacity of memory in entries, the
// records in the file and the digits of an index line.

#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "job/job_mode.h"

namespace vuvudava {

// The record count the scan may expect, from the input file's size and the
// record length, in single precision as the format has always computed it.
// Throws Failure overflow for 32768 records or more, with beyond_limit_hint
// at the end of its context.
std::int32_t estimate_record_count(std::uint64_t file_size, std::int32_t record_length,
                                   std::string_view beyond_limit_hint = {});

// The same in exact 64-bit arithmetic: size \ record length, then the same
// adjustment for records shorter than 128 bytes. Throws Failure overflow for
// 2^32 records or more.
std::int64_t exact_record_count_estimate(std::uint64_t file_size, std::int32_t record_length);

// The estimate of mode's rule.
std::int64_t estimate_record_count(std::uint64_t file_size, std::int32_t record_length,
                                   const JobMode& mode);

// Sort entries held in memory at once (1..999), from the bytes free for sort
// entries and the total key length. Too little memory, like plenty, gives 999.
std::int32_t compute_capacity(std::int64_t free_bytes, std::int32_t total_key_length);

// memory \ (2 x entry length), at least 1: the entries and a workspace of the
// same size for sorting them.
std::int64_t capacity_for_memory(std::int64_t memory, std::size_t entry_length);

// The capacity of mode's rule for entries of entry_length bytes.
std::int64_t compute_capacity(const JobMode& mode, std::int32_t total_key_length,
                              std::size_t entry_length);

// The records a file of file_size bytes has at most: ceil(size / record length).
std::uint64_t records_in_file(std::uint64_t file_size, std::int32_t record_length);

// The digits of the index lines under mode's rule: 6, or the digits of the
// file's record count when they are more.
std::size_t index_line_digits(std::uint64_t file_size, std::int32_t record_length,
                              const JobMode& mode);

}  // namespace vuvudava
