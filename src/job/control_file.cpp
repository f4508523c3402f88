/*
 * Reads a job's settings item by item from a control file and checks them as they come, throwing
 * Failure at the first bad one. The DriveMap overload finds and opens the file, then hands it to
 * the other, which takes the items in a fixed order: input name, record length, output name, key
 * list, drive, print level. The caller's FailureLocation is shared with ItemReader and its item
 * count goes up before each read, so a failure is placed at the item in hand. Types, orders and
 * the drive are folded before they are matched, while file names are kept as read.
 */
#include "job/control_file.h"

#include "fileio/number_text.h"

namespace vuvudava {

std::string fold_text(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) {
    const auto code = static_cast<unsigned char>(c);
    // Clears bits 5 and 7: 'a' (97) becomes 'A' (65), but '{' (123) also becomes '[' (91). The
    // unsigned code above lets bytes over 127 reach this test as large values, not negative ones.
    if (code > 95) c = static_cast<char>(code & 95);
  }
  return folded;
}

std::size_t position_inside(std::string_view text, std::string_view searched) {
  const std::size_t found = text.find(searched);
  // Positions count from 1, so that 0 can mean not found; an empty searched text is found at 1.
  return found == std::string_view::npos ? 0 : found + 1;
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
      // One and two bytes are for integers only: "<F2" is refused.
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
  // The position itself becomes the type, so KeyType's values must follow the order of IONC from
  // 1. A run such as "ON" also matches, at 2, and an empty text at 1.
  if (position >= 1) return TypeMeaning{static_cast<KeyType>(position)};
  return binary_type(folded);
}

namespace {

// Reads items one after another, counting them for the failure location.
class ItemReader {
 public:
  ItemReader(SequentialInput& input, FailureLocation& location)
      : input_(input), location_(location) {}

  std::string line() {
    ++location_.item;
    return input_.read_line_item();
  }
  std::int16_t integer() {
    ++location_.item;
    return input_.read_integer_item();
  }

 private:
  SequentialInput& input_;
  FailureLocation& location_;
};

void check(bool passed, FailureKind failure) {
  if (!passed) throw Failure(failure);
}

// Reads the key list up to its closing start of 0.
void read_key_list(ItemReader& items, KeyTable& table) {
  std::int32_t total_key_length = 0;
  for (std::size_t k = 1;; ++k) {
    KeyField key;
    key.start = items.integer();
    // A start of 0 ends the list with no length, type or order read after it; as the first start
    // it leaves the table without keys.
    if (key.start == 0) return;

    key.length = items.integer();
    check(key.length >= 1, FailureKind::bad_key_length);

    const std::optional<TypeMeaning> type = parse_type_text(items.line());
    check(type.has_value(), FailureKind::illegal_type);
    key.type = type->type;
    key.byte_order = type->byte_order;
    if (type->required_length != 0 && key.length != type->required_length) {
      throw Failure(FailureKind::bad_key_length,
                    "key " + std::to_string(k) + " has length " + std::to_string(key.length) +
                        ", but type " +
                        key_type_name(key.type, key.byte_order, type->required_length) +
                        " needs length " + std::to_string(type->required_length));
    }

    total_key_length += encoded_length(key);
    // The sum is kept in 32 bits so that passing 32767 is seen before the narrowing below.
    if (total_key_length > 32767) throw Failure(FailureKind::overflow);
    table.total_key_length = static_cast<std::int16_t>(total_key_length);

    const std::string order = fold_text(items.line());
    check(position_inside("AD", order) >= 1, FailureKind::incorrect_sort_order);
    // The order string has 50 bytes: there is no place for a 51st key's order.
    if (k > KeyTable::max_keys) throw Failure(FailureKind::illegal_function_call);
    // An empty order passes the check above and leaves its place in order_string as it was; of
    // "AD" only the first letter is kept.
    if (!order.empty()) table.order_string[k - 1] = order.front();
    table.keys.push_back(key);
  }
}

}  // namespace

ControlValues read_control_file(SequentialInput& control_file, FailureLocation& location) {
  ItemReader items(control_file, location);
  ControlValues values;

  values.input_file_name = items.line();
  check(!values.input_file_name.empty(), FailureKind::bad_input_file);

  values.record_length = items.integer();
  check(values.record_length >= 1, FailureKind::bad_record_length);

  values.output_file_name = items.line();
  check(!values.output_file_name.empty(), FailureKind::bad_output_file);

  read_key_list(items, values.key_table);

  const std::string drive = fold_text(items.line());
  // Without the size test a text such as "AB" would pass, as it sorts between "A" and "Z".
  check(drive.size() == 1 && drive >= "A" && drive <= "Z", FailureKind::illegal_drive);

  ++location.item;
  values.print_level = round_to_int16(convert_number_text(control_file.read_line_item()));
  check(values.print_level >= 1 && values.print_level <= 4, FailureKind::illegal_print_level);

  // Taken while the file is still open, before the close below.
  values.control_file = control_file.identity();
  control_file.close();
  values.drive_string = drive + ":";
  return values;
}

ControlValues read_control_file(const DriveMap& drives, FailureLocation& location) {
  // Set before the file is looked for, so a failure to find or open it is placed at item 0.
  location = {JobPhase::control_file, 0};
  SequentialInput control_file(
      HostFile::open_for_reading(find_existing_file(control_file_name, drives), "control file"));
  return read_control_file(control_file, location);
}

}  // namespace vuvudava
