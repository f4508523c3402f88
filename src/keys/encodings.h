// The order-preserving rewrites of numeric key fields (I, O, N and the binary
// types), after which the unsigned byte order of a sort entry is the order of
// its keys.

#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

#include "keys/key_table.h"

namespace vuvudava {

// Order-preserving rewrites of numeric key fields: the unsigned byte order of
// the result is the numeric order of the field. Each writes into the caller's
// buffer and allocates nothing.

// An I field (16-bit two's complement, low byte first) as 2 bytes of big-endian
// offset binary: field[1] ^ 0x80, field[0]. Only the first two field bytes are
// read; out holds 2 bytes. Throws Failure illegal_function_call for a field
// shorter than 2 bytes.
void encode_integer_key(std::span<const std::uint8_t> field, std::span<std::uint8_t> out);

// An O field (legacy binary float: low mantissa bytes first, then sign and top
// mantissa bits, then the exponent byte) rewritten to exponent first, the sign
// folded in, negatives complemented. out holds field.size() bytes. A zero
// exponent gives 0x81 and then zeros. Throws Failure illegal_function_call for a
// field of one byte that is not 0, or an empty field.
void encode_float_key(std::span<const std::uint8_t> field, std::span<std::uint8_t> out);

// An N field (a number written as text) converted to the 8-byte legacy double
// and then float-encoded; out holds 8 bytes. Throws what the conversion throws
// (Failure overflow).
void encode_number_text_key(std::span<const std::uint8_t> field, std::span<std::uint8_t> out);

// The rewrite of a binary key field ("<i4", ">u2", "<f8", ...) of 1, 2, 4 or 8
// bytes: its size bytes, most significant first, so that byte order is numeric
// order. Signed integers have the sign bit flipped, unsigned ones stay as they
// are, floats follow IEEE 754 totalOrder (a negative value has every bit
// inverted, any other the sign bit flipped), so that -NaN < -inf < -0 < +0 <
// +inf < +NaN. Chosen once per key; a descending key complements every byte in
// the same step.
class BinaryKeyEncoder {
 public:
  // type is signed_binary, unsigned_binary or ieee_float; size is 1, 2, 4 or 8.
  BinaryKeyEncoder(KeyType type, std::size_t size, ByteOrder order, bool descending);

  std::size_t size() const { return size_; }

  // Reads size() bytes at field and writes size() bytes at out.
  void encode(const std::uint8_t* field, std::uint8_t* out) const {
    switch (size_) {
      case 1:
        encode_word<std::uint8_t>(field, out);
        break;
      case 2:
        encode_word<std::uint16_t>(field, out);
        break;
      case 4:
        encode_word<std::uint32_t>(field, out);
        break;
      default:
        encode_word<std::uint64_t>(field, out);
        break;
    }
  }

 private:
  template <typename Word>
  static Word swapped(Word word) {
    if constexpr (sizeof(Word) == 2) return __builtin_bswap16(word);
    if constexpr (sizeof(Word) == 4) return __builtin_bswap32(word);
    if constexpr (sizeof(Word) == 8) return __builtin_bswap64(word);
    return word;
  }

  // value ^ flipped, and ^ flipped_when_negative too when the top bit is set:
  // one path without branches for every kind and order.
  template <typename Word>
  void encode_word(const std::uint8_t* field, std::uint8_t* out) const {
    constexpr bool host_little = std::endian::native == std::endian::little;
    Word value;
    std::memcpy(&value, field, sizeof value);
    if (big_endian_field_ == host_little) value = swapped(value);
    constexpr int top_bit = sizeof(Word) * 8 - 1;
    const auto negative = static_cast<Word>(Word{0} - static_cast<Word>(value >> top_bit));
    auto key = static_cast<Word>(value ^ static_cast<Word>(flipped_) ^
                                 (static_cast<Word>(flipped_when_negative_) & negative));
    if constexpr (host_little) key = swapped(key);
    std::memcpy(out, &key, sizeof key);
  }

  std::uint64_t flipped_ = 0;  // the sign bit (not for unsigned), all bits when descending
  std::uint64_t flipped_when_negative_ = 0;  // floats: the bits below the sign
  std::uint8_t size_ = 0;
  bool big_endian_field_ = false;
};

// The same rewrite, ascending, of one field into out (field.size() bytes, 1, 2,
// 4 or 8).
void encode_binary_key(std::span<const std::uint8_t> field, KeyType type, ByteOrder order,
                       std::span<std::uint8_t> out);

}  // namespace vuvudava
