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

// For a control file whose data end before its last item (Input past end):
// how many items were read and which one is missing; and, when its first
// line was read whole as the input file name although it holds the words of
// a job, that every item needs a line of its own.
std::vector<std::string> control_end_notes(const std::vector<ControlItem>& items,
                                           std::string_view control_name);

// For an item that failed its check, a number item beyond -32768..32767
// (overflow) or a 51st key (illegal_function_call), items.back() being that
// item: the values the item may have. Nothing for a failure of any other
// item, such as an overflow of the keys' total length.
std::optional<std::string> refused_item_note(const std::vector<ControlItem>& items,
                                             FailureKind failed, std::string_view control_name);

// Where a file that was not found was looked for: role ("control file",
// "input file"), the directory as the user knows it ("/data, the job's
// directory"), and whether that directory exists. With the command line's
// hint when the control file of the default name is missing.
std::string missing_file_note(std::string_view role, std::string_view directory,
                              bool directory_exists, bool default_control_file);

// For --show of a job whose index file is not there: the job comes first.
std::string index_not_written_note();

// Integer items with characters after their digits, which are not read.
std::vector<std::string> integer_item_notes(const std::vector<ControlItem>& items,
                                            std::string_view control_name);

// Keys that order by less than they cover: an I key longer than 2 bytes.
std::vector<std::string> key_notes(const KeyTable& table, const std::vector<ControlItem>& items,
                                   std::string_view control_name);

// An input file whose size is not a multiple of the record length.
std::optional<std::string> input_size_note(const std::filesystem::path& input, std::uint64_t size,
                                           std::int32_t record_length);

// For --plan: a record count estimate below 0, which a file of fewer whole
// records than records shorter than 128 bytes take off the estimate gives.
std::optional<std::string> negative_estimate_note(const std::filesystem::path& input,
                                                  std::int64_t estimate,
                                                  std::uint64_t whole_records,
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
