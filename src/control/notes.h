// The notes for standard error that explain the usual mistakes in a job's
// files: the control file's items, its line ends, its keys, and the size and
// all-zero records of the input file.

#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "control/control_file.h"
#include "keys/key_table.h"

namespace vuvudava {

// Notes for standard error that explain the usual mistakes in a job's files.
// Each is one line of text without the program's prefix, names its file (and,
// for the control file, the line) and is made only when its cause is certain
// from the bytes. control_name is the control file's name as the job knows it.

// For a failed check of the control file; items are the items read, the one
// that failed last. An item that would be valid without its blanks, and an item
// that is a number where a letter belongs (a key list without its closing 0, a
// key without one of its lines).
std::vector<std::string> failed_check_notes(const std::vector<ControlItem>& items,
                                            FailureKind failed, std::string_view control_name);

// For a failure before the scan: line ends without CR, a UTF-8 byte-order mark.
std::vector<std::string> control_text_notes(const std::vector<ControlItem>& items,
                                            std::string_view control_name);

// Integer items with characters after their digits, which are not read.
std::vector<std::string> integer_item_notes(const std::vector<ControlItem>& items,
                                            std::string_view control_name);

// Keys that order by less than they cover: an I key longer than 2 bytes.
std::vector<std::string> key_notes(const KeyTable& table, const std::vector<ControlItem>& items,
                                   std::string_view control_name);

// An input file whose size is not a multiple of the record length.
std::optional<std::string> input_size_note(const std::filesystem::path& input, std::uint64_t size,
                                           std::int32_t record_length);

// Records whose field of a PD or ZD key (key_index from 0) is not a valid
// decimal field, records of them, the lowest record number first_record: where
// such fields were sorted.
std::string invalid_decimal_fields_note(const std::filesystem::path& input, const KeyTable& table,
                                        std::size_t key_index, std::uint64_t records,
                                        std::uint64_t first_record);

// Records left unsorted because an all-zero record before them ended the data.
std::string unsorted_records_note(const std::filesystem::path& input, std::uint64_t end_record,
                                  std::uint64_t records_after);

}  // namespace vuvudava
