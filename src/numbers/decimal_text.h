// Binary values written as decimal text (at most 17 significant digits, in
// plain or exponent notation), for showing number keys to a person.

#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vuvudava {

// The most significant digits a decimal text of a binary value shows.
inline constexpr int max_significant_digits = 17;

// The value +-magnitude * 2^binary_exponent as decimal text: rounded from the
// exact value to at most 17 significant digits (ties to even), with no
// trailing zeros; in plain notation ("12.5", "0.000001") from 1e-6 up to below
// 1e15, otherwise as a digit, the other digits after a point and a decimal
// exponent ("1.5e+20", "1e-7"). Zero is "0", whatever its sign. magnitude is
// an unsigned integer, most significant byte first; of bytes beyond the 64th
// significant one only counts whether they are all zero.
std::string binary_value_text(bool negative, std::span<const std::uint8_t> magnitude,
                              int binary_exponent);

// The value +-digits * 10^decimal_exponent in the notation above, trailing
// zeros dropped; digits are the decimal digits to be shown, the first of them
// not 0 (or all of them 0, for zero).
std::string decimal_notation(bool negative, std::string digits, int decimal_exponent);

}  // namespace vuvudava
