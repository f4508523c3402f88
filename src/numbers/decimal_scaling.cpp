// Decimal scaling in 256-bit arithmetic of 32-bit limbs, with shortcuts for
// the common cases: a product exact in 64 bits, and one division by a power
// of ten through a precomputed reciprocal.

#include "numbers/decimal_scaling.h"

#include <array>
#include <bit>
#include <cstddef>

namespace vuvudava {
namespace {

// Twice a limb pair: enough for one division of 64 digit bits by a power of ten.
__extension__ typedef unsigned __int128 Wide;

// 256 bits, least significant limb first: room for 2^64 * 10^38 (< 2^191) and
// for the 2^256 numerator that 10^55 (< 2^183) divides.
constexpr int kLimbs = 8;
using Limbs = std::array<std::uint32_t, kLimbs>;

constexpr std::array<std::uint64_t, 20> kPowersOfTen = {
    1ULL,
    10ULL,
    100ULL,
    1'000ULL,
    10'000ULL,
    100'000ULL,
    1'000'000ULL,
    10'000'000ULL,
    100'000'000ULL,
    1'000'000'000ULL,
    10'000'000'000ULL,
    100'000'000'000ULL,
    1'000'000'000'000ULL,
    10'000'000'000'000ULL,
    100'000'000'000'000ULL,
    1'000'000'000'000'000ULL,
    10'000'000'000'000'000ULL,
    100'000'000'000'000'000ULL,
    1'000'000'000'000'000'000ULL,
    10'000'000'000'000'000'000ULL,
};

// The largest power of ten that fits a limb.
constexpr int kLimbDecimals = 9;
constexpr auto kLimbPowerOfTen = static_cast<std::uint32_t>(kPowersOfTen[kLimbDecimals]);

// x *= factor; the product must fit in the limbs.
void multiply_small(Limbs& x, std::uint32_t factor) {
  std::uint64_t carry = 0;
  for (auto& limb : x) {
    const std::uint64_t product = std::uint64_t{limb} * factor + carry;
    limb = static_cast<std::uint32_t>(product);
    carry = product >> 32;
  }
}

// x /= divisor, truncating; returns whether the remainder was nonzero.
bool divide_small(Limbs& x, std::uint32_t divisor) {
  std::uint64_t remainder = 0;
  for (int i = kLimbs - 1; i >= 0; --i) {
    const std::uint64_t current = (remainder << 32) | x[i];
    x[i] = static_cast<std::uint32_t>(current / divisor);
    remainder = current % divisor;
  }
  return remainder != 0;
}

// The 64 most significant bits of the nonzero x * 2^exponent2, normalised, with
// every bit below them folded into sticky.
ScaledBinary take_top_bits(const Limbs& x, int exponent2, bool sticky) {
  int high = kLimbs - 1;
  while (x[high] == 0) --high;
  const int bit_length = high * 32 + 32 - std::countl_zero(x[high]);
  if (bit_length <= 64) {
    const std::uint64_t value = x[0] | (std::uint64_t{x[1]} << 32);
    const int shift = 64 - bit_length;
    return {value << shift, exponent2 - shift, sticky};
  }
  const int cut = bit_length - 64;
  const int limb = cut / 32;
  const int offset = cut % 32;
  std::uint64_t top = (x[limb] | (std::uint64_t{x[limb + 1]} << 32)) >> offset;
  if (offset != 0) top |= std::uint64_t{x[limb + 2]} << (64 - offset);
  bool below = (x[limb] & ((std::uint32_t{1} << offset) - 1)) != 0;
  for (int i = 0; i < limb && !below; ++i) below = x[i] != 0;
  return {top, exponent2 + cut, sticky || below};
}

// A power of ten shifted up until bit 63 is set, with its reciprocal
// floor((2^128 - 1) / normal) - 2^64: dividing by it then takes two
// multiplications and at most two corrections instead of a long division.
struct NormalisedDivisor {
  std::uint64_t normal = 0;
  int shift = 0;
  std::uint64_t inverse = 0;
};

constexpr NormalisedDivisor normalise(std::uint64_t divisor) {
  const int shift = std::countl_zero(divisor);
  const std::uint64_t normal = divisor << shift;
  // The quotient lies in [2^64, 2^65); dropping its top bit subtracts 2^64.
  return {normal, shift, static_cast<std::uint64_t>(~Wide{0} / normal)};
}

constexpr std::array<NormalisedDivisor, kPowersOfTen.size()> kTenDivisors = [] {
  std::array<NormalisedDivisor, kPowersOfTen.size()> divisors{};
  for (std::size_t i = 1; i < kPowersOfTen.size(); ++i) divisors[i] = normalise(kPowersOfTen[i]);
  return divisors;
}();

struct QuotientRemainder {
  std::uint64_t quotient;
  std::uint64_t remainder;
};

// (high * 2^64 + low) / divisor.normal for high < divisor.normal, exact:
// division of two limbs by one with a precomputed reciprocal.
QuotientRemainder divide_by_normal(std::uint64_t high, std::uint64_t low,
                                   const NormalisedDivisor& divisor) {
  const std::uint64_t d = divisor.normal;
  const Wide estimate = Wide{divisor.inverse} * high + ((Wide{high} << 64) | low);
  auto quotient = static_cast<std::uint64_t>(estimate >> 64) + 1;
  const auto fraction = static_cast<std::uint64_t>(estimate);
  std::uint64_t remainder = low - quotient * d;
  if (remainder > fraction) {
    --quotient;
    remainder += d;
  }
  if (remainder >= d) {
    ++quotient;
    remainder -= d;
  }
  return {quotient, remainder};
}

// digits / 10^decimals for decimals 1..19: the quotient digits * 2^e / 10^decimals
// for the one e that puts it in [2^63, 2^64), sticky when it is not whole.
// With both digits and divisor shifted up to bit 63 the numerator is the
// digits times 2^64, or times 2^63 when they are not below the divisor.
ScaledBinary divide_by_power_of_ten(std::uint64_t digits, int decimals) {
  const NormalisedDivisor& divisor = kTenDivisors[static_cast<std::size_t>(decimals)];
  const int shift = std::countl_zero(digits);
  const std::uint64_t normal = digits << shift;
  const bool halve = normal >= divisor.normal;
  const std::uint64_t high = halve ? normal >> 1 : normal;
  const std::uint64_t low = halve ? normal << 63 : 0;
  const QuotientRemainder result = divide_by_normal(high, low, divisor);
  const int e = 64 + shift - divisor.shift - (halve ? 1 : 0);
  return {result.quotient, -e, result.remainder != 0};
}

}  // namespace

ScaledBinary scale_decimal_by_limbs(std::uint64_t digits, int exponent10) {
  if (exponent10 >= 0) {
    Limbs x{};
    x[0] = static_cast<std::uint32_t>(digits);
    x[1] = static_cast<std::uint32_t>(digits >> 32);
    int remaining = exponent10;
    for (; remaining >= kLimbDecimals; remaining -= kLimbDecimals) {
      multiply_small(x, kLimbPowerOfTen);
    }
    if (remaining > 0) multiply_small(x, static_cast<std::uint32_t>(kPowersOfTen[remaining]));
    return take_top_bits(x, 0, false);
  }
  // Put the digits at the top of the 256 bits, so that even after dividing by
  // 10^55 more than 64 quotient bits remain; the remainders become sticky.
  const int shift = std::countl_zero(digits);
  const std::uint64_t normal = digits << shift;
  Limbs x{};
  x[kLimbs - 2] = static_cast<std::uint32_t>(normal);
  x[kLimbs - 1] = static_cast<std::uint32_t>(normal >> 32);
  const int exponent2 = -(32 * (kLimbs - 2) + shift);
  bool sticky = false;
  int remaining = -exponent10;
  for (; remaining >= kLimbDecimals; remaining -= kLimbDecimals) {
    sticky = divide_small(x, kLimbPowerOfTen) || sticky;
  }
  if (remaining > 0) {
    sticky = divide_small(x, static_cast<std::uint32_t>(kPowersOfTen[remaining])) || sticky;
  }
  return take_top_bits(x, exponent2, sticky);
}

ScaledBinary scale_decimal(std::uint64_t digits, int exponent10) {
  if (exponent10 >= 0) {
    if (exponent10 < static_cast<int>(kPowersOfTen.size()) &&
        digits <= UINT64_MAX / kPowersOfTen[exponent10]) {
      // Exact in 64 bits: the common case of integer text.
      const std::uint64_t value = digits * kPowersOfTen[exponent10];
      const int shift = std::countl_zero(value);
      return {value << shift, -shift, false};
    }
    return scale_decimal_by_limbs(digits, exponent10);
  }
  // One two-limb division: the common case of text with a few decimals.
  if (-exponent10 < static_cast<int>(kPowersOfTen.size())) {
    return divide_by_power_of_ten(digits, -exponent10);
  }
  return scale_decimal_by_limbs(digits, exponent10);
}

}  // namespace vuvudava
