// The reading of the control file's items in their order, each check failing
// with its own message, and the meaning of order, drive and type texts.

#include "control/control_file.h"

#include "keys/decimal_fields.h"
#include "numbers/number_text.h"

namespace vuvudava {

// Reads a job's control file item by item into a ControlValues, stopping at the first item that
// fails its check. ItemReader counts the items, and read_control_file hands that count to
// rethrow_at_item, so that a failure names the item read last. The order is fixed: input file,
// record length, output file, the key list closed by a start of 0, drive, print level. Order,
// drive and type texts are folded first, so the case of a letter does not matter.
std::string fold_text(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) {
    const auto code = static_cast<unsigned char>(c);
    // Clearing bits 32 and 128 turns 'a' (97) into 'A' (65); codes up to 95, among them the
    // digits, '<' and '>', stay as they are.
    if (code > 95) c = static_cast<char>(code & 95);
  }
  return folded;
}

// Counts from 1, with 0 for not found: "D" in "AD" gives 2. An empty searched text gives 1, so it
// passes the tests of both callers.
std::size_t position_inside(std::string_view text, std::string_view searched) {
  const std::size_t found = text.find(searched);
  return found == std::string_view::npos ? 0 : found + 1;
}

std::optional<char> order_byte_from_text(std::string_view order_text) {
  const std::string order = fold_text(order_text);
  if (position_inside("AD", order) < 1) return std::nullopt;
  // An empty order gets here with position 1 and goes back as '\0', on which read_key_list leaves
  // the key's byte in order_string untouched.
  return order.empty() ? '\0' : order.front();
}

std::optional<char> drive_letter_from_text(std::string_view drive_text) {
  const std::string drive = fold_text(drive_text);
  if (drive.size() != 1 || drive < "A" || drive > "Z") return std::nullopt;
  return drive.front();
}

namespace {

// A folded text such as "<I4" or ">F8"; nullopt when it is not a binary type.
std::optional<TypeMeaning> binary_type(std::string_view folded) {
  if (folded.size() != 3) return std::nullopt;
  TypeMeaning meaning;
  switch (folded[0]) {
    case '<':
      meaning.byte_order = ByteOrder::little_endian;
      break;
    case '>':
      meaning.byte_order = ByteOrder::big_endian;
      break;
    default:
      return std::nullopt;
  }
  const bool integer = folded[1] == 'I' || folded[1] == 'U';
  switch (folded[1]) {
    case 'I':
      meaning.type = KeyType::signed_binary;
      break;
    case 'U':
      meaning.type = KeyType::unsigned_binary;
      break;
    case 'F':
      meaning.type = KeyType::ieee_float;
      break;
    default:
      return std::nullopt;
  }
  switch (folded[2]) {
    case '1':
    case '2':
      // Floats have 4 or 8 bytes only: "<I2" passes here, while "<F2" is no type.
      if (!integer) return std::nullopt;
      break;
    case '4':
    case '8':
      break;
    default:
      return std::nullopt;
  }
  meaning.required_length = static_cast<std::int16_t>(folded[2] - '0');
  return meaning;
}

}  // namespace

std::optional<TypeMeaning> parse_type_text(std::string_view type_text) {
  const std::string folded = fold_text(type_text);
  const std::size_t position = position_inside("IONC", folded);
  // The cast ties KeyType's values 1 to 4 to the order of the letters in "IONC": "N" gives 3. An
  // empty text is found at 1 and so means the same as "I".
  if (position >= 1) return TypeMeaning{static_cast<KeyType>(position)};
  if (folded == "PD") {
    return TypeMeaning{KeyType::packed_decimal, ByteOrder::little_endian, 0,
                       longest_packed_decimal};
  }
  if (folded == "ZD") {
    return TypeMeaning{KeyType::zoned_decimal, ByteOrder::little_endian, 0, longest_zoned_decimal};
  }
  return binary_type(folded);
}

namespace {

// Reads items one after another, counting them for the item a failure is marked
// with, and keeping each one's text and line when asked to.
class ItemReader {
 public:
  ItemReader(SequentialInput& input, std::vector<ControlItem>* items)
      : input_(input), items_(items) {}

  // The number of the item being read, or of the last one read; 0 before
  // the first.
  std::uint32_t item() const { return item_; }

  std::string line(ControlItemKind kind, std::uint32_t key = 0) {
    // Counted before the read, so that an exception out of the read itself is already marked with
    // this item.
    ++item_;
    const std::uint32_t line = input_.line_number();
    std::string text = input_.read_line_item();
    keep(kind, key, line, text);
    return text;
  }
  std::int16_t integer(ControlItemKind kind, std::uint32_t key = 0) {
    ++item_;
    const std::uint32_t line = input_.line_number();
    const std::string text = input_.read_integer_item_text();
    keep(kind, key, line, text);
    return integer_item_value(text);
  }
  void close() { input_.close(); }

 private:
  void keep(ControlItemKind kind, std::uint32_t key, std::uint32_t line, const std::string& text) {
    // The fourth value tells whether the read moved on to a later line, by comparing the line
    // number from before it with the one after.
    if (items_ != nullptr) items_->push_back({kind, key, line, input_.line_number() > line, text});
  }

  SequentialInput& input_;
  std::vector<ControlItem>* items_;
  std::uint32_t item_ = 0;
};

void check(bool passed, FailureKind failure) {
  if (!passed) throw Failure(failure);
}

// Reads the key list up to its closing start of 0.
void read_key_list(ItemReader& items, KeyTable& table) {
  // Held in 32 bits so that a sum past 32767 is seen before it is narrowed: 32000 + 1000 gives
  // 33000 and fails as overflow.
  std::int32_t total_key_length = 0;
  for (std::size_t k = 1;; ++k) {
    const auto key_number = static_cast<std::uint32_t>(k);
    KeyField key;
    key.start = items.integer(ControlItemKind::key_start, key_number);
    if (key.start == 0) return;

    key.length = items.integer(ControlItemKind::key_length, key_number);
    check(key.length >= 1, FailureKind::bad_key_length);

    const std::optional<TypeMeaning> type =
        parse_type_text(items.line(ControlItemKind::key_type, key_number));
    check(type.has_value(), FailureKind::illegal_type);
    key.type = type->type;
    key.byte_order = type->byte_order;
    // A 0 in required_length or longest_length means that the type sets no such limit. Both checks
    // need the type, so their failures are marked at the type's item: for the first key that is
    // item 6, not the length's item 5.
    if (type->required_length != 0 && key.length != type->required_length) {
      throw Failure(FailureKind::bad_key_length,
                    "key " + std::to_string(k) + " has length " + std::to_string(key.length) +
                        ", but type " +
                        key_type_name(key.type, key.byte_order, type->required_length) +
                        " needs length " + std::to_string(type->required_length));
    }
    if (type->longest_length != 0 && key.length > type->longest_length) {
      throw Failure(FailureKind::bad_key_length,
                    "key " + std::to_string(k) + " has length " + std::to_string(key.length) +
                        ", but type " + key_type_name(key) + " takes a length from 1 to " +
                        std::to_string(type->longest_length));
    }

    total_key_length += encoded_length(key);
    if (total_key_length > 32767) throw Failure(FailureKind::overflow);
    table.total_key_length = static_cast<std::int16_t>(total_key_length);

    const std::optional<char> order =
        order_byte_from_text(items.line(ControlItemKind::key_order, key_number));
    check(order.has_value(), FailureKind::incorrect_sort_order);
    // The order string has 50 bytes: there is no place for a 51st key's order.
    if (k > KeyTable::max_keys) throw Failure(FailureKind::illegal_function_call);
    if (*order != '\0') table.order_string[k - 1] = *order;
    table.keys.push_back(key);
  }
}

}  // namespace

ControlValues read_control_file(SequentialInput& control_file,
                                std::vector<ControlItem>* kept_items) {
  ItemReader items(control_file, kept_items);
  try {
    ControlValues values;

    values.input_file_name = items.line(ControlItemKind::input_file_name);
    check(!values.input_file_name.empty(), FailureKind::bad_input_file);

    values.record_length = items.integer(ControlItemKind::record_length);
    check(values.record_length >= 1, FailureKind::bad_record_length);

    values.output_file_name = items.line(ControlItemKind::output_file_name);
    check(!values.output_file_name.empty(), FailureKind::bad_output_file);

    read_key_list(items, values.key_table);

    const std::optional<char> drive =
        drive_letter_from_text(items.line(ControlItemKind::work_drive));
    check(drive.has_value(), FailureKind::illegal_drive);

    // Rounded before the range check, so the bounds 1 and 4 apply to the rounded number.
    values.print_level =
        round_to_int16(convert_number_text(items.line(ControlItemKind::print_level)));
    check(values.print_level >= 1 && values.print_level <= 4, FailureKind::illegal_print_level);

    // Asked for while the file is still open. The close stays inside the try, so a failure there
    // is marked with the last item, the print level.
    values.control_file = control_file.identity();
    items.close();
    values.drive_string = std::string(1, *drive) + ":";
    return values;
  } catch (...) {
    rethrow_at_item(items.item());
  }
}

ControlValues read_control_file(const DriveMap& drives, std::string_view name,
                                std::vector<ControlItem>* items) {
  // Finding and opening the file come before the first item is read, so this function puts no item
  // on a failure there.
  const HostPath path = find_existing_file(name, drives);
  SequentialInput control_file(HostFile::open_for_reading(path, "control file"));
  ControlValues values = read_control_file(control_file, items);
  values.control_file_path = path;
  return values;
}

}  // namespace vuvudava
