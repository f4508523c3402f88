// The control file (TRAVU.DAT): what it says about a job, the items as they
// were read, and the reading and checking of them in order; also the text
// rules its items follow (folding, order, drive and type items).

#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "control/sequential_input.h"
#include "keys/key_table.h"
#include "os/host_names.h"

namespace vuvudava {

// The name of the control file unless the command line names another one.
inline constexpr const char* control_file_name = "TRAVU.DAT";

// What the control file says about the job, and which file it was.
struct ControlValues {
  std::string input_file_name;
  std::int16_t record_length = 0;
  std::string output_file_name;
  KeyTable key_table;
  std::string drive_string;  // the work drive letter and ":", e.g. "B:"
  std::int16_t print_level = 0;
  // Where the control file was found on the host (set when it was opened by
  // name).
  std::filesystem::path control_file_path;
  // The control file read, which no file the job writes may be.
  FileIdentity control_file;
};

// What an item of the control file stands for.
enum class ControlItemKind : std::uint8_t {
  input_file_name,
  record_length,
  output_file_name,
  key_start,
  key_length,
  key_type,
  key_order,
  work_drive,
  print_level,
};

// One item as it was read: its text before any folding or conversion, and
// where it stood, so that a failed check can be explained in the file's terms.
struct ControlItem {
  ControlItemKind kind = ControlItemKind::input_file_name;
  std::uint32_t key = 0;   // the key number of a key item, 0 for the others
  std::uint32_t line = 0;  // the line it begins on, from 1 (lines end at CR)
  bool ends_line = false;  // a CR ended it
  std::string text;
};

// Reads and checks the items of an open control file, in their order, and
// closes it. Throws Failure with the first failed check's message (or the
// file layer's: input_past_end, overflow, illegal_function_call for a 51st
// key), marked with the number of the item being read (from 1). When items
// is given, every item read is appended to it, also the one that failed.
ControlValues read_control_file(SequentialInput& control_file,
                                std::vector<ControlItem>* items = nullptr);

// Opens the control file of that name (resolved like every name of the job:
// drive prefix, the job's directory, a unique match ignoring case) and reads it
// as above; a failure to find or open it is marked with no item. The one place
// where a job opens its control file.
ControlValues read_control_file(const DriveMap& drives, std::string_view name,
                                std::vector<ControlItem>* items = nullptr);

// The order byte an order item gives ('A', 'D', or 0x00 for an empty item), or
// nothing when it is no order ("INCORRECT SORT ORDER!").
std::optional<char> order_byte_from_text(std::string_view order_text);

// The work drive letter A..Z a drive item names, or nothing ("ILLEGAL DRIVE!").
std::optional<char> drive_letter_from_text(std::string_view drive_text);

// What a type item means: the field type and, for a binary type, its byte
// order and the length its field must have; for PD and ZD the longest
// length.
struct TypeMeaning {
  KeyType type = KeyType::integer;
  ByteOrder byte_order = ByteOrder::little_endian;
  std::int16_t required_length = 0;  // 0: any length
  std::int16_t longest_length = 0;   // 0: no limit
};

// Decides what a type item says, from its text as the control file holds it.
// The folded text names I, O, N or C by its first position inside "IONC" (so
// "" is I, "ON" is O and "NC" is N); a text that is not inside "IONC" may be
// PD or ZD (1 to 16 and 1 to 31 bytes), or a binary type: '<' or '>', then I,
// U or F, then the size, nothing else (1, 2, 4 or 8 for I and U; 4 or 8 for
// F). nullopt for any other text: "ILLEGAL TYPE!".
std::optional<TypeMeaning> parse_type_text(std::string_view type_text);

// Folds a control-file text: every code above 95 loses bits 5 and 7 (code AND 95).
std::string fold_text(std::string_view text);

// The first position (from 1) of searched inside text; 1 for an empty searched
// text; 0 when it does not occur.
std::size_t position_inside(std::string_view text, std::string_view searched);

}  // namespace vuvudava
