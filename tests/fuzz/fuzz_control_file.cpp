// The input bytes are a control file. A failed check or a file-layer failure is
// an expected outcome; a read that succeeds must give values the rest of the
// job can rely on. Every item read is kept, and every note made from the items
// names the control file.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "control/control_file.h"
#include "control/notes.h"
#include "control/sequential_input.h"
#include "fuzz_workspace.h"
#include "os/host_file.h"

namespace vuvudava::fuzzing {
namespace {

void check(bool holds, std::string_view what) {
  if (!holds) invariant_failed(what);
}

// The failures reading a control file from a healthy disk can give.
bool expected_failure(FailureKind kind) {
  return is_control_check(kind) || kind == FailureKind::input_past_end ||
         kind == FailureKind::overflow || kind == FailureKind::illegal_function_call;
}

// Holds the values of a successful read to their limits. The encoded lengths of the keys are added
// up on the way, so total_key_length must agree with the key fields themselves.
void check_values(const ControlValues& values) {
  check(!values.input_file_name.empty() && values.input_file_name.size() <= 255,
        "input file name length");
  check(!values.output_file_name.empty() && values.output_file_name.size() <= 255,
        "output file name length");
  check(values.record_length >= 1, "record length");
  const KeyTable& table = values.key_table;
  // Comes before the loop because k also indexes order_string, whose slots are used up to
  // max_keys.
  check(table.keys.size() <= KeyTable::max_keys, "number of keys");
  std::int32_t total = 0;
  for (std::size_t k = 0; k < table.keys.size(); ++k) {
    const KeyField& key = table.keys[k];
    // Only zero is refused; a negative start would pass this check.
    check(key.start != 0, "key start 0 inside the list");
    check(key.length >= 1, "key length");
    const auto type = static_cast<int>(key.type);
    check((type >= 1 && type <= 4) || is_sized_binary(key.type) || is_decimal(key.type),
          "key type");
    if (is_decimal(key.type)) {
      check(key.length <= (key.type == KeyType::packed_decimal ? 16 : 31), "decimal key length");
      // Asks only that the printed name can be parsed again, not that parsing gives the same key.
      check(parse_type_text(key_type_name(key)).has_value(), "decimal key name reads back");
    }
    if (is_sized_binary(key.type)) {
      const bool integer_size =
          key.length == 1 || key.length == 2 || key.length == 4 || key.length == 8;
      const bool float_size = key.length == 4 || key.length == 8;
      // Length 2 passes for a sized integer but fails for ieee_float, which allows only 4 or 8.
      check(key.type == KeyType::ieee_float ? float_size : integer_size, "binary key size");
      check(key.byte_order == ByteOrder::little_endian || key.byte_order == ByteOrder::big_endian,
            "binary key byte order");
      check(parse_type_text(key_type_name(key)).has_value(), "binary key name reads back");
    }
    const char order = table.order_string[k];
    // A listed key may also have '\0' here, so that byte alone does not mark the end of the list.
    check(order == 'A' || order == 'D' || order == '\0', "order byte");
    total += encoded_length(key);
  }
  for (std::size_t k = table.keys.size(); k < KeyTable::max_keys; ++k) {
    check(table.order_string[k] == '\0', "order byte of a missing key");
  }
  check(total == table.total_key_length, "total key length");
  // The size test comes first, so the short circuit keeps both index reads in range. "C:" passes,
  // "c:" does not.
  check(values.drive_string.size() == 2 && values.drive_string[0] >= 'A' &&
            values.drive_string[0] <= 'Z' && values.drive_string[1] == ':',
        "drive string");
  check(values.print_level >= 1 && values.print_level <= 4, "print level");
}

void check_notes(const std::vector<std::string>& notes) {
  for (const std::string& note : notes) {
    // rfind with position 0 can match only at the start of the note, so a name further in does not
    // count.
    check(note.rfind("TRAVU.DAT", 0) == 0, "a note that does not name the control file");
  }
}

}  // namespace
}  // namespace vuvudava::fuzzing

// Writes the input to disk, reads it as a control file, then builds notes from whatever was read.
// Notes are made after failed reads too, so the note functions must cope with a partial or empty
// item list.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vuvudava;
  // Created on the first call and kept for the later ones, so every input is written to the same
  // path.
  static const fuzzing::Workspace workspace;
  const std::filesystem::path control_path = workspace.path() / control_file_name;
  // Stopping here keeps the read below from running on a file that does not hold this input.
  if (!fuzzing::write_bytes(control_path, std::span(data, size))) {
    fuzzing::invariant_failed("cannot write the control file");
  }
  // These live outside the try block so that the items gathered before a failure are still there
  // for the notes.
  std::vector<ControlItem> items;
  std::optional<ControlValues> values;
  std::optional<FailureKind> failed;
  try {
    SequentialInput input(HostFile::open_for_reading(control_path, "control file"));
    // When this throws, values stays empty and key_notes is skipped below.
    values = read_control_file(input, &items);
    fuzzing::check_values(*values);
  } catch (const Failure& failure) {
    if (!fuzzing::expected_failure(failure.kind())) {
      fuzzing::invariant_failed("unexpected failure " + std::string(failure.message()));
    }
    // A failure without a marked item becomes 0 and is reported like one marked 0. For a failure
    // at item 5, five items must have been kept, or four if the input ran out.
    const std::uint32_t item = failure.marked_item().value_or(0);
    if (item == 0) fuzzing::invariant_failed("failure before the first item");
    // Every item counted is kept, except one whose read found no data.
    fuzzing::check(items.size() == item ||
                       (failure.kind() == FailureKind::input_past_end && items.size() + 1 == item),
                   "items kept and items counted differ");
    failed = failure.kind();
  }
  fuzzing::check_notes(control_text_notes(items, control_file_name));
  fuzzing::check_notes(integer_item_notes(items, control_file_name));
  // failed_check_notes needs the kind of failure, so it runs only when the catch block has set
  // one.
  if (failed) fuzzing::check_notes(failed_check_notes(items, *failed, control_file_name));
  if (values) fuzzing::check_notes(key_notes(values->key_table, items, control_file_name));
  return 0;
}
