// LegacyDouble, the 8-byte binary number layout with a 56-bit mantissa, and
// the conversion of number text to it, correctly rounded; also the rounding
// to a 16-bit integer that the control file's numbers take.

#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace vuvudava {

// A number in the 8-byte legacy binary layout: a 56-bit mantissa 0.1m1m2...
// (leading 1 implied), a sign, and an exponent byte e (value 0 when e = 0,
// otherwise +-0.1m * 2^(e - 128)). Bytes in file order: 1..6 the low mantissa
// bytes, least significant first; 7 the sign in bit 7 and the top seven stored
// mantissa bits; 8 the exponent.
class LegacyDouble {
 public:
  LegacyDouble() = default;  // zero
  // mantissa holds the 56 bits with the leading 1 in bit 55 (ignored when
  // exponent is 0).
  LegacyDouble(bool negative, std::uint64_t mantissa, std::uint8_t exponent);
  static LegacyDouble from_bytes(const std::array<std::uint8_t, 8>& bytes);

  std::array<std::uint8_t, 8> bytes() const;
  bool is_zero() const { return exponent_ == 0; }
  bool negative() const { return negative_; }
  std::uint64_t mantissa() const { return mantissa_; }
  std::uint8_t exponent() const { return exponent_; }
  // The nearest host double, for display and tests.
  double to_double() const;

  friend bool operator==(const LegacyDouble&, const LegacyDouble&) = default;

 private:
  bool negative_ = false;
  std::uint64_t mantissa_ = 0;
  std::uint8_t exponent_ = 0;
};

// Converts number text to the nearest value of the 56-bit layout (correctly
// rounded). Blanks, TAB and LF are skipped anywhere; "&H", "&O" and "&" give
// 16-bit hexadecimal and octal values; the first character that cannot continue
// the number ends it; no digits give 0. Throws Failure overflow.
LegacyDouble convert_number_text(std::string_view text);

// How convert_number_text divides text: whether it found digits, and the part
// from the first character that could not continue the number on, which the
// conversion ignores (empty when every character but blanks, TAB and LF took
// part). Throws Failure overflow where convert_number_text does.
struct NumberTextExtent {
  bool has_digits = false;
  std::string_view ignored;
};
NumberTextExtent number_text_extent(std::string_view text);

// Rounds to the nearest integer, halves away from zero. Throws Failure overflow
// outside -32768..32767.
std::int16_t round_to_int16(const LegacyDouble& value);

}  // namespace vuvudava
