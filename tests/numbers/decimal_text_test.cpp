/*
 * Checks binary_value_text, which writes a sign, a magnitude in big-endian bytes and a power of
 * two as decimal text of up to 17 significant digits. Literal cases pin rounding, ties and the
 * switch between plain and exponent notation. Random doubles are then taken apart by
 * text_of_double and compared with library_text, which rearranges the C library's own rounding
 * into the same notation.
 */
#include "numbers/decimal_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace vuvudava {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The bytes of an unsigned integer, most significant first.
Bytes bytes_of(std::uint64_t value) {
  Bytes bytes;
  // Always yields eight bytes, so small values carry leading zero bytes that the conversion has to
  // ignore.
  for (int shift = 56; shift >= 0; shift -= 8)
    bytes.push_back(static_cast<std::uint8_t>(value >> shift));
  return bytes;
}

// A double as its 53-bit integer mantissa and binary exponent.
std::string text_of_double(double value) {
  int exponent = 0;
  // The fraction lies in [0.5, 1), so scaling it by 2^53 gives a whole number and the cast loses
  // nothing. For 1.0 it is 0.5 with exponent 1, passed on as 2^52 times 2^-52.
  const double fraction = std::frexp(std::fabs(value), &exponent);
  const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  return binary_value_text(std::signbit(value), bytes_of(mantissa), exponent - 53);
}

// The same number as the C library rounds it to 17 significant digits, in the
// notation the text must have.
std::string library_text(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.16e", std::fabs(value));
  const std::string printed = buffer;  // d.dddddddddddddddde+XX
  std::string digits = printed.substr(0, 1) + printed.substr(2, 16);
  const int exponent = std::stoi(printed.substr(printed.find('e') + 1));
  // The value must not be zero: with no other digit to find, npos + 1 wraps to 0 and every digit
  // is erased.
  digits.erase(digits.find_last_not_of('0') + 1);
  std::string text = std::signbit(value) ? "-" : "";
  // The exponent is the one after rounding. Plain notation covers -6 to 14, so 1e-6 is written out
  // and 1e15 is not.
  if (exponent < -6 || exponent >= 15) {
    text += digits.substr(0, 1);
    if (digits.size() > 1) text += "." + digits.substr(1);
    // to_string drops the padding the library prints, turning e-07 into e-7.
    return text + (exponent < 0 ? "e-" : "e+") + std::to_string(std::abs(exponent));
  }
  if (exponent < 0)
    return text + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  // For 123.456 the exponent is 2, so three digits go before the point. 1e14 has the single digit
  // 1 and is filled up with 14 zeros.
  const auto integer_digits = static_cast<std::size_t>(exponent + 1);
  if (digits.size() <= integer_digits)
    return text + digits + std::string(integer_digits - digits.size(), '0');
  return text + digits.substr(0, integer_digits) + "." + digits.substr(integer_digits);
}

TEST(DecimalTextTest, ExactValuesRoundedToSeventeenDigits) {
  struct Case {
    const char* what;
    bool negative;
    Bytes magnitude;
    int exponent;
    const char* text;
  };
  // Each value is magnitude times 2^exponent. 2^60 is 1152921504606846976; its 17 digits round up
  // to 11529215046068470, and the trailing zero is dropped.
  const std::vector<Case> cases = {
      {"zero", false, {0, 0, 0}, 5, "0"},
      {"negative zero", true, {}, 0, "0"},
      {"one", false, {1}, 0, "1"},
      {"a half, negative", true, {1}, -1, "-0.5"},
      {"12.5", false, {25}, -1, "12.5"},
      {"single-precision 0.1", false, bytes_of(13421773), -27, "0.10000000149011612"},
      {"a third in 56 bits", false, bytes_of(24019198012642645), -56, "0.33333333333333333"},
      {"2^60 rounds up", false, {1}, 60, "1.152921504606847e+18"},
      {"the largest plain integer", false, bytes_of(999999999999999), 0, "999999999999999"},
      {"1e15 has an exponent", false, bytes_of(1000000000000000), 0, "1e+15"},
      {"2^-19 is plain", false, {1}, -19, "0.0000019073486328125"},
      {"2^-20 has an exponent", false, {1}, -20, "9.5367431640625e-7"},
      {"the largest legacy exponent", false, {1}, 127, "1.7014118346046923e+38"},
      {"the smallest legacy exponent", false, {1}, -128, "2.9387358770557188e-39"},
      {"a tie goes to the even digit", false, bytes_of(100000000000000005), 0, "1e+17"},
      {"a tie from an odd digit goes up", false, bytes_of(100000000000000015), 0,
       "1.0000000000000002e+17"},
      {"rounding up carries into a new digit", false, bytes_of(999999999999999995), 0, "1e+18"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(binary_value_text(c.negative, c.magnitude, c.exponent), c.text) << c.what;
  }
}

TEST(DecimalTextTest, BytesPastTheExactOnesStillBreakATie) {
  // 10^17 + 5 times 256^70: a tie that goes down to 1e+17, unless a byte far
  // below the exact ones makes the value a little larger.
  Bytes tie = bytes_of(100000000000000005);
  // The 70 zero bytes multiply by 2^560, which the exponent of -560 cancels.
  tie.insert(tie.end(), 70, 0);
  EXPECT_EQ(binary_value_text(false, tie, -8 * 70), "1e+17");
  // Adds only 2^-560, yet the value is now above the midpoint and must round up.
  tie.back() = 1;
  EXPECT_EQ(binary_value_text(false, tie, -8 * 70), "1.0000000000000001e+17");
}

TEST(DecimalTextTest, AgreesWithTheLibraryOnRandomDoubles) {
  std::mt19937_64 random(12);
  std::uniform_int_distribution<int> exponents(-130, 127);
  for (int i = 0; i < 20000; ++i) {
    // Keeps 53 random bits, so the scaled value below starts from 0.5 to 1 and is never zero, as
    // library_text requires.
    const double fraction = std::ldexp(static_cast<double>(random() >> 11), -53);
    const double value = std::ldexp(0.5 + fraction / 2, exponents(random)) * (i % 2 ? -1 : 1);
    ASSERT_EQ(text_of_double(value), library_text(value)) << std::hexfloat << value;
  }
  // Short decimals, where plain and exponent notation meet.
  for (const double value : {1e-6, 9.999999e-7, 1e14, 999999999999999.9, 123.456, 0.1, 1e15}) {
    // 999999999999999.9 stays plain as 999999999999999.88 at 17 digits, just short of the switch
    // at 1e15.
    EXPECT_EQ(text_of_double(value), library_text(value)) << value;
  }
}

}  // namespace
}  // namespace vuvudava
