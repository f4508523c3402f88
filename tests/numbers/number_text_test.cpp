/*
 * Checks the conversion of decimal, hexadecimal and octal text to an 8-byte floating-point value,
 * along with that value's byte layout, its conversion to a host double and its rounding to a
 * 16-bit integer. The tables pair a text with an expected value built from an exact double, from a
 * literal mantissa and exponent, or from a second text that must convert alike; a randomised test
 * compares against an independent 128-bit calculation. A nonzero value equals mantissa / 2^56 *
 * 2^(exponent - 128), and the expected numbers rest on that. Overflow must arrive as a thrown
 * Failure, while a value too small becomes zero.
 */
#include "numbers/number_text.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "base/failure.h"

namespace vuvudava {

// Failure messages show the sign, mantissa and exponent byte.
static void PrintTo(const LegacyDouble& value, std::ostream* out) {
  *out << (value.negative() ? "-" : "+") << "0x" << std::hex << value.mantissa()
       << " e=" << std::dec << static_cast<int>(value.exponent());
}

namespace {

using Bytes = std::array<std::uint8_t, 8>;

// The top bit of the 56-bit mantissa, set in a nonzero value. The byte layout does not store it,
// because the sign takes its place.
constexpr std::uint64_t kLeadingBit = std::uint64_t{1} << 55;

// The layout value of a double that has at most 53 significant bits, so it is
// exactly representable and needs no rounding.
LegacyDouble exact_from_double(double value) {
  // Zero has no leading bit to normalise: frexp would give exponent 0, and the result would carry
  // exponent byte 128 instead of 0.
  if (value == 0.0) return {};
  int exponent = 0;
  // The fraction lies in [0.5, 1), so scaling it by 2^56 puts its first bit at bit 55. For 10.0 it
  // is 0.625 with exponent 4, giving mantissa 0xA0000000000000 and exponent byte 132 (0x84).
  const double fraction = std::frexp(std::fabs(value), &exponent);
  const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 56));
  return LegacyDouble(value < 0, mantissa, static_cast<std::uint8_t>(exponent + 128));
}

// Runs f and checks that it fails with Overflow.
template <typename F>
void expect_overflow(F f, const std::string& what) {
  try {
    f();
    // A non-fatal failure, so a caller that loops over texts goes on to the next one. Exceptions
    // other than Failure pass through to the test framework.
    ADD_FAILURE() << what << ": no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind(), FailureKind::overflow) << what;
  }
}

TEST(LegacyDoubleTest, BytesFollowTheLayout) {
  struct Case {
    double value;
    Bytes bytes;
  };
  const std::vector<Case> cases = {
      {1.0, {0, 0, 0, 0, 0, 0, 0x00, 0x81}},  {2.0, {0, 0, 0, 0, 0, 0, 0x00, 0x82}},
      {-1.0, {0, 0, 0, 0, 0, 0, 0x80, 0x81}}, {0.5, {0, 0, 0, 0, 0, 0, 0x00, 0x80}},
      {10.0, {0, 0, 0, 0, 0, 0, 0x20, 0x84}}, {-12.0, {0, 0, 0, 0, 0, 0, 0xC0, 0x84}},
      {0.0, {0, 0, 0, 0, 0, 0, 0x00, 0x00}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(exact_from_double(c.value).bytes(), c.bytes) << c.value;
  }
  // Every stored mantissa bit lands in its byte: the low bits first, the top
  // seven under the sign.
  const LegacyDouble spread(true, 0x00FE'DCBA'9876'5432, 0x90);
  // The top mantissa byte 0xFE drops its leading bit to become 0x7E, and the negative sign in the
  // same position makes it 0xFE again.
  EXPECT_EQ(spread.bytes(), (Bytes{0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x90}));
}

TEST(LegacyDoubleTest, FromBytesReadsTheLayoutBack) {
  const std::vector<Bytes> samples = {
      {0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x90},
      {0xCD, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0x4C, 0x7D},
      {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF},
      {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01},
  };
  for (const auto& bytes : samples) {
    const LegacyDouble value = LegacyDouble::from_bytes(bytes);
    EXPECT_EQ(value.bytes(), bytes);
    // The bytes hold the sign where this bit belongs, so reading them has to put it back. The
    // samples with top byte 0x4C, 0x7F and 0x00 would show it missing.
    EXPECT_EQ(value.mantissa() & kLeadingBit, kLeadingBit);
  }
  const LegacyDouble spread = LegacyDouble::from_bytes(samples[0]);
  EXPECT_TRUE(spread.negative());
  EXPECT_EQ(spread.mantissa(), 0x00FE'DCBA'9876'5432u);
  EXPECT_EQ(spread.exponent(), 0x90);

  // An exponent byte of 0 is zero, whatever the other bytes hold.
  const LegacyDouble zero =
      LegacyDouble::from_bytes({0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0x00});
  EXPECT_TRUE(zero.is_zero());
  EXPECT_EQ(zero, LegacyDouble());
  // The stray mantissa and sign bits must not survive inside the value, or two zeros could differ
  // in their bytes.
  EXPECT_EQ(zero.bytes(), Bytes{});
}

TEST(LegacyDoubleTest, ToDoubleGivesTheNearestHostValue) {
  EXPECT_EQ(LegacyDouble().to_double(), 0.0);
  EXPECT_EQ(exact_from_double(-1234.5).to_double(), -1234.5);
  // The smallest magnitude the layout holds: frexp gives 0.5 with exponent -127, so the exponent
  // byte is 1.
  EXPECT_EQ(exact_from_double(0x1p-128).to_double(), 0x1p-128);
  // The three lowest mantissa bits do not fit a double: 100 is a tie and goes
  // to the even neighbour, 101 rounds up.
  EXPECT_EQ(LegacyDouble(false, kLeadingBit + 0b1100, 0x80).to_double(), 0.5 + 0x1p-52);
  EXPECT_EQ(LegacyDouble(false, kLeadingBit + 0b0100, 0x80).to_double(), 0.5);
  EXPECT_EQ(LegacyDouble(false, kLeadingBit + 0b0101, 0x80).to_double(), 0.5 + 0x1p-53);
  EXPECT_EQ(convert_number_text("0.1").to_double(), 0.1);
}

TEST(NumberTextTest, ReadsTheNumberUpToTheFirstCharacterThatCannotContinueIt) {
  struct Case {
    const char* text;
    double value;
  };
  // Blanks, tabs and line feeds are skipped even between digits, but a carriage return ends the
  // number. A second sign, point or exponent ends it too, as does a type mark such as %. Text
  // without digits gives 0 rather than a failure, and an exponent letter without digits counts as
  // exponent 0.
  const std::vector<Case> cases = {
      {"  12", 12},
      {"12.0", 12},
      {"1.2E1", 12},
      {"120e-1", 12},
      {"1,5", 1},
      {"1.5.3", 1.5},
      {"-.5", -0.5},
      {"12%", 12},
      {"12#", 12},
      {"12!", 12},
      {"12%E2", 12},
      {"abc", 0},
      {"", 0},
      {"   ", 0},
      {"1 000", 1000},
      {"\t-\n1 2 . 5", -12.5},
      {" 1 2 5 e - 1 ", 12.5},
      {"+7", 7},
      {"--7", 0},
      {"+-7", 0},
      {"5.", 5},
      {".", 0},
      {"-", 0},
      {"1D3", 1000},
      {"1d+3", 1000},
      {"4E", 4},
      {"4E-", 4},
      {"4E+.5", 4},
      {"25E-1.7", 2.5},
      {"2E1E1", 20},
      {"1\r2", 1},
      {"3x", 3},
      {"E5", 0},
      {".E5", 0},
      {"-E5", 0},
      {"0.0625", 0.0625},
      {"00012.5", 12.5},
      {"1e0", 1},
      {"99999", 99999},
      {"-32768", -32768},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(convert_number_text(c.text), exact_from_double(c.value)) << '"' << c.text << '"';
  }
}

TEST(NumberTextTest, ExtentEndsWhereTheConversionStopsReading) {
  struct Case {
    const char* text;
    bool has_digits;
    const char* ignored;
  };
  // The ignored part starts at the first character not consumed. A type mark and trailing blanks
  // count as consumed, so "12%" leaves nothing and "12%E2" leaves "E2". In "--7" the first sign is
  // consumed although no digit follows.
  const std::vector<Case> cases = {
      {"48", true, ""},
      {"48x", true, "x"},
      {" 4 8 ", true, ""},
      {"48\t", true, ""},
      {"48\nIDX\n", true, "IDX\n"},
      {"1.5.3", true, ".3"},
      {"12%", true, ""},
      {"12%E2", true, "E2"},
      {"1.2E1", true, ""},
      {"4E+.5", true, ".5"},
      {"2E1E1", true, "E1"},
      {"1\r2", true, "\r2"},
      {"&H1F", true, ""},
      {"&H1G", true, "G"},
      {"-.5", true, ""},
      {"x", false, "x"},
      {"", false, ""},
      {"E5", false, "E5"},
      {"--7", false, "-7"},
  };
  for (const Case& c : cases) {
    const NumberTextExtent extent = number_text_extent(c.text);
    EXPECT_EQ(extent.has_digits, c.has_digits) << '"' << c.text << '"';
    EXPECT_EQ(extent.ignored, c.ignored) << '"' << c.text << '"';
    // What the extent calls ignored really plays no part in the value.
    const std::string_view text(c.text);
    // The ignored part is a tail of the text, so cutting off its length leaves exactly what was
    // read. For "x" that is the empty string, and both conversions give zero.
    const std::string_view read = text.substr(0, text.size() - extent.ignored.size());
    EXPECT_EQ(convert_number_text(read), convert_number_text(text)) << '"' << c.text << '"';
  }
}

TEST(NumberTextTest, RadixTextGivesSixteenBitTwosComplement) {
  struct Case {
    const char* text;
    double value;
  };
  // &H starts hexadecimal; &O or a bare & starts octal. Results from 0x8000 up have 65536
  // subtracted, so &HFFFF gives 65535 - 65536 = -1. Leading zeros do not count towards the width.
  // A decimal exponent still applies after octal digits: &O17E2 is 15 * 100 = 1500.
  const std::vector<Case> cases = {
      {"&H1F", 31},
      {"&h1f", 31},
      {"& H 1 F", 31},
      {"&HFFFF", -1},
      {"&H8000", -32768},
      {"&H7FFF", 32767},
      {"&H0000000000001", 1},
      {"&H1G", 1},
      {"&O17", 15},
      {"&o17", 15},
      {"&17", 15},
      {"&177777", -1},
      {"&18", 1},
      {"&H", 0},
      {"&", 0},
      {"&O", 0},
      {"&H10%", 16},
      {"&O17E2", 1500},
      {"&HFFFF#", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(convert_number_text(c.text), exact_from_double(c.value)) << '"' << c.text << '"';
  }
  // Octal 200000 is 65536, the first value that needs a 17th bit. Such text has to fail rather
  // than lose its high bits.
  for (const char* text : {"&H10000", "&HFFFFF", "&200000", "&O1234567"}) {
    expect_overflow([&] { convert_number_text(text); }, text);
  }
}

TEST(NumberTextTest, RoundsTheExactDecimalValueOnceTo56Bits) {
  // Expected mantissas come from an exact rational computation. The first group
  // differs in the last bit from rounding to a 64-bit long double first; the
  // second from reading the text as a 53-bit host double.
  struct Case {
    const char* text;
    std::uint64_t mantissa;
    std::uint8_t exponent;
  };
  // As an example, 0.1 is 0.8 * 2^-3: the exponent byte is 128 - 3 = 125, and 0.8 is the repeating
  // hexadecimal digit C, whose last kept digit rounds up to D.
  const std::vector<Case> cases = {
      {"4138858944137430E-18", 0x879f43e766e2ff, 121},
      {"5630119483406166196E3", 0x989acd4040d327, 201},
      {"228726633762980358E6", 0xc1bd2ec1e72681, 206},
      {"7249865571E-5", 0x8d9953ee4e26d5, 145},
      {"8741638077051E-11", 0xaed52fdc400c27, 135},
      {"215551E17", 0x92102353c5f0cf, 203},
      {"93798649E-3", 0xb73353126e978d, 145},
      {"92463970E16", 0xc3ccd18e26e8eb, 208},
      // A hair above a tie: only the remainder of the division by 10^55 shows it.
      {"8886193705123423692E-55", 0x9730d51483df51, 9},
      {"5051477889337307316E-55", 0xabe49420ecbb9b, 8},
      {"0.1", 0xcccccccccccccd, 125},
      {"1E38", 0x96769950b50d89, 255},
      {"1E-38", 0xd9c7dced53c722, 2},
      {"12345678901234567890", 0xab54a98ceb1f0b, 192},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(convert_number_text(c.text), LegacyDouble(false, c.mantissa, c.exponent)) << c.text;
    // The sign must not influence the rounding, so the negated text has to give the same mantissa
    // and exponent.
    EXPECT_EQ(convert_number_text(std::string("-") + c.text),
              LegacyDouble(true, c.mantissa, c.exponent))
        << c.text;
  }
  EXPECT_EQ(convert_number_text("0.1").bytes(),
            (Bytes{0xCD, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0x4C, 0x7D}));
}

TEST(NumberTextTest, TiesGoToTheEvenMantissa) {
  // 2^56 + 1 and 2^56 + 3 lie halfway between two 56-bit values; so do the
  // halves of 2^56 + 1 and 2^56 + 3, which go through the division.
  struct Case {
    const char* text;
    std::uint64_t mantissa;
    std::uint8_t exponent;
  };
  // 2^56 + 1 needs 57 bits, so it falls between mantissas 2^55 and 2^55 + 1 and goes down to the
  // even one. 2^56 + 3 falls between 2^55 + 1 and 2^55 + 2 and goes up.
  const std::vector<Case> cases = {
      {"72057594037927937", kLeadingBit, 185},
      {"72057594037927938", kLeadingBit + 1, 185},
      {"72057594037927939", kLeadingBit + 2, 185},
      {"144115188075855874", kLeadingBit, 186},
      {"144115188075855878", kLeadingBit + 2, 186},
      {"36028797018963968.5", kLeadingBit, 184},
      {"36028797018963969.5", kLeadingBit + 2, 184},
      {"360287970189639685E-1", kLeadingBit, 184},
      // Just past the tie the sticky remainder decides.
      {"36028797018963968.50000001", kLeadingBit, 184},  // digits past the 19th are dropped
      {"3602879701896396851E-2", kLeadingBit + 1, 184},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(convert_number_text(c.text), LegacyDouble(false, c.mantissa, c.exponent)) << c.text;
  }
}

// An exact reference for small cases, using 128-bit integers instead of the
// converter's limbs: digits * 10^exponent10 rounded to 56 bits, ties to even.
__extension__ using U128 = unsigned __int128;

// Gives 0 for 0, since countl_zero of a zero 64-bit word is 64.
int bit_length(U128 x) {
  const auto high = static_cast<std::uint64_t>(x >> 64);
  return high != 0 ? 128 - std::countl_zero(high)
                   : 64 - std::countl_zero(static_cast<std::uint64_t>(x));
}

// Exact up to n = 38; 10^39 no longer fits 128 bits and wraps around.
U128 power_of_ten(int n) {
  U128 result = 1;
  for (int i = 0; i < n; ++i) result *= 10;
  return result;
}

// Rounds integer + fraction (fraction_above_zero says whether a nonzero part
// below 1 remains) times 2^-scale.
LegacyDouble reference_round(bool negative, U128 integer, bool fraction_above_zero, int scale) {
  // The integer must not be zero, as a zero would leave here with no leading bit and a nonzero
  // exponent byte.
  int length = bit_length(integer);
  std::uint64_t mantissa = 0;
  // Nothing is cut off here, so the fraction flag is not looked at. That is correct because
  // callers that can set it pass an integer of at least 64 bits.
  if (length <= 56) {
    mantissa = static_cast<std::uint64_t>(integer) << (56 - length);
  } else {
    const int cut = length - 56;
    mantissa = static_cast<std::uint64_t>(integer >> cut);
    const U128 rest = integer & ((U128{1} << cut) - 1);
    const U128 half = U128{1} << (cut - 1);
    // A remainder of exactly half is a true tie only if nothing nonzero lies below the integer. A
    // true tie rounds up just when the mantissa is odd, which makes it even.
    if (rest > half || (rest == half && (fraction_above_zero || (mantissa & 1) != 0))) {
      // Rounding up an all-ones mantissa carries into bit 56. Halving it restores the leading bit,
      // and the longer length raises the exponent by one.
      if (++mantissa == (std::uint64_t{1} << 56)) {
        mantissa >>= 1;
        ++length;
      }
    }
  }
  // The value lies in [2^(length - 1), 2^length) * 2^-scale, which gives this exponent. For 5E-1
  // the shift is 125 and the quotient 2^124 has length 125, so the byte is 128 and the value 0.5.
  return LegacyDouble(negative, mantissa, static_cast<std::uint8_t>(length - scale + 128));
}

// nullopt where the value does not fit the 128-bit arithmetic.
std::optional<LegacyDouble> reference_value(bool negative, std::uint64_t digits, int exponent10) {
  if (exponent10 >= 0) {
    const U128 scale = power_of_ten(exponent10);
    // The exponent test must come first, as a wrapped scale is no usable divisor. Keeping the
    // product below 2^126 limits the length to 126, so the exponent byte stays within 255 even
    // after a rounding carry.
    if (exponent10 > 38 || digits > (~U128{0} >> 2) / scale) return std::nullopt;
    return reference_round(negative, digits * scale, false, 0);
  }
  // 10^19 is below 2^64, so dividing a 128-bit numerator by it leaves at least 64 quotient bits,
  // more than the 56 to be kept.
  if (exponent10 < -19) return std::nullopt;
  const U128 divisor = power_of_ten(-exponent10);
  // Moves the first digit bit to bit 127 for the longest possible quotient. The digits must not be
  // zero, because the shift would then be 128, the full width of the type.
  const int shift = 128 - bit_length(digits);
  const U128 numerator = U128{digits} << shift;
  return reference_round(negative, numerator / divisor, numerator % divisor != 0, shift);
}

TEST(NumberTextTest, MatchesAnExact128BitReference) {
  // The fixed seed and plain remainders, instead of a library distribution, make the same cases
  // come up on each run and platform.
  std::mt19937_64 random(20240611);
  int compared = 0;
  for (int i = 0; i < 20000; ++i) {
    const int digit_count = 1 + static_cast<int>(random() % 19);
    // Up to 19 digits, as many as the converter keeps, so no digit is dropped before rounding.
    // 10^19 still fits 64 bits.
    std::uint64_t digits = random() % static_cast<std::uint64_t>(power_of_ten(digit_count));
    if (digits == 0) digits = 1;
    const int exponent10 = static_cast<int>(random() % 40) - 19;
    const bool negative = (random() & 1) != 0;
    const auto expected = reference_value(negative, digits, exponent10);
    if (!expected) continue;
    const std::string text =
        (negative ? "-" : "") + std::to_string(digits) + "E" + std::to_string(exponent10);
    // Stops at the first mismatch instead of reporting thousands of them.
    ASSERT_EQ(convert_number_text(text), *expected) << text;
    ++compared;
  }
  // Guards against the test passing with hardly any comparison made, should the reference start to
  // skip too many cases.
  EXPECT_GT(compared, 10000);
}

TEST(NumberTextTest, KeepsNineteenSignificantDigits) {
  struct Case {
    const char* text;
    const char* same_as;
  };
  // Digits after the 19th are dropped without rounding, but those before the point still raise the
  // exponent: 22 digits become 19 digits with E3. Leading zeros, also those after the point, do
  // not use up the 19.
  const std::vector<Case> cases = {
      {"12345678901234567890", "1234567890123456789E1"},
      {"12345678901234567899", "1234567890123456789E1"},
      {"1234567890123456789999", "1234567890123456789E3"},
      {"1.23456789012345678901", "1234567890123456789E-18"},
      {"1.23456789012345678999", "1234567890123456789E-18"},
      {"0.00000000001234567890123456789012", "1234567890123456789E-29"},
      {"000000000000000000000000000001.5", "1.5"},
      {"9999999999999999999.9", "9999999999999999999"},
      {"99999999999999999999", "9999999999999999999E1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(convert_number_text(c.text), convert_number_text(c.same_as)) << c.text;
  }
  // The 19th digit still breaks a tie; the 20th is gone before rounding.
  EXPECT_EQ(convert_number_text("36028797018963968.51"), LegacyDouble(false, kLeadingBit + 1, 184));
  EXPECT_EQ(convert_number_text("36028797018963968.501"), LegacyDouble(false, kLeadingBit, 184));
}

TEST(NumberTextTest, OutOfRangeTextOverflows) {
  const std::vector<const char*> cases = {
      "1E39",
      "0E39",  // the exponent check comes before the zero digits
      "-1E39",
      "2E38",
      "1.701411834604692306E38",  // just above the midpoint below 2^127
      "-1.701411834604692306E38",
      "1.8E38",
      "1234567890123456789012345678901234567890",
      "0.1E40",
      "1E99999999999999999999",
      "&H10000",
  };
  for (const char* text : cases) {
    expect_overflow([&] { convert_number_text(text); }, text);
  }
  // The greatest value, 2^127 - 2^71. Halfway from it to 2^127 is about 1.7014118346046923055E38;
  // text above that would round to 2^127, which needs exponent byte 256.
  const LegacyDouble largest(false, (std::uint64_t{1} << 56) - 1, 255);
  EXPECT_EQ(convert_number_text("1.701411834604692305E38"), largest);
  EXPECT_EQ(convert_number_text("1.7014118346046923E38"), largest);
  EXPECT_EQ(largest.bytes(), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF}));
}

TEST(NumberTextTest, TooSmallValuesAndZeroDigitsGiveZero) {
  // A zero result carries no sign, even for "-0". Exponents far beyond an int's range must also
  // end in zero when negative, instead of wrapping.
  const std::vector<const char*> cases = {
      "0",
      "-0",
      "-0.000",
      "0E38",
      "0.0E39",  // the point shifts the exponent to 38
      "-0E-20",
      "1E-56",
      "1000000000000000000E-56",  // representable, but the exponent is below -55
      "1E-39",
      "2.9387358770557187E-39",  // just below 2^-128
      "1E-99999999999999999999",
      "0E-99999999999999999999",
  };
  for (const char* text : cases) {
    const LegacyDouble value = convert_number_text(text);
    EXPECT_TRUE(value.is_zero()) << text;
    EXPECT_FALSE(value.negative()) << text;
    EXPECT_EQ(value.bytes(), Bytes{}) << text;
  }
  // Just above 2^-128, and it rounds to exactly that, the lowest value with exponent byte 1. Byte
  // 0 is taken by zero, so there is nothing smaller to round to.
  EXPECT_EQ(convert_number_text("2.9387358770557188E-39"), LegacyDouble(false, kLeadingBit, 1));
  EXPECT_EQ(convert_number_text("1000000000000000000E-55"),
            LegacyDouble(false, 0x881cea14545c75, 6));
}

TEST(RoundToInt16Test, RoundsHalvesAwayFromZero) {
  struct Case {
    const char* text;
    std::int16_t value;
  };
  const std::vector<Case> cases = {
      {"12.5", 13},       {"-2.5", -3},     {"2.5", 3},         {"2.4999", 2},
      {"0.5", 1},         {"-0.5", -1},     {"0.49", 0},        {"0.25", 0},
      {"1E-30", 0},       {"0", 0},         {"32767.4", 32767}, {"-32768.4", -32768},
      {"-32768", -32768}, {"32767", 32767}, {"&H8000", -32768}, {"1.5", 2},
      {"-1.49", -1},      {"12", 12},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(round_to_int16(convert_number_text(c.text)), c.value) << c.text;
  }
  // One unit in the last place below one half and below 32767.5.
  const std::uint64_t all_ones = (std::uint64_t{1} << 56) - 1;
  // Both values here need all 56 bits. Going through a 53-bit double would round them up to 0.5
  // and 32767.5, and the results would become 1 and an overflow.
  EXPECT_EQ(round_to_int16(LegacyDouble(false, all_ones, 127)), 0);
  // 0xFFFF / 2^16 * 2^15 is 32767.5, and the subtraction takes one mantissa unit off it.
  const LegacyDouble just_below(false, (std::uint64_t{0xFFFF} << 40) - 1, 128 + 15);
  EXPECT_EQ(round_to_int16(just_below), 32767);
}

TEST(RoundToInt16Test, OverflowsOutsideTheSixteenBitRange) {
  // The range applies to the rounded result: -32768.5 becomes -32769 and fails, while -32768.4 in
  // the test above still gives -32768.
  for (const char* text : {"32767.5", "-32768.5", "32768", "-32769", "65536", "1E10", "-1E30"}) {
    expect_overflow([&] { round_to_int16(convert_number_text(text)); }, text);
  }
}

}  // namespace
}  // namespace vuvudava
