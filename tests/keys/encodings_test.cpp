#include "keys/encodings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "fileio/failure.h"
#include "fileio/number_text.h"
#include "support/temp_dir.h"

namespace vuvudava {
namespace {

using testing::Bytes;

Bytes integer_key(const Bytes& field) {
  Bytes out(2);
  encode_integer_key(field, out);
  return out;
}

Bytes float_key(const Bytes& field) {
  Bytes out(field.size());
  encode_float_key(field, out);
  return out;
}

Bytes number_text_key(std::string_view text) {
  Bytes out(8);
  encode_number_text_key(testing::to_bytes(text), out);
  return out;
}

Bytes int16_field(std::int16_t value) {
  const auto bits = static_cast<std::uint16_t>(value);
  return {static_cast<std::uint8_t>(bits & 0xFF), static_cast<std::uint8_t>(bits >> 8)};
}

// The value of a field in the legacy float layout, worked out from the layout
// itself: 0.1m x 2^(e - 128) with the leading mantissa bit implied.
long double float_value(const Bytes& field) {
  const std::size_t n = field.size();
  const int exponent = field[n - 1];
  if (exponent == 0) return 0.0L;
  long double mantissa = 0x80 | (field[n - 2] & 0x7F);
  for (std::size_t i = n - 2; i-- > 0;) mantissa = mantissa * 256 + field[i];
  const long double magnitude = std::ldexp(mantissa, exponent - 128 - 8 * static_cast<int>(n - 1));
  return (field[n - 2] & 0x80) ? -magnitude : magnitude;
}

int sign_of(long double x) {
  return (x > 0) - (x < 0);
}
int sign_of(int x) {
  return (x > 0) - (x < 0);
}

TEST(IntegerKey, EncodesAsOffsetBinaryInValueOrder) {
  struct Case {
    std::int16_t value;
    Bytes expected;
  };
  const std::vector<Case> cases = {
      {-32768, {0x00, 0x00}}, {-1, {0x7F, 0xFF}},  {0, {0x80, 0x00}},     {1, {0x80, 0x01}},
      {255, {0x80, 0xFF}},    {256, {0x81, 0x00}}, {32767, {0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(integer_key(int16_field(c.value)), c.expected) << c.value;
  }
  for (std::size_t i = 1; i < cases.size(); ++i) {
    EXPECT_LT(integer_key(int16_field(cases[i - 1].value)),
              integer_key(int16_field(cases[i].value)))
        << cases[i - 1].value << " vs " << cases[i].value;
  }
}

TEST(IntegerKey, ReadsOnlyTheFirstTwoBytesOfALongerField) {
  EXPECT_EQ(integer_key({0x05, 0x00, 0xAA, 0xBB}), (Bytes{0x80, 0x05}));
  EXPECT_EQ(integer_key({0xFF, 0xFF, 0x12}), (Bytes{0x7F, 0xFF}));
}

TEST(IntegerKey, FieldOfOneByteIsAnIllegalFunctionCall) {
  try {
    integer_key({0x05});
    FAIL() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind(), FailureKind::illegal_function_call);
  }
}

TEST(FloatKey, EncodesKnownValues) {
  struct Case {
    const char* name;
    Bytes field;
    Bytes expected;
  };
  const std::vector<Case> cases = {
      {"1.0", {0x00, 0x00, 0x00, 0x81}, {0xC0, 0x80, 0x00, 0x00}},
      {"2.0", {0x00, 0x00, 0x00, 0x82}, {0xC1, 0x00, 0x00, 0x00}},
      {"-1.0", {0x00, 0x00, 0x80, 0x81}, {0x3F, 0x7F, 0xFF, 0xFF}},
      {"0.5", {0x00, 0x00, 0x00, 0x80}, {0xC0, 0x00, 0x00, 0x00}},
      {"mantissa bytes reversed", {0x12, 0x34, 0x56, 0x81}, {0xC0, 0xD6, 0x34, 0x12}},
      {"zero", {0x00, 0x00, 0x00, 0x00}, {0x81, 0x00, 0x00, 0x00}},
      {"zero with mantissa bytes", {0x12, 0x34, 0xD6, 0x00}, {0x81, 0x00, 0x00, 0x00}},
      {"8-byte 1.0", {0, 0, 0, 0, 0, 0, 0x00, 0x81}, {0xC0, 0x80, 0, 0, 0, 0, 0, 0}},
      {"8-byte -1.5",
       {0, 0, 0, 0, 0, 0, 0xC0, 0x81},
       {0x3F, 0x3F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"8-byte zero", {1, 2, 3, 4, 5, 6, 7, 0x00}, {0x81, 0, 0, 0, 0, 0, 0, 0}},
      {"2-byte negative", {0x85, 0x83}, {0x3E, 0x7A}},
      {"3-byte field", {0x12, 0x34, 0x81}, {0xC0, 0xB4, 0x12}},
      {"one zero byte", {0x00}, {0x81}},
  };
  for (const Case& c : cases) EXPECT_EQ(float_key(c.field), c.expected) << c.name;
}

TEST(FloatKey, FieldOfOneNonzeroByteIsAnIllegalFunctionCall) {
  try {
    float_key({0x81});
    FAIL() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind(), FailureKind::illegal_function_call);
  }
}

// Zero encodes as if it had exponent 2 and an empty mantissa, so it lands among
// the smallest positive numbers rather than below them.
TEST(FloatKey, ZeroSortsAmongTheTinyPositives) {
  const Bytes zero = float_key({0x00, 0x00, 0x00, 0x00});
  EXPECT_GT(zero, float_key({0xFF, 0xFF, 0x7F, 0x01}));  // largest with exponent 1
  EXPECT_EQ(zero, float_key({0x00, 0x00, 0x00, 0x02}));  // 2^-127
  EXPECT_LT(zero, float_key({0x01, 0x00, 0x00, 0x02}));
  EXPECT_LT(zero, float_key({0x00, 0x00, 0x00, 0x03}));
  EXPECT_GT(zero, float_key({0x00, 0x00, 0x80, 0x01}));  // every negative number
  EXPECT_GT(zero, float_key({0x00, 0x00, 0x80, 0xFF}));
}

// For numbers other than zero the byte order of the encodings is the numeric
// order, for random pairs and for pairs that differ in one byte.
TEST(FloatKey, ByteOrderIsNumericOrderForNonzeroValues) {
  if (std::numeric_limits<long double>::digits < 56) {
    GTEST_SKIP() << "long double cannot hold a 56-bit mantissa exactly";
  }
  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> byte(0, 255);
  auto random_float = [&](std::size_t n) {
    Bytes field(n);
    for (std::uint8_t& b : field) b = static_cast<std::uint8_t>(byte(random));
    if (field[n - 1] == 0) field[n - 1] = 1;
    return field;
  };
  for (const std::size_t n : {std::size_t{4}, std::size_t{8}}) {
    for (int i = 0; i < 20000; ++i) {
      const Bytes a = random_float(n);
      Bytes b = random_float(n);
      if (i % 2 == 1) {
        b = a;
        const std::size_t at = static_cast<std::size_t>(byte(random)) % n;
        b[at] = static_cast<std::uint8_t>(byte(random));
        if (b[n - 1] == 0) b[n - 1] = 1;
      }
      const Bytes ea = float_key(a);
      const Bytes eb = float_key(b);
      const int byte_order = sign_of(std::memcmp(ea.data(), eb.data(), n));
      ASSERT_EQ(byte_order, sign_of(float_value(a) - float_value(b)))
          << "n " << n << ": " << float_value(a) << " vs " << float_value(b);
    }
  }
}

TEST(NumberTextKey, EncodesTheTextsValue) {
  struct Case {
    std::string_view text;
    Bytes expected;
  };
  const Bytes twelve = {0xC2, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  const Bytes zero = {0x81, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  const std::vector<Case> cases = {
      {"12", twelve},   {"  12", twelve},
      {"12.0", twelve}, {"-12", {0x3D, 0xBF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"    ", zero},   {"", zero},
      {"abc", zero},
  };
  for (const Case& c : cases) EXPECT_EQ(number_text_key(c.text), c.expected) << c.text;
}

TEST(NumberTextKey, IsTheFloatKeyOfTheConvertedValue) {
  // Values over the whole exponent range, both signs, zero and the extreme
  // mantissas: the key built straight from the value must equal the float key
  // of its eight bytes.
  std::mt19937_64 random(20250103);
  std::vector<std::string> texts = {"0",
                                    "-0",
                                    "1",
                                    "-1",
                                    ".5",
                                    "-.5",
                                    "1.7E38",
                                    "-1.7E38",
                                    "2.9E-39",
                                    "-2.9E-39",
                                    "1E-40",
                                    "36028797018963967",
                                    "-36028797018963967",
                                    "  -123.45",
                                    "&HFFFF",
                                    "&H8000"};
  for (int i = 0; i < 200'000; ++i) {
    std::string text = (random() & 1) != 0 ? "-" : "";
    text += std::to_string(random() % 100'000'000'000ULL);
    if ((random() & 1) != 0) text += "." + std::to_string(random() % 1000);
    if (random() % 3 == 0) text += "E" + std::to_string(static_cast<int>(random() % 70) - 45);
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    LegacyDouble value;
    try {
      value = convert_number_text(text);
    } catch (const Failure&) {
      continue;  // out of range: no key to compare
    }
    const std::array<std::uint8_t, 8> bytes = value.bytes();
    ASSERT_EQ(number_text_key(text), float_key(Bytes(bytes.begin(), bytes.end()))) << text;
  }
}

TEST(NumberTextKey, SortsInNumericOrder) {
  const std::vector<std::string_view> ascending = {"-1000", "-2.5", "-.5", "0",
                                                   " 0.25", "3",    "12",  "1E3"};
  for (std::size_t i = 1; i < ascending.size(); ++i) {
    EXPECT_LT(number_text_key(ascending[i - 1]), number_text_key(ascending[i]))
        << ascending[i - 1] << " vs " << ascending[i];
  }
}

}  // namespace
}  // namespace vuvudava
