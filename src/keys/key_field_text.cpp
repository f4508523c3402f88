/*
 * Renders the raw bytes of a key field as readable text. A caller looks up the row for a key type
 * with field_decoder and calls the function held in it. Both float forms are reduced to a sign, a
 * mantissa with its leading 1 and a power of two, which binary_value_text turns into decimal. The
 * functions share no state beyond the constant table.
 */
#include "keys/key_field_text.h"

#include <array>
#include <cassert>
#include <vector>

#include "fileio/decimal_text.h"
#include "fileio/failure.h"
#include "fileio/number_text.h"

namespace vuvudava {

namespace {

std::string integer_text(std::span<const std::uint8_t> field) {
  if (field.size() < 2) {
    throw Failure(FailureKind::illegal_function_call, "integer key field shorter than 2 bytes");
  }
  // The cast to 16 bits brings the sign back: FE FF is joined to 0xFFFE and reads as -2.
  const auto value = static_cast<std::int16_t>(field[0] | (field[1] << 8));
  return std::to_string(value);
}

// Low mantissa bytes first, then the sign and the top mantissa bits, then the
// exponent e: +-0.1m * 2^(e - 128), zero when e is 0.
std::string binary_float_text(std::span<const std::uint8_t> field) {
  const std::size_t n = field.size();
  if (n == 0) throw Failure(FailureKind::illegal_function_call, "empty float key field");
  const int exponent = field[n - 1];
  // Comes before the one-byte check, so a single 0 byte is a valid zero, as it is in
  // encode_float_key.
  if (exponent == 0) return "0";
  if (n == 1) {
    throw Failure(FailureKind::illegal_function_call, "float key field of one nonzero byte");
  }
  // The mantissa with its implied leading 1, most significant byte first.
  std::vector<std::uint8_t> mantissa(field.rbegin() + 1, field.rend());
  // The sign occupies the bit of the implied leading 1, so it must be read before that bit is set.
  const bool negative = (mantissa[0] & 0x80u) != 0;
  mantissa[0] |= 0x80u;
  // The mantissa is passed as a whole number, so its 8 * (n - 1) bits are taken off the exponent.
  // For 00 00 00 81 it is 2^23 and the exponent is 129 - 128 - 24 = -23, which gives 1.
  return binary_value_text(negative, mantissa, exponent - 128 - 8 * static_cast<int>(n - 1));
}

std::string number_text_text(std::span<const std::uint8_t> field) {
  const LegacyDouble value = convert_number_text(
      std::string_view(reinterpret_cast<const char*>(field.data()), field.size()));
  if (value.is_zero()) return "0";
  std::array<std::uint8_t, 7> mantissa{};  // 56 bits, the leading 1 included
  for (std::size_t i = 0; i < mantissa.size(); ++i) {
    // Most significant byte first: the shift runs from 48 down to 0.
    mantissa[i] = static_cast<std::uint8_t>(value.mantissa() >> (8 * (mantissa.size() - 1 - i)));
  }
  return binary_value_text(value.negative(), mantissa, value.exponent() - 128 - 56);
}

std::string characters_text(std::span<const std::uint8_t> field) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(field.size());
  for (const std::uint8_t byte : field) {
    // Escaping the backslash too, as \x5C, keeps a literal one from being mistaken for the start
    // of an escape.
    if (byte >= 0x20 && byte <= 0x7E && byte != '\\') {
      text += static_cast<char>(byte);
    } else {
      text += "\\x";
      text += hex[byte >> 4];
      text += hex[byte & 0x0F];
    }
  }
  return text;
}

// One row per key type, in the order of the type numbers.
constexpr std::array<FieldDecoder, 4> decoders = {{
    {KeyType::integer, "I", FieldAlignment::right, integer_text},
    {KeyType::binary_float, "O", FieldAlignment::right, binary_float_text},
    {KeyType::number_text, "N", FieldAlignment::right, number_text_text},
    {KeyType::characters, "C", FieldAlignment::left, characters_text},
}};

}  // namespace

// The reference is to a row of the constant table, so it stays valid while the program runs.
const FieldDecoder& field_decoder(KeyType type) {
  for (const FieldDecoder& decoder : decoders) {
    if (decoder.type == type) return decoder;
  }
  assert(false && "every key type has a decoder");
  return decoders.back();
}

}  // namespace vuvudava
