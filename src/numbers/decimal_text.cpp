// The exact decimal digits of a binary value of any size, rounded once to 17
// significant digits with ties to even, and their plain or exponent notation.

#include "numbers/decimal_text.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace vuvudava {

namespace {

// Significant magnitude bytes taken exactly.
constexpr std::size_t max_exact_bytes = 64;

// An unsigned integer of any size, 32 bits a limb, least significant first.
class BigNumber {
 public:
  // Holds because the top limb is kept nonzero: multiply_add appends only a nonzero carry, and
  // divide strips zero limbs from the top.
  bool is_zero() const { return limbs_.empty(); }

  // Product plus carry is at most (2^32 - 1)^2 + 2^32 - 1, which fits in 64 bits, and the carry
  // stays below 2^32, so one new limb is enough. On an empty number the result is just the addend.
  void multiply_add(std::uint32_t factor, std::uint32_t addend) {
    std::uint64_t carry = addend;
    for (std::uint32_t& limb : limbs_) {
      const std::uint64_t product = std::uint64_t{limb} * factor + carry;
      limb = static_cast<std::uint32_t>(product);
      carry = product >> 32;
    }
    if (carry != 0) limbs_.push_back(static_cast<std::uint32_t>(carry));
  }

  // Multiplies by base^exponent; largest_power must equal base^power_exponent and fit a limb. For
  // 5^30 that is two multiplications by 5^13 and one by 5^4 = 625, instead of thirty.
  void multiply_by_power(std::uint32_t base, std::uint32_t largest_power, int power_exponent,
                         int exponent) {
    for (; exponent >= power_exponent; exponent -= power_exponent) multiply_add(largest_power, 0);
    std::uint32_t rest = 1;
    for (; exponent > 0; --exponent) rest *= base;
    multiply_add(rest, 0);
  }

  // Divides by divisor and returns the remainder.
  std::uint32_t divide(std::uint32_t divisor) {
    // Long division from the top limb down. The remainder stays below divisor, so each partial
    // quotient fits in 32 bits.
    std::uint64_t remainder = 0;
    for (auto limb = limbs_.rbegin(); limb != limbs_.rend(); ++limb) {
      const std::uint64_t current = (remainder << 32) | *limb;
      *limb = static_cast<std::uint32_t>(current / divisor);
      remainder = current % divisor;
    }
    while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
    return static_cast<std::uint32_t>(remainder);
  }

  // Uses the number up: it is zero afterwards.
  std::string decimal_digits() {
    std::vector<std::uint32_t> groups;  // nine digits each, least significant first
    while (!is_zero()) groups.push_back(divide(1'000'000'000));
    std::string digits = groups.empty() ? "0" : std::to_string(groups.back());
    for (auto group = groups.rbegin() + 1; group < groups.rend(); ++group) {
      const std::string text = std::to_string(*group);
      // Groups below the top one need their leading zeros back: 1,000,000,005 splits into 1 and 5
      // and must read "1000000005".
      digits.append(9 - text.size(), '0').append(text);
    }
    return digits;
  }

 private:
  std::vector<std::uint32_t> limbs_;
};

// Rounds digits (no leading zero) to max_significant_digits, ties to even;
// returns by how many places the value was shifted right.
int round_digits(std::string& digits) {
  const auto keep = static_cast<std::size_t>(max_significant_digits);
  if (digits.size() <= keep) return 0;
  const char first_dropped = digits[keep];
  // Anything nonzero after the first dropped digit puts the value above the tie.
  const bool rest_nonzero = digits.find_first_not_of('0', keep + 1) != std::string::npos;
  const bool last_kept_odd = ((digits[keep - 1] - '0') & 1) != 0;
  const int shift = static_cast<int>(digits.size() - keep);
  digits.resize(keep);
  // A lone 5 after an even digit stays down: 123456789012345685 keeps 12345678901234568.
  const bool up = first_dropped > '5' || (first_dropped == '5' && (rest_nonzero || last_kept_odd));
  if (up) {
    std::size_t i = keep;
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    // All digits were nines: the carry becomes a leading 1, one zero is dropped to keep the
    // length, and the shift grows by one to make up for it.
    if (i == 0) {
      digits.insert(digits.begin(), '1');
      digits.pop_back();
      return shift + 1;
    }
    ++digits[i - 1];
  }
  return shift;
}

}  // namespace

// The value is magnitude, most significant byte first, times 2^binary_exponent. Zero gives "0"
// even when negative is set.
std::string binary_value_text(bool negative, std::span<const std::uint8_t> magnitude,
                              int binary_exponent) {
  const auto first =
      std::find_if(magnitude.begin(), magnitude.end(), [](std::uint8_t byte) { return byte != 0; });
  if (first == magnitude.end()) return "0";
  std::span<const std::uint8_t> significant(first, magnitude.end());

  BigNumber number;
  const std::size_t exact = std::min(significant.size(), max_exact_bytes);
  // Base-256 digits: the bytes 1, 2 give 1 * 256 + 2 = 258.
  for (std::size_t i = 0; i < exact; ++i) number.multiply_add(256, significant[i]);
  // Each byte left out is worth a factor of 256, so 66 significant bytes raise the exponent by 16.
  binary_exponent += static_cast<int>(8 * (significant.size() - exact));
  const std::span<const std::uint8_t> dropped = significant.subspan(exact);
  if (std::any_of(dropped.begin(), dropped.end(), [](std::uint8_t byte) { return byte != 0; })) {
    // A trace below the bytes taken: the value lies strictly above them.
    number.multiply_add(2, 1);
    --binary_exponent;
  }

  // value = number * 10^decimal_exponent
  int decimal_exponent = 0;
  if (binary_exponent >= 0) {
    number.multiply_by_power(2, 1u << 31, 31, binary_exponent);
  } else {
    // 2^-n = 5^n * 10^-n
    number.multiply_by_power(5, 1'220'703'125u, 13, -binary_exponent);
    // For 3 * 2^-2 the number becomes 3 * 25 = 75 with exponent -2, which is exactly 0.75.
    decimal_exponent = binary_exponent;
  }
  std::string digits = number.decimal_digits();
  decimal_exponent += round_digits(digits);
  return decimal_notation(negative, std::move(digits), decimal_exponent);
}

std::string decimal_notation(bool negative, std::string digits, int decimal_exponent) {
  const std::size_t last = digits.find_last_not_of('0');
  if (last == std::string::npos) return "0";
  // Trailing zeros move into the exponent: "7500" with -4 becomes "75" with -2.
  decimal_exponent += static_cast<int>(digits.size() - 1 - last);
  digits.resize(last + 1);

  std::string text = negative ? "-" : "";
  // The value is d.ddd * 10^scientific.
  const int scientific = static_cast<int>(digits.size()) - 1 + decimal_exponent;
  // Plain notation covers 0.000001 up to values below 10^15; 10^15 itself is written "1e+15".
  if (scientific < -6 || scientific >= 15) {
    text += digits[0];
    if (digits.size() > 1) text.append(".").append(digits, 1);
    text += scientific < 0 ? "e-" : "e+";
    text += std::to_string(scientific < 0 ? -scientific : scientific);
  } else if (decimal_exponent >= 0) {
    text.append(digits).append(static_cast<std::size_t>(decimal_exponent), '0');
  } else {
    // Digits before the point: "12345" with -2 has 3 and gives "123.45". "75" with -4 has -2, so
    // two zeros follow the point, giving "0.0075".
    const int integer_digits = static_cast<int>(digits.size()) + decimal_exponent;
    if (integer_digits > 0) {
      const auto split = static_cast<std::size_t>(integer_digits);
      text.append(digits, 0, split).append(".").append(digits, split);
    } else {
      text.append("0.").append(static_cast<std::size_t>(-integer_digits), '0').append(digits);
    }
  }
  return text;
}

}  // namespace vuvudava
