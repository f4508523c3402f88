// The rewrites of I, O and N fields into entry bytes (N through the 8-byte
// number layout), and the flip masks a BinaryKeyEncoder is set up with.

#include "keys/encodings.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstring>
#include <string_view>

#include "base/failure.h"
#include "numbers/number_text.h"

namespace vuvudava {

void encode_integer_key(std::span<const std::uint8_t> field, std::span<std::uint8_t> out) {
  assert(out.size() == 2);
  if (field.size() < 2) {
    throw Failure(FailureKind::illegal_function_call, "integer key field shorter than 2 bytes");
  }
  out[0] = static_cast<std::uint8_t>(field[1] ^ 0x80u);
  out[1] = field[0];
}

void encode_float_key(std::span<const std::uint8_t> field, std::span<std::uint8_t> out) {
  assert(out.size() == field.size());
  const std::size_t n = field.size();
  if (n == 0) throw Failure(FailureKind::illegal_function_call, "empty float key field");
  const std::uint8_t exponent = field[n - 1];
  if (exponent == 0) {
    out[0] = 0x81;
    std::fill(out.begin() + 1, out.end(), std::uint8_t{0});
    return;
  }
  if (n == 1) {
    throw Failure(FailureKind::illegal_function_call, "float key field of one nonzero byte");
  }
  // Exponent first, then the sign byte, then the mantissa from most to least
  // significant: the field reversed.
  std::reverse_copy(field.begin(), field.end(), out.begin());
  const std::uint8_t sign_byte = out[1];
  out[1] = static_cast<std::uint8_t>((sign_byte & 0x7Fu) | ((exponent & 1u) << 7));
  out[0] = static_cast<std::uint8_t>(0x80u | (exponent >> 1));
  if (sign_byte & 0x80u) {
    for (std::uint8_t& byte : out) byte = static_cast<std::uint8_t>(~byte);
  }
}

void encode_number_text_key(std::span<const std::uint8_t> field, std::span<std::uint8_t> out) {
  assert(out.size() == 8);
  const std::string_view text(reinterpret_cast<const char*>(field.data()), field.size());
  const LegacyDouble value = convert_number_text(text);
  // The float key of the value's eight bytes, built as one big-endian word:
  // 0x80 | e >> 1, then e's low bit over the 55 stored mantissa bits; a zero
  // value is 0x81 and zeros, a negative one is complemented.
  std::uint64_t key = std::uint64_t{0x81} << 56;
  if (!value.is_zero()) {
    const std::uint64_t exponent = value.exponent();
    key = ((0x80u | exponent >> 1) << 56) | ((exponent & 1u) << 55) |
          (value.mantissa() & ((std::uint64_t{1} << 55) - 1));
    if (value.negative()) key = ~key;
  }
  if constexpr (std::endian::native == std::endian::little) key = __builtin_bswap64(key);
  std::memcpy(out.data(), &key, sizeof key);
}

BinaryKeyEncoder::BinaryKeyEncoder(KeyType type, std::size_t size, ByteOrder order, bool descending)
    : size_(static_cast<std::uint8_t>(size)), big_endian_field_(order == ByteOrder::big_endian) {
  assert(is_sized_binary(type));
  assert(size == 1 || size == 2 || size == 4 || size == 8);
  const std::uint64_t all_bits =
      size == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * size)) - 1;
  const std::uint64_t sign_bit = std::uint64_t{1} << (8 * size - 1);
  if (type != KeyType::unsigned_binary) flipped_ = sign_bit;
  if (type == KeyType::ieee_float) flipped_when_negative_ = all_bits & ~sign_bit;
  if (descending) flipped_ ^= all_bits;
}

void encode_binary_key(std::span<const std::uint8_t> field, KeyType type, ByteOrder order,
                       std::span<std::uint8_t> out) {
  assert(out.size() == field.size());
  BinaryKeyEncoder(type, field.size(), order, false).encode(field.data(), out.data());
}

}  // namespace vuvudava
