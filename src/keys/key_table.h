#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace vuvudava {

// Field types, numbered by their letter's position in "IONC".
enum class KeyType : std::uint8_t {
  integer = 1,       // I: 16-bit two's complement, low byte first
  binary_float = 2,  // O: legacy binary float, 4 or 8 bytes
  number_text = 3,   // N: a number written as text
  characters = 4,    // C: bytes as they are
};

struct KeyField {
  std::int16_t start = 0;   // first byte in the record, counted from 1
  std::int16_t length = 0;  // bytes of the field in the record
  KeyType type = KeyType::integer;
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

// Bytes a key contributes to a sort entry: 2 for I, 8 for N, its length for O and C.
inline std::int32_t encoded_length(const KeyField& key) {
  switch (key.type) {
    case KeyType::integer: return 2;
    case KeyType::number_text: return 8;
    case KeyType::binary_float:
    case KeyType::characters: return key.length;
  }
  return 0;
}

}  // namespace vuvudava
