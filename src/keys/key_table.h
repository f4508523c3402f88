// The sort keys of a job: the key types and byte orders, each key's field in
// the record, the order string of descending keys, and what each key adds to
// a sort entry.

#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vuvudava {

// Field types. The first four are numbered by their letter's position in
// "IONC"; the binary types are written as a byte order, a kind and a size in
// bytes ("<i4", ">u2", "<f8"); the decimal types of COBOL records as "PD" and
// "ZD".
enum class KeyType : std::uint8_t {
  integer = 1,       // I: 16-bit two's complement, low byte first
  binary_float = 2,  // O: legacy binary float, 4 or 8 bytes
  number_text = 3,   // N: a number written as text
  characters = 4,    // C: bytes as they are
  signed_binary,     // i1 i2 i4 i8: two's complement
  unsigned_binary,   // u1 u2 u4 u8
  ieee_float,        // f4 f8: IEEE 754 binary32, binary64
  packed_decimal,    // PD: two digits a byte, the sign in the last low nibble
  zoned_decimal,     // ZD: a digit a byte, the sign in the last byte
};

// The byte order of a binary type's field: '<' or '>' in its name.
enum class ByteOrder : std::uint8_t {
  little_endian,  // '<': least significant byte first
  big_endian,     // '>': most significant byte first
};

// True for the types written as a byte order, a kind and a size.
constexpr bool is_sized_binary(KeyType type) {
  return type == KeyType::signed_binary || type == KeyType::unsigned_binary ||
         type == KeyType::ieee_float;
}

struct KeyField {
  std::int16_t start = 0;   // first byte in the record, counted from 1
  std::int16_t length = 0;  // bytes of the field in the record; a binary type's size
  KeyType type = KeyType::integer;
  ByteOrder byte_order = ByteOrder::little_endian;  // read only for the binary types
};

// The sort keys, most significant first, with the order string that says which
// of them are descending.
struct KeyTable {
  static constexpr std::size_t max_keys = 50;

  std::vector<KeyField> keys;
  // Byte k - 1 is key k's order byte: 'A', 'D' or 0x00; only 'D' is descending.
  std::array<char, max_keys> order_string{};
  std::int16_t total_key_length = 0;

  bool descending(std::size_t key_index) const { return order_string[key_index] == 'D'; }
};

// True for PD and ZD.
constexpr bool is_decimal(KeyType type) {
  return type == KeyType::packed_decimal || type == KeyType::zoned_decimal;
}

// Bytes a key contributes to a sort entry: 2 for I, 8 for N, its length for O,
// C and the binary types (whose length is their size), its length + 1 for PD
// and ZD (a class byte before the digits).
inline std::int32_t encoded_length(const KeyField& key) {
  switch (key.type) {
    case KeyType::integer:
      return 2;
    case KeyType::number_text:
      return 8;
    case KeyType::packed_decimal:
    case KeyType::zoned_decimal:
      return key.length + 1;
    case KeyType::binary_float:
    case KeyType::characters:
    case KeyType::signed_binary:
    case KeyType::unsigned_binary:
    case KeyType::ieee_float:
      return key.length;
  }
  return 0;
}

// A type's name as a control file writes it: "I", "O", "N", "C", "PD", "ZD",
// or for the binary types the byte order, the kind in lower case and the size
// ("<i4").
inline std::string key_type_name(KeyType type, ByteOrder byte_order, std::int32_t size) {
  switch (type) {
    case KeyType::integer:
      return "I";
    case KeyType::binary_float:
      return "O";
    case KeyType::number_text:
      return "N";
    case KeyType::characters:
      return "C";
    case KeyType::packed_decimal:
      return "PD";
    case KeyType::zoned_decimal:
      return "ZD";
    case KeyType::signed_binary:
    case KeyType::unsigned_binary:
    case KeyType::ieee_float:
      break;
  }
  const char kind = type == KeyType::signed_binary     ? 'i'
                    : type == KeyType::unsigned_binary ? 'u'
                                                       : 'f';
  return std::string{byte_order == ByteOrder::little_endian ? '<' : '>', kind} +
         std::to_string(size);
}

// The name of a key's type; a binary type's size is the key's length.
inline std::string key_type_name(const KeyField& key) {
  return key_type_name(key.type, key.byte_order, key.length);
}

}  // namespace vuvudava
