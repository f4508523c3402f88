// Each note made only where the bytes make its cause certain, naming its file
// and, for the control file, the line and item as a user calls it.

#include "control/notes.h"

#include "base/plain_output.h"

#include <algorithm>

#include "control/sequential_input.h"
#include "numbers/number_text.h"

namespace vuvudava {

namespace {

// Turns the items of a control file, and figures passed in about the input file, into sentences
// that explain a failure or a doubtful setting. The functions only build strings; printing is left
// to the caller and no state is kept between calls. Those that explain a failed item take the last
// element of items as the one that failed, so the list must be passed as it stood at the failure.
// The kept text of an item is put through the control reader's own parsers again, and where a
// number conversion may throw Failure, the exception is caught here and never replaces the failure
// being explained.
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

std::string at_line(std::string_view control_name, std::uint32_t line) {
  return std::string(control_name) + " line " + std::to_string(line);
}

std::string in_quotes(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted.push_back('"');
  quoted.append(text);
  quoted.push_back('"');
  return quoted;
}

// What the item is, as a user of the control file calls it.
std::string item_name(const ControlItem& item) {
  // The key number is 0 for an item outside the key list, but only the four key cases use this
  // string.
  const std::string key = std::to_string(item.key);
  switch (item.kind) {
    case ControlItemKind::input_file_name:
      return "the input file name";
    case ControlItemKind::record_length:
      return "the record length";
    case ControlItemKind::output_file_name:
      return "the output file name";
    case ControlItemKind::key_start:
      return "the start of key " + key;
    case ControlItemKind::key_length:
      return "the length of key " + key;
    case ControlItemKind::key_type:
      return "the type of key " + key;
    case ControlItemKind::key_order:
      return "the order of key " + key;
    case ControlItemKind::work_drive:
      return "the work drive";
    case ControlItemKind::print_level:
      return "the print level";
  }
  // Each enumerator returns above, so this serves only a value outside the enumeration. Without a
  // default case, a compiler can warn when a new kind is not handled.
  return "an item";
}

// CR and LF are not blanks here, so a LF kept at the end of an item survives trimming.
bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// The result is a view into the caller's characters and must not outlive them. Text of blanks only
// gives an empty view, and blanks between words stay.
std::string_view without_outer_blanks(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// Digits only, as a key start or the closing 0 is written.
bool is_whole_number(std::string_view text) {
  // The empty test is needed because all_of is true for an empty range. A sign or a point fails:
  // "15" passes, "-15" and "1.5" do not.
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Text that holds no number at all, so that it reads as 0.
bool reads_as_zero_without_digits(std::string_view text) {
  // An empty or all-blank item is left out, as there would be no text to quote as the cause.
  if (without_outer_blanks(text).empty()) return false;
  try {
    return !number_text_extent(text).has_digits;
  } catch (const Failure&) {
    // Text that cannot be scanned as a number gives no certain cause, so it counts as a no.
    return false;
  }
}

// Whether the item that failed its check would pass it without its blanks.
bool valid_without_blanks(const ControlItem& item, FailureKind failed) {
  const std::string_view trimmed = without_outer_blanks(item.text);
  // Equal lengths mean nothing was trimmed, so blanks cannot be why the check failed.
  if (trimmed.size() == item.text.size()) return false;
  // The failure picks the parser, so the trimmed text meets the same rule the item broke: " D"
  // fails as an order, "D" passes. An order or type item of blanks only also passes, since its
  // trimmed text is empty and both parsers accept that.
  switch (failed) {
    case FailureKind::illegal_type:
      return parse_type_text(trimmed).has_value();
    case FailureKind::incorrect_sort_order:
      return order_byte_from_text(trimmed).has_value();
    case FailureKind::illegal_drive:
      return drive_letter_from_text(trimmed).has_value();
    default:
      return false;
  }
}

// The item that ended the key list: the last key start read.
const ControlItem* key_list_end(const std::vector<ControlItem>& items) {
  // The search runs backwards because earlier key starts each began a key; only the last one can
  // have closed the list. The pointer returned is into items and holds only while that vector is
  // unchanged.
  for (auto item = items.rbegin(); item != items.rend(); ++item) {
    if (item->kind == ControlItemKind::key_start) return &*item;
  }
  return nullptr;
}

// The item that follows an item of that kind in a control file; the key
// start that follows is also where the closing 0 may stand.
std::string item_after(const ControlItem& item) {
  // Only the order case uses this: after the order of key 3 comes the start of key 4 or the
  // closing 0.
  const std::string next_key = std::to_string(item.key + 1);
  switch (item.kind) {
    case ControlItemKind::input_file_name:
      return "the record length";
    case ControlItemKind::record_length:
      return "the output file name";
    case ControlItemKind::output_file_name:
      return "the start of key 1 or the 0 that ends the key list";
    case ControlItemKind::key_start:
      try {
        // A start that reads as 0 closes the list, so no length, type or order follows it. The
        // text is converted again because the item keeps no value.
        if (integer_item_value(item.text) == 0) return "the work drive";
      } catch (const Failure&) {
      }
      // A start that cannot be converted ends up here too, treated like one that is not 0.
      return "the length of key " + std::to_string(item.key);
    case ControlItemKind::key_length:
      return "the type of key " + std::to_string(item.key);
    case ControlItemKind::key_type:
      return "the order of key " + std::to_string(item.key);
    case ControlItemKind::key_order:
      return "the start of key " + next_key + " or the 0 that ends the key list";
    case ControlItemKind::work_drive:
      return "the print level";
    case ControlItemKind::print_level:
      // The print level is the last item, so nothing specific can be named after it.
      break;
  }
  return "an item";
}

// The words of a text apart from each other by blanks.
std::vector<std::string_view> blank_separated_words(std::string_view text) {
  // The words are views into text, which must outlive them. A run of blanks yields no empty word:
  // "A.DAT  80 B.DAT" gives three.
  std::vector<std::string_view> words;
  std::size_t start = 0;
  while (start < text.size()) {
    if (is_blank(text[start])) {
      ++start;
      continue;
    }
    std::size_t end = start;
    while (end < text.size() && !is_blank(text[end])) ++end;
    words.push_back(text.substr(start, end - start));
    // The next pass starts on the blank after the word, or at the end of the text, so each pass
    // moves forward.
    start = end;
  }
  return words;
}

// An item read whole as the input file name that holds the words of a job:
// a name, then the record length as a number, then more.
bool holds_a_job_on_one_line(const ControlItem& item) {
  if (item.kind != ControlItemKind::input_file_name) return false;
  const std::vector<std::string_view> words = blank_separated_words(item.text);
  // The count is tested first, so words[1] exists. "IN.DAT 128 OUT.DAT" counts as a job, while a
  // file name with one blank in it, such as "MY FILE.DAT", does not.
  return words.size() >= 3 && is_whole_number(words[1]);
}

// Whether a number item's text is beyond -32768..32767.
bool beyond_integer_range(const ControlItem& item) {
  try {
    // The value is not wanted; only whether the conversion throws, and with which kind, decides
    // the answer.
    integer_item_value(item.text);
    return false;
  } catch (const Failure& failure) {
    return failure.kind() == FailureKind::overflow;
  }
}

// The values an item may have, as a user of the control file writes them.
std::string allowed_values(const ControlItem& item) {
  const std::string key = std::to_string(item.key);
  switch (item.kind) {
    case ControlItemKind::record_length:
      return "the record length must be from 1 to 32767";
    // Reached only for a start beyond the 16-bit range, as refuses accepts a key start for an
    // overflow alone.
    case ControlItemKind::key_start:
      return "the start of key " + key +
             " must be from 1 to the record length, or 0 to end the key list";
    case ControlItemKind::key_length:
      return "the length of key " + key + " must be 1 or more, the key ending within the record";
    case ControlItemKind::key_type:
      return "the type of key " + key +
             " must be I, O, N, C, PD, ZD or a binary type: <i1, <i2, <i4, <i8, <u1, <u2, <u4, "
             "<u8, <f4, <f8, or the same with > for the most significant byte first";
    case ControlItemKind::key_order:
      return "the order of key " + key +
             " must be A (or an empty line) for ascending or D for descending";
    case ControlItemKind::work_drive:
      return "the work drive must be a letter from A to Z";
    case ControlItemKind::print_level:
      return "the print level must be from 1 to 4";
    case ControlItemKind::input_file_name:
    case ControlItemKind::output_file_name:
      break;
  }
  // File names have no set of values to list. The empty text is not seen in a note, because
  // refuses is false for both name items.
  return {};
}

// Whether the failure is the refusal of this item: its own check, or a
// number beyond the range of the number items.
bool refuses(FailureKind failed, const ControlItem& item) {
  // Each check failure belongs to one kind of item, so a mismatch means that the last item read is
  // not the one refused.
  switch (failed) {
    case FailureKind::bad_record_length:
      return item.kind == ControlItemKind::record_length;
    case FailureKind::bad_key_length:
      return item.kind == ControlItemKind::key_length;
    case FailureKind::illegal_type:
      return item.kind == ControlItemKind::key_type;
    case FailureKind::incorrect_sort_order:
      return item.kind == ControlItemKind::key_order;
    case FailureKind::illegal_drive:
      return item.kind == ControlItemKind::work_drive;
    case FailureKind::illegal_print_level:
      return item.kind == ControlItemKind::print_level;
    case FailureKind::overflow:
      // The kind of item does not settle an overflow, since sums over the keys can overflow as
      // well. A last key length of 20000 fits 16 bits itself, so its overflow came from elsewhere
      // and no range is quoted.
      return (item.kind == ControlItemKind::record_length ||
              item.kind == ControlItemKind::key_start || item.kind == ControlItemKind::key_length ||
              item.kind == ControlItemKind::print_level) &&
             beyond_integer_range(item);
    default:
      return false;
  }
}

// Returns the first match in reading order, or null. For an item outside the key list, key must be
// 0 to match.
const ControlItem* find_item(const std::vector<ControlItem>& items, ControlItemKind kind,
                             std::uint32_t key) {
  for (const ControlItem& item : items) {
    if (item.kind == kind && item.key == key) return &item;
  }
  return nullptr;
}

}  // namespace

std::vector<std::string> failed_check_notes(const std::vector<ControlItem>& items,
                                            FailureKind failed, std::string_view control_name) {
  // Keeps the back() below off an empty list, as when the failure came before the first item.
  if (items.empty()) return {};
  const ControlItem& item = items.back();
  const bool letter_item = item.kind == ControlItemKind::key_type ||
                           item.kind == ControlItemKind::key_order ||
                           item.kind == ControlItemKind::work_drive;
  // Number items are left to refused_item_note, which states their ranges.
  if (!letter_item) return {};
  const std::string where = at_line(control_name, item.line) + ": " + item_name(item);
  // Blanks are tried first, as they explain the item by itself; the number test below has to infer
  // a cause from neighbouring lines.
  if (valid_without_blanks(item, failed)) {
    return {where + ", " + in_quotes(item.text) + ", would be valid without its blanks"};
  }
  if (!is_whole_number(without_outer_blanks(item.text))) return {};
  // If key 1 lacks its order line, the start of key 2, say 15, is read as the order of key 1. A
  // number in the place of a type or order therefore points to a line missing within that key.
  if (item.kind != ControlItemKind::work_drive) {
    return {where + ", " + in_quotes(item.text) +
            ", is a number, as a key start or the closing 0 is: a line of key " +
            std::to_string(item.key) + " is likely missing"};
  }
  // A drive letter where the closing 0 belongs reads as 0 and ends the list,
  // and the drive is then read from the print level's line.
  const ControlItem* end = key_list_end(items);
  // With lines "C" and "2" after the last key, "C" is read as a key start of 0 and "2" as the
  // drive. When the list was closed by a written 0, a number as the drive has no certain cause and
  // gets no note.
  if (end == nullptr || !reads_as_zero_without_digits(end->text)) return {};
  return {where + ", " + in_quotes(item.text) + ", is a number, and " + in_quotes(end->text) +
          " on line " + std::to_string(end->line) +
          " ended the key list, as text without digits reads as 0: the key list likely lacks "
          "its closing 0"};
}

std::vector<std::string> control_text_notes(const std::vector<ControlItem>& items,
                                            std::string_view control_name) {
  std::vector<std::string> notes;
  // A LF right after a CR is taken with it; any other LF stays in an item. In
  // an item that a CR ended, a LF may be part of a name; in one that ran on to
  // the end of the data or to its longest length, it stood where a CR belongs.
  const auto with_lf = std::find_if(items.begin(), items.end(), [](const ControlItem& item) {
    return !item.ends_line && item.text.find('\n') != std::string::npos;
  });
  // Only the first such item is named, by the line it begins on, since one wrong line end usually
  // means that the whole file has them.
  if (with_lf != items.end()) {
    notes.push_back(std::string(control_name) + " needs CR LF line ends: line " +
                    std::to_string(with_lf->line) + " holds a LF without a CR before it");
  }
  // The mark can only stand at the very start of the data, so the first item alone is tested.
  // substr shortens its count for a text under three bytes, which then compares unequal.
  if (!items.empty() && items.front().kind == ControlItemKind::input_file_name &&
      std::string_view(items.front().text).substr(0, byte_order_mark.size()) == byte_order_mark) {
    notes.push_back(std::string(control_name) +
                    " begins with a UTF-8 byte-order mark, which was read as part of the input "
                    "file name on line 1");
  }
  return notes;
}

std::vector<std::string> control_end_notes(const std::vector<ControlItem>& items,
                                           std::string_view control_name) {
  // Without an item there is no back() to derive the missing one from, so the first is named
  // directly.
  if (items.empty()) {
    return {std::string(control_name) + " holds no item: item 1 is missing, the input file name"};
  }
  // After two items, the last being the record length, the note says that item 3 is missing, the
  // output file name.
  std::vector<std::string> notes = {
      std::string(control_name) + " ends after " + plural(items.size(), "item", "items") +
      ": item " + std::to_string(items.size() + 1) + " is missing, " + item_after(items.back())};
  // With a second item read, the first line was not the whole job, so the hint is given for a
  // single item only.
  if (items.size() == 1 && holds_a_job_on_one_line(items.front())) {
    notes.push_back(at_line(control_name, 1) + ", " + in_quotes(items.front().text) +
                    ", was read whole as the input file name: each item needs a line of its "
                    "own, ended by CR LF, as printf '%s\\r\\n' ITEM... writes them");
  }
  return notes;
}

std::optional<std::string> refused_item_note(const std::vector<ControlItem>& items,
                                             FailureKind failed, std::string_view control_name) {
  if (items.empty()) return std::nullopt;
  const ControlItem& item = items.back();
  // The failure kind is too general by itself. The last item must also be the order, the closing
  // item, of a key numbered above max_keys.
  if (failed == FailureKind::illegal_function_call && item.kind == ControlItemKind::key_order &&
      item.key > KeyTable::max_keys) {
    return at_line(control_name, item.line) + ": key " + std::to_string(item.key) +
           " is one too many: a control file holds at most " + std::to_string(KeyTable::max_keys) +
           " keys";
  }
  // This test also ensures that allowed_values has a text for the item, so the note never ends
  // after the colon.
  if (!refuses(failed, item)) return std::nullopt;
  return at_line(control_name, item.line) + ": " + allowed_values(item);
}

std::string missing_file_note(std::string_view role, std::string_view directory,
                              bool directory_exists, bool default_control_file) {
  std::string note = "the " + std::string(role) + " was looked for in " + std::string(directory);
  // The two additions are independent and may both appear, the missing directory first, so that
  // the option hint closes the sentence.
  if (!directory_exists) note += ", which does not exist";
  if (default_control_file) {
    note += ": -C DIR runs the job in directory DIR, and --control=FILE reads the job from FILE";
  }
  return note;
}

std::string index_not_written_note() {
  return "--show reads the index file that the job writes: run the job first (the same command "
         "without --show)";
}

std::vector<std::string> integer_item_notes(const std::vector<ControlItem>& items,
                                            std::string_view control_name) {
  std::vector<std::string> notes;
  for (const ControlItem& item : items) {
    // Only these three kinds are examined; a print level is passed over.
    if (item.kind != ControlItemKind::record_length && item.kind != ControlItemKind::key_start &&
        item.kind != ControlItemKind::key_length) {
      continue;
    }
    try {
      const NumberTextExtent extent = number_text_extent(item.text);
      // Both conditions matter: "80" has nothing ignored, and text without digits has no number
      // for the note to show.
      if (!extent.has_digits || extent.ignored.empty()) continue;
      // This is the conversion read_integer_item uses, so the value shown is the one such an item
      // gives: "80X" is reported as 80.
      const std::int16_t value = integer_item_value(item.text);
      notes.push_back(at_line(control_name, item.line) + ": " + item_name(item) + " " +
                      in_quotes(item.text) + " was read as " + std::to_string(value) +
                      ": the characters after its digits are not read");
    } catch (const Failure&) {
      // An item out of range has a failure of its own.
    }
  }
  return notes;
}

std::vector<std::string> key_notes(const KeyTable& table, const std::vector<ControlItem>& items,
                                   std::string_view control_name) {
  std::vector<std::string> notes;
  for (std::size_t k = 0; k < table.keys.size(); ++k) {
    const KeyField& key = table.keys[k];
    if (key.type != KeyType::integer || key.length <= 2) continue;
    // The table counts keys from 0 and the items from 1, so keys[0] belongs to key 1.
    const auto key_number = static_cast<std::uint32_t>(k + 1);
    const ControlItem* type_item = find_item(items, ControlItemKind::key_type, key_number);
    // If items holds no type item for the key, the note names the file without a line.
    const std::string where =
        type_item != nullptr ? at_line(control_name, type_item->line) : std::string(control_name);
    notes.push_back(where + ": key " + std::to_string(key_number) + " is an I key of " +
                    std::to_string(key.length) +
                    " bytes: only its first 2 bytes order the records");
  }
  return notes;
}

std::optional<std::string> input_size_note(const std::filesystem::path& input, std::uint64_t size,
                                           std::int32_t record_length) {
  // Keeps zero out of the division, and a negative length from becoming a huge unsigned one.
  if (record_length < 1) return std::nullopt;
  const auto length = static_cast<std::uint64_t>(record_length);
  // A file of 1000 bytes with records of 128 leaves 104 bytes over after 7 whole records.
  const std::uint64_t left_over = size % length;
  if (left_over == 0) return std::nullopt;
  return input.string() + " holds " + plural(size, "byte", "bytes") +
         ", not a multiple of the record length " + std::to_string(record_length) + ": " +
         plural(size / length, "whole record", "whole records") + " and " +
         plural(left_over, "byte", "bytes") + " more";
}

std::optional<std::string> negative_estimate_note(const std::filesystem::path& input,
                                                  std::int64_t estimate,
                                                  std::uint64_t whole_records,
                                                  std::int32_t record_length) {
  // At 128 bytes or more the amount taken off would be 0 or less, so it could not explain a
  // negative estimate. The lower bound keeps the division below valid.
  if (estimate >= 0 || record_length < 1 || record_length >= 128) return std::nullopt;
  // Integer division: records of 32 bytes give 128 / 32 - 1 = 3, so a file of 2 whole records has
  // an estimate of -1.
  const std::int32_t taken_off = 128 / record_length - 1;
  // Only an estimate made so is explained so.
  if (estimate != static_cast<std::int64_t>(whole_records) - taken_off) return std::nullopt;
  return input.string() + ": the record count estimate, " + std::to_string(estimate) + ", is its " +
         plural(whole_records, "whole record", "whole records") + " less " +
         std::to_string(taken_off) + " (128 \\ " + std::to_string(record_length) +
         " - 1), taken off for records shorter than 128 bytes; below 0, it lets any all-zero "
         "record of the file end the data";
}

std::string invalid_decimal_fields_note(const std::filesystem::path& input, const KeyTable& table,
                                        std::size_t key_index, std::uint64_t records,
                                        std::uint64_t first_record) {
  // key_index is not checked here; the caller must pass an index below table.keys.size().
  const KeyField& key = table.keys[key_index];
  // Any other type is worded as zoned, so the key must be a PD or ZD key.
  const bool packed = key.type == KeyType::packed_decimal;
  // The field is shown as first and last byte, both included: start 11 and length 4 give 11-14.
  return input.string() + ": key " + std::to_string(key_index + 1) + " (" + key_type_name(key) +
         " " + std::to_string(key.start) + "-" + std::to_string(key.start + key.length - 1) +
         ") is no valid " + (packed ? "packed" : "zoned") + " decimal field in " +
         plural(records, "record", "records") +
         (records == 1 ? ", record " : ", the first of them record ") +
         std::to_string(first_record) +
         (table.descending(key_index)
              ? ": such fields sort before every valid value, as the key is descending, in the "
                "reverse order of their bytes"
              : ": such fields sort after every valid value, in the order of their bytes");
}

std::string unsorted_records_note(const std::filesystem::path& input, std::uint64_t end_record,
                                  std::uint64_t records_after) {
  // The verb is part of the phrase given to plural, so that it agrees with the count.
  return input.string() + ": record " + std::to_string(end_record) +
         " is all zero bytes and ended the data, as an all-zero record near the end of the file "
         "does: the " +
         plural(records_after, "record after it was", "records after it were") + " not sorted";
}

}  // namespace vuvudava
