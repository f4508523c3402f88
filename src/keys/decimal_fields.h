// The decimal fields of COBOL records, packed (PD, COMP-3) and zoned (ZD,
// display digits with the sign in the last byte): their sign and digits read
// from the bytes, and their order-preserving rewrite into a sort entry.

#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "keys/key_table.h"

namespace vuvudava {

// The longest fields: 16 bytes of packed decimal hold 31 digits, and a zoned
// field holds as many digits as bytes.
inline constexpr std::int16_t longest_packed_decimal = 16;
inline constexpr std::int16_t longest_zoned_decimal = 31;

// A PD field of L bytes holds 2L - 1 digits, two a byte, high nibble first;
// the last byte's low nibble is the sign: A, C, E, F positive; B, D negative.
// A digit nibble above 9 or a sign nibble below A makes the field invalid.
//
// A ZD field of L bytes holds L digits, one a byte in its low nibble (so that
// ASCII and EBCDIC digits, and blanks, read as digits); a low nibble above 9
// makes the field invalid. The last byte also holds the sign, in one of three
// forms: EBCDIC zones (0xC0-0xC9, 0xF0-0xF9, 0xA0-0xA9, 0xE0-0xE9 positive,
// 0xD0-0xD9, 0xB0-0xB9 negative); ASCII digits '0'-'9' positive and 'p'-'y'
// negative; and the overpunch letters an EBCDIC-to-ASCII transfer leaves, '{'
// and 'A'-'I' for +0 and +1..+9, '}' and 'J'-'R' for -0 and -1..-9. Any other
// last byte makes the field invalid.

// A valid decimal field's value: its sign as written (a zero may be negative)
// and its digits 0..9, most significant first, leading zeros included.
struct DecimalValue {
  bool negative = false;
  std::string digits;
};

// The value of a PD or ZD field (type says which), or nothing when the field
// is invalid.
std::optional<DecimalValue> read_decimal_field(KeyType type, std::span<const std::uint8_t> field);

// The first byte of a decimal key's part of an ascending entry: which of the
// three classes the field is in. A descending key has it complemented.
inline constexpr std::uint8_t decimal_negative_class = 0x01;
inline constexpr std::uint8_t decimal_positive_class = 0x02;
inline constexpr std::uint8_t decimal_invalid_class = 0x03;

// The rewrite of a PD or ZD field of L bytes into L + 1 entry bytes whose
// unsigned byte order is the fields' order:
//   a value of 0 or more (-0 included): 0x02, then its digit bytes;
//   a value below 0: 0x01, then the digit bytes of its magnitude, complemented,
//     so that a larger magnitude comes first;
//   an invalid field: 0x03, then the field's L bytes as they are, so that
//     invalid fields sort after every valid value and among themselves by
//     their bytes.
// The digit bytes of PD are the field's bytes with the sign nibble made 0
// (the 2L - 1 digits as nibbles, then a 0 nibble); of ZD, one byte 0x00..0x09
// a digit. Equal values, and only they, give equal bytes. A descending key
// complements all L + 1 bytes, which puts invalid fields (0xFC) before every
// valid value (0xFD, 0xFE), and among themselves in descending byte order.
// out holds field.size() + 1 bytes.
void encode_decimal_key(KeyType type, std::span<const std::uint8_t> field,
                        std::span<std::uint8_t> out);

}  // namespace vuvudava
