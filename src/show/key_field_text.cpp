// The decoders of the key types: integers exactly, O fields and N text in at
// most 17 significant digits, IEEE floats in the fewest digits that read back,
// characters with unprintable bytes and the backslash escaped as \xNN, PD and
// ZD as exact signed integers.

#include "show/key_field_text.h"

#include <array>
#include <bit>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "base/failure.h"
#include "keys/decimal_fields.h"
#include "numbers/decimal_text.h"
#include "numbers/number_text.h"

namespace vuvudava {

namespace {

std::string integer_text(const KeyField&, std::span<const std::uint8_t> field) {
  if (field.size() < 2) {
    throw Failure(FailureKind::illegal_function_call, "integer key field shorter than 2 bytes");
  }
  const auto value = static_cast<std::int16_t>(field[0] | (field[1] << 8));
  return std::to_string(value);
}

// Low mantissa bytes first, then the sign and the top mantissa bits, then the
// exponent e: +-0.1m * 2^(e - 128), zero when e is 0.
std::string binary_float_text(const KeyField&, std::span<const std::uint8_t> field) {
  const std::size_t n = field.size();
  if (n == 0) throw Failure(FailureKind::illegal_function_call, "empty float key field");
  const int exponent = field[n - 1];
  if (exponent == 0) return "0";
  if (n == 1) {
    throw Failure(FailureKind::illegal_function_call, "float key field of one nonzero byte");
  }
  // The mantissa with its implied leading 1, most significant byte first.
  std::vector<std::uint8_t> mantissa(field.rbegin() + 1, field.rend());
  const bool negative = (mantissa[0] & 0x80u) != 0;
  mantissa[0] |= 0x80u;
  return binary_value_text(negative, mantissa, exponent - 128 - 8 * static_cast<int>(n - 1));
}

std::string number_text_text(const KeyField&, std::span<const std::uint8_t> field) {
  const LegacyDouble value = convert_number_text(
      std::string_view(reinterpret_cast<const char*>(field.data()), field.size()));
  if (value.is_zero()) return "0";
  std::array<std::uint8_t, 7> mantissa{};  // 56 bits, the leading 1 included
  for (std::size_t i = 0; i < mantissa.size(); ++i) {
    mantissa[i] = static_cast<std::uint8_t>(value.mantissa() >> (8 * (mantissa.size() - 1 - i)));
  }
  return binary_value_text(value.negative(), mantissa, value.exponent() - 128 - 56);
}

constexpr char hex_digits[] = "0123456789ABCDEF";

std::string characters_text(const KeyField&, std::span<const std::uint8_t> field) {
  std::string text;
  text.reserve(field.size());
  for (const std::uint8_t byte : field) {
    if (byte >= 0x20 && byte <= 0x7E && byte != '\\') {
      text += static_cast<char>(byte);
    } else {
      append_byte_escape(text, byte);
    }
  }
  return text;
}

// The value of a PD or ZD field as a signed integer, every digit exact (31 of
// them do not fit in 64 bits: the digits are kept as text); an invalid field
// as its bytes in hex after "invalid".
std::string decimal_text(const KeyField& key, std::span<const std::uint8_t> field) {
  const std::optional<DecimalValue> value = read_decimal_field(key.type, field);
  if (!value) {
    std::string text = "invalid X'";
    for (const std::uint8_t byte : field) {
      text += hex_digits[byte >> 4];
      text += hex_digits[byte & 0x0F];
    }
    return text + "'";
  }
  const std::size_t first = value->digits.find_first_not_of('0');
  if (first == std::string::npos) return "0";
  std::string text(value->negative ? 1 : 0, '-');
  text.append(value->digits, first);
  return text;
}

// A binary field's bits, its bytes read in its byte order.
std::uint64_t binary_bits(const KeyField& key, std::span<const std::uint8_t> field) {
  assert(field.size() >= 1 && field.size() <= 8);
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < field.size(); ++i) {
    const std::size_t byte = key.byte_order == ByteOrder::big_endian ? i : field.size() - 1 - i;
    bits = bits << 8 | field[byte];
  }
  return bits;
}

std::string signed_binary_text(const KeyField& key, std::span<const std::uint8_t> field) {
  const unsigned unused_bits = 64 - 8 * static_cast<unsigned>(field.size());
  // The top bit of the field spread over the bits above it.
  const auto value =
      static_cast<std::int64_t>(binary_bits(key, field) << unused_bits) >> unused_bits;
  return std::to_string(value);
}

std::string unsigned_binary_text(const KeyField& key, std::span<const std::uint8_t> field) {
  return std::to_string(binary_bits(key, field));
}

std::string ieee_float_text(const KeyField& key, std::span<const std::uint8_t> field) {
  const std::uint64_t bits = binary_bits(key, field);
  const double value =
      field.size() == 4
          ? static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(bits)))
          : std::bit_cast<double>(bits);
  const bool negative = std::signbit(value);
  if (std::isnan(value)) return negative ? "-nan" : "nan";
  if (std::isinf(value)) return negative ? "-inf" : "inf";
  if (value == 0) return negative ? "-0" : "0";
  // The fewest digits that read back as the field's value, in its own
  // precision: d.ddde+x.
  std::array<char, 64> buffer{};
  const std::to_chars_result written =
      field.size() == 4
          ? std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                          std::fabs(static_cast<float>(value)), std::chars_format::scientific)
          : std::to_chars(buffer.data(), buffer.data() + buffer.size(), std::fabs(value),
                          std::chars_format::scientific);
  const std::string_view shortest(buffer.data(),
                                  static_cast<std::size_t>(written.ptr - buffer.data()));
  const std::size_t e = shortest.find('e');
  std::string digits(shortest.substr(0, 1));
  if (e > 1) digits.append(shortest.substr(2, e - 2));
  int exponent = 0;
  std::from_chars(shortest.data() + e + (shortest[e + 1] == '+' ? 2 : 1),
                  shortest.data() + shortest.size(), exponent);
  // d.ddd * 10^exponent is ddd * 10^(exponent - the digits after the point).
  const int decimal_exponent = exponent - static_cast<int>(digits.size()) + 1;
  return decimal_notation(negative, std::move(digits), decimal_exponent);
}

// One row per key type.
constexpr std::array<FieldDecoder, 9> decoders = {{
    {KeyType::integer, FieldAlignment::right, integer_text},
    {KeyType::binary_float, FieldAlignment::right, binary_float_text},
    {KeyType::number_text, FieldAlignment::right, number_text_text},
    {KeyType::characters, FieldAlignment::left, characters_text},
    {KeyType::signed_binary, FieldAlignment::right, signed_binary_text},
    {KeyType::unsigned_binary, FieldAlignment::right, unsigned_binary_text},
    {KeyType::ieee_float, FieldAlignment::right, ieee_float_text},
    {KeyType::packed_decimal, FieldAlignment::right, decimal_text},
    {KeyType::zoned_decimal, FieldAlignment::right, decimal_text},
}};

}  // namespace

void append_byte_escape(std::string& text, std::uint8_t byte) {
  text += "\\x";
  text += hex_digits[byte >> 4];
  text += hex_digits[byte & 0x0F];
}

const FieldDecoder& field_decoder(KeyType type) {
  for (const FieldDecoder& decoder : decoders) {
    if (decoder.type == type) return decoder;
  }
  assert(false && "every key type has a decoder");
  return decoders.back();
}

}  // namespace vuvudava
