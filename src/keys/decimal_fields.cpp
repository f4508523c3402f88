// The sign forms of packed and zoned decimal fields, the checks of their
// digits, and their rewrite into entry bytes: a class byte, then the digits,
// complemented for a negative value, or the bytes of an invalid field.

#include "keys/decimal_fields.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <vector>

namespace vuvudava {

namespace {

// What the last byte of a zoned field says: its digit, with negative_sign
// added for a negative value; not_a_sign for a byte of no sign form.
constexpr std::uint8_t negative_sign = 0x10;
constexpr std::uint8_t not_a_sign = 0xFF;

constexpr std::array<std::uint8_t, 256> zoned_last_bytes = [] {
  std::array<std::uint8_t, 256> table{};
  table.fill(not_a_sign);
  for (std::uint8_t digit = 0; digit <= 9; ++digit) {
    // EBCDIC zones.
    for (const unsigned zone : {0xAu, 0xCu, 0xEu, 0xFu}) table[zone << 4 | digit] = digit;
    for (const unsigned zone : {0xBu, 0xDu}) table[zone << 4 | digit] = digit | negative_sign;
    // ASCII digits, and the negative ones 'p'..'y'.
    table['0' + digit] = digit;
    table['p' + digit] = digit | negative_sign;
  }
  // The overpunch letters.
  table['{'] = 0;
  table['}'] = negative_sign;
  for (std::uint8_t digit = 1; digit <= 9; ++digit) {
    table['A' + digit - 1] = digit;
    table['J' + digit - 1] = digit | negative_sign;
  }
  return table;
}();

// Whether the nibble is no digit.
constexpr bool above_nine(unsigned nibble) {
  return nibble > 9;
}

// Eight bytes at a time: a nibble n is above 9 when n + 6 carries into bit 4,
// which stays inside its byte.
constexpr std::uint64_t low_nibbles = 0x0F0F0F0F0F0F0F0Fu;
constexpr std::uint64_t sixes = 0x0606060606060606u;
constexpr std::uint64_t carries = 0x1010101010101010u;

std::uint64_t word_at(const std::uint8_t* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// Whether a nibble of the count bytes is above 9.
bool any_nibble_above_nine(const std::uint8_t* bytes, std::size_t count) {
  std::uint64_t sums = 0;
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const std::uint64_t word = word_at(bytes + i);
    sums |= ((word & low_nibbles) + sixes) | (((word >> 4) & low_nibbles) + sixes);
  }
  bool above = (sums & carries) != 0;
  for (; i < count; ++i) above |= above_nine(bytes[i] >> 4) || above_nine(bytes[i] & 0x0Fu);
  return above;
}

// The sign of a packed field (true when negative), or nothing when a digit
// nibble is above 9 or the sign nibble below A.
std::optional<bool> packed_sign(std::span<const std::uint8_t> field) {
  const std::size_t last = field.size() - 1;
  const unsigned sign = field[last] & 0x0Fu;
  if (above_nine(field[last] >> 4) || sign < 0xA || any_nibble_above_nine(field.data(), last)) {
    return std::nullopt;
  }
  return sign == 0xB || sign == 0xD;
}

// The digits of a zoned field into digits (field.size() bytes of 0..9) and
// its sign (true when negative), or nothing when the field is invalid.
std::optional<bool> zoned_digits(std::span<const std::uint8_t> field, std::uint8_t* digits) {
  const std::size_t last = field.size() - 1;
  const std::uint8_t sign_and_digit = zoned_last_bytes[field[last]];
  if (sign_and_digit == not_a_sign) return std::nullopt;
  std::uint64_t sums = 0;
  std::size_t i = 0;
  for (; i + 8 <= last; i += 8) {
    const std::uint64_t word = word_at(field.data() + i) & low_nibbles;
    sums |= word + sixes;
    std::memcpy(digits + i, &word, sizeof word);
  }
  bool above = (sums & carries) != 0;
  for (; i < last; ++i) {
    digits[i] = static_cast<std::uint8_t>(field[i] & 0x0Fu);
    above |= above_nine(digits[i]);
  }
  if (above) return std::nullopt;
  digits[last] = static_cast<std::uint8_t>(sign_and_digit & 0x0Fu);
  return (sign_and_digit & negative_sign) != 0;
}

// The class byte and the digit bytes at out[1..]: negative values other than
// -0 get the negative class and their digit bytes complemented.
void finish_valid(bool negative, std::span<std::uint8_t> out) {
  const std::span<std::uint8_t> digits = out.subspan(1);
  if (!negative ||
      std::all_of(digits.begin(), digits.end(), [](std::uint8_t b) { return b == 0; })) {
    out[0] = decimal_positive_class;
    return;
  }
  out[0] = decimal_negative_class;
  for (std::uint8_t& byte : digits) byte = static_cast<std::uint8_t>(~byte);
}

void encode_invalid(std::span<const std::uint8_t> field, std::span<std::uint8_t> out) {
  out[0] = decimal_invalid_class;
  std::memcpy(out.data() + 1, field.data(), field.size());
}

}  // namespace

std::optional<DecimalValue> read_decimal_field(KeyType type, std::span<const std::uint8_t> field) {
  assert(is_decimal(type) && !field.empty());
  DecimalValue value;
  if (type == KeyType::packed_decimal) {
    const std::optional<bool> negative = packed_sign(field);
    if (!negative) return std::nullopt;
    value.negative = *negative;
    for (std::size_t i = 0; i < field.size(); ++i) {
      value.digits += static_cast<char>('0' + (field[i] >> 4));
      if (i + 1 < field.size()) value.digits += static_cast<char>('0' + (field[i] & 0x0Fu));
    }
    return value;
  }
  std::vector<std::uint8_t> digits(field.size());
  const std::optional<bool> negative = zoned_digits(field, digits.data());
  if (!negative) return std::nullopt;
  value.negative = *negative;
  for (const std::uint8_t digit : digits) value.digits += static_cast<char>('0' + digit);
  return value;
}

void encode_decimal_key(KeyType type, std::span<const std::uint8_t> field,
                        std::span<std::uint8_t> out) {
  assert(is_decimal(type) && !field.empty() && out.size() == field.size() + 1);
  if (type == KeyType::packed_decimal) {
    const std::optional<bool> negative = packed_sign(field);
    if (!negative) return encode_invalid(field, out);
    std::memcpy(out.data() + 1, field.data(), field.size());
    out[field.size()] &= 0xF0u;
    return finish_valid(*negative, out);
  }
  const std::optional<bool> negative = zoned_digits(field, out.data() + 1);
  if (!negative) return encode_invalid(field, out);
  finish_valid(*negative, out);
}

}  // namespace vuvudava
