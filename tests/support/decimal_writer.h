#pragma once

// PD and ZD fields written from 128-bit integers, for tests that check the
// program's order against the numbers themselves.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace vuvudava::testing {

// 31 digits need more than 64 bits.
__extension__ typedef __int128 Int128;

inline Int128 power_of_ten(int digits) {
  Int128 power = 1;
  for (int i = 0; i < digits; ++i) power *= 10;
  return power;
}

inline std::string decimal_of(Int128 value) {
  if (value == 0) return "0";
  const bool negative = value < 0;
  std::string digits;
  for (Int128 rest = negative ? -value : value; rest != 0; rest /= 10) {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(rest % 10)));
  }
  return negative ? "-" + digits : digits;
}

// The digits of |value| in exactly count places.
inline std::vector<int> digits_of(Int128 value, std::size_t count) {
  std::vector<int> digits(count);
  Int128 rest = value < 0 ? -value : value;
  for (std::size_t i = count; i-- > 0; rest /= 10) digits[i] = static_cast<int>(rest % 10);
  if (rest != 0) throw std::logic_error(decimal_of(value) + " has more digits than the field");
  return digits;
}

// value as a PD field of length bytes, with the given sign nibble.
inline std::vector<std::uint8_t> packed(Int128 value, std::size_t length, int sign_nibble) {
  std::vector<int> nibbles = digits_of(value, 2 * length - 1);
  nibbles.push_back(sign_nibble);
  std::vector<std::uint8_t> field;
  for (std::size_t i = 0; i < nibbles.size(); i += 2) {
    field.push_back(static_cast<std::uint8_t>(nibbles[i] << 4 | nibbles[i + 1]));
  }
  return field;
}

// With the usual signs: C positive, D negative.
inline std::vector<std::uint8_t> packed(Int128 value, std::size_t length) {
  return packed(value, length, value < 0 ? 0xD : 0xC);
}

// The forms of a ZD field's last byte.
enum class ZonedForm { ebcdic, ascii, overpunch };

// The last byte of a ZD field for a digit and a sign; variant picks among the
// EBCDIC zones (C, F, A, E positive; D, B negative).
inline std::uint8_t zoned_last_byte(int digit, bool negative, ZonedForm form,
                                    unsigned variant = 0) {
  switch (form) {
    case ZonedForm::ebcdic: {
      static constexpr std::uint8_t positive_zones[] = {0xC, 0xF, 0xA, 0xE};
      static constexpr std::uint8_t negative_zones[] = {0xD, 0xB};
      const std::uint8_t zone =
          negative ? negative_zones[variant % 2] : positive_zones[variant % 4];
      return static_cast<std::uint8_t>(zone << 4 | digit);
    }
    case ZonedForm::ascii:
      return static_cast<std::uint8_t>((negative ? 'p' : '0') + digit);
    case ZonedForm::overpunch:
      if (digit == 0) return negative ? '}' : '{';
      return static_cast<std::uint8_t>((negative ? 'J' : 'A') + digit - 1);
  }
  return 0;
}

// value as a ZD field of length bytes: leading digits with a zone the variant
// picks (EBCDIC F, ASCII 3, 7, 0 or C, or a blank for a leading zero), then
// the last byte in the form given.
inline std::vector<std::uint8_t> zoned(Int128 value, std::size_t length, ZonedForm form,
                                       unsigned variant = 0) {
  const std::vector<int> digits = digits_of(value, length);
  std::vector<std::uint8_t> field;
  bool leading_zero = true;
  for (std::size_t i = 0; i + 1 < length; ++i) {
    leading_zero = leading_zero && digits[i] == 0;
    static constexpr std::uint8_t zones[] = {0xF0, 0x30, 0x70, 0x00, 0xC0};
    const unsigned pick = (variant + static_cast<unsigned>(i)) % 6;
    if (pick == 5 && leading_zero) {
      field.push_back(variant % 2 == 0 ? 0x40 : 0x20);  // an EBCDIC or ASCII blank
    } else {
      field.push_back(static_cast<std::uint8_t>(zones[pick % 5] | digits[i]));
    }
  }
  field.push_back(zoned_last_byte(digits.back(), value < 0, form, variant));
  return field;
}

}  // namespace vuvudava::testing
