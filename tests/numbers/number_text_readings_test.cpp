#include "numbers/number_text_readings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "numbers/decimal_scaling.h"
#include "numbers/number_text.h"

namespace vuvudava {
namespace {

// What a conversion gave: its value, or nothing when it failed with Overflow.
using Outcome = std::optional<LegacyDouble>;

template <typename Convert>
Outcome outcome_of(Convert convert) {
  try {
    return convert();
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind(), FailureKind::overflow);
    return std::nullopt;
  }
}

std::string describe(const Outcome& outcome) {
  if (!outcome) return "Overflow";
  return std::string(outcome->negative() ? "-" : "+") + std::to_string(outcome->mantissa()) +
         " e=" + std::to_string(outcome->exponent());
}

// Printable form of a text with its blanks, TABs and LFs visible.
std::string shown(std::string_view text) {
  std::string result = "\"";
  for (const char c : text) {
    if (c == '\t') {
      result += "\\t";
    } else if (c == '\n') {
      result += "\\n";
    } else if (c == '\0') {
      result += "\\0";
    } else {
      result += c;
    }
  }
  return result + "\"";
}

std::string random_digits(std::mt19937_64& random, int count) {
  std::string digits;
  for (int i = 0; i < count; ++i) digits += static_cast<char>('0' + random() % 10);
  return digits;
}

// Text shaped like a plain decimal field: blanks, a sign, digits, a point,
// more digits, blanks; digit counts run from none to past the kept 19 and the
// 38 integer digits that overflow, with runs of leading zeros and blanks
// between the digits now and then.
std::string plain_text(std::mt19937_64& random) {
  static constexpr const char* blanks[] = {"", " ", "  ", "\t", " \n ", "     "};
  auto blank = [&] { return std::string(blanks[random() % std::size(blanks)]); };
  auto count = [&] {
    const std::uint64_t kind = random() % 8;
    if (kind < 5) return static_cast<int>(random() % 7);
    if (kind < 7) return static_cast<int>(random() % 22);
    return static_cast<int>(random() % 45);
  };
  std::string text = blank();
  const std::uint64_t sign = random() % 3;
  if (sign == 1) text += '-';
  if (sign == 2) text += '+';
  if (random() % 8 == 0) text += blank();
  if (random() % 6 == 0) text += std::string(random() % 25, '0');
  text += random_digits(random, count());
  if (random() % 10 == 0) text += ' ' + random_digits(random, 3);
  if (random() % 3 != 0) {
    text += '.';
    if (random() % 6 == 0) text += std::string(random() % 25, '0');
    text += random_digits(random, count());
  }
  return text + blank();
}

// Text from an alphabet that mixes what plain text holds with what only the
// cursor reads: exponents, type marks, radix prefixes, a second point, a late
// sign, letters and NUL.
std::string mixed_text(std::mt19937_64& random) {
  using namespace std::string_view_literals;
  static constexpr std::string_view alphabet = "0123456789000999  \t\n..+-+-EeDd%#!&HhOoFx\0"sv;
  const std::size_t length = random() % 16;
  std::string text;
  for (std::size_t i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
  return text;
}

TEST(NumberTextReadingsTest, PlainReadingMatchesTheCursorReading) {
  std::mt19937_64 random(20250101);
  int plain_shaped = 0;
  int mixed_taken = 0;
  int mixed_declined = 0;
  for (int i = 0; i < 1'000'000; ++i) {
    const bool shaped = i % 4 != 0;
    const std::string text = shaped ? plain_text(random) : mixed_text(random);
    const Outcome by_cursor = outcome_of([&] { return convert_number_text_by_cursor(text); });
    const Outcome converted = outcome_of([&] { return convert_number_text(text); });
    ASSERT_EQ(converted, by_cursor)
        << shown(text) << ": " << describe(converted) << " vs " << describe(by_cursor);

    std::optional<Outcome> plain;
    try {
      const std::optional<LegacyDouble> value = convert_plain_decimal_text(text);
      if (value) plain = Outcome(*value);
    } catch (const Failure& failure) {
      ASSERT_EQ(failure.kind(), FailureKind::overflow) << shown(text);
      plain = Outcome();
    }
    if (shaped) {
      // Every text of the plain shape must take the plain reading.
      ASSERT_TRUE(plain.has_value()) << shown(text);
      ++plain_shaped;
    } else if (plain) {
      ++mixed_taken;
    } else {
      ++mixed_declined;
    }
    if (plain) {
      ASSERT_EQ(*plain, by_cursor)
          << shown(text) << ": " << describe(*plain) << " vs " << describe(by_cursor);
    }
  }
  // The mixed texts exercise both the plain reading and its refusals.
  EXPECT_GT(plain_shaped, 700'000);
  EXPECT_GT(mixed_taken, 10'000);
  EXPECT_GT(mixed_declined, 100'000);
}

TEST(NumberTextReadingsTest, PlainReadingDeclinesWhatOnlyTheCursorReads) {
  for (const char* text : {"1E5", "1e5", "2D-3", "5%", "5#", "5!", "&H7F", "&17", "1.5.3", "1-",
                           "+-1", "1,5", "12a", "x", "1\r"}) {
    EXPECT_FALSE(convert_plain_decimal_text(text).has_value()) << text;
  }
  for (const char* text :
       {"", "   ", "-", "+.", ".", "  -123.45", "1 000", "- 5", "007", "\t.5\n"}) {
    EXPECT_TRUE(convert_plain_decimal_text(text).has_value()) << text;
  }
}

// A nonzero value of at most 19 decimal digits whose bit length is spread
// evenly over 1..64.
std::uint64_t random_digits_value(std::mt19937_64& random) {
  const int bits = 1 + static_cast<int>(random() % 64);
  std::uint64_t value = random();
  if (bits < 64) value &= (std::uint64_t{1} << bits) - 1;
  value |= std::uint64_t{1} << (bits - 1);
  return value % 10'000'000'000'000'000'000ULL + 1;
}

TEST(DecimalScalingTest, ShortcutsMatchTheLimbArithmetic) {
  std::mt19937_64 random(20250102);
  std::vector<std::uint64_t> special = {1,
                                        2,
                                        5,
                                        9,
                                        10,
                                        99,
                                        12345,
                                        (std::uint64_t{1} << 53) + 1,
                                        std::uint64_t{1} << 63,
                                        UINT64_MAX,
                                        9'999'999'999'999'999'999ULL,
                                        10'000'000'000'000'000'000ULL};
  auto check = [](std::uint64_t digits, int exponent10) {
    const ScaledBinary fast = scale_decimal(digits, exponent10);
    const ScaledBinary exact = scale_decimal_by_limbs(digits, exponent10);
    ASSERT_TRUE(fast.top == exact.top && fast.exponent2 == exact.exponent2 &&
                fast.sticky == exact.sticky)
        << digits << "E" << exponent10 << ": " << fast.top << "*2^" << fast.exponent2 << "/"
        << fast.sticky << " vs " << exact.top << "*2^" << exact.exponent2 << "/" << exact.sticky;
  };
  for (int exponent10 = -55; exponent10 <= 38; ++exponent10) {
    for (const std::uint64_t digits : special) check(digits, exponent10);
    // Multiples of the divisor divide exactly: no sticky bit.
    for (std::uint64_t multiple = 1; multiple < 50; ++multiple) {
      std::uint64_t power = 1;
      for (int k = 0; k < -exponent10 && k < 17; ++k) power *= 10;
      check(multiple * power, exponent10);
    }
  }
  for (int i = 0; i < 2'000'000; ++i) {
    // Mostly the exponents plain decimal text gives, the rest over the range.
    const int exponent10 =
        i % 4 != 0 ? -static_cast<int>(random() % 20) : static_cast<int>(random() % 94) - 55;
    check(random_digits_value(random), exponent10);
  }
}

}  // namespace
}  // namespace vuvudava
