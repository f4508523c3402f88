/*
 * Pins the text shown for a key field of each type, first against tables of literal bytes and then
 * against the order of the encoded keys. text_of picks the decoder for a type and asks it for the
 * text. The table tests cover good fields, fields that must fail and the decoder lookup. The last
 * test sorts random floats by encode_float_key and checks that their texts, read back as numbers,
 * come out in the same order.
 */
#include "keys/key_field_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "fileio/failure.h"
#include "keys/encodings.h"
#include "support/temp_dir.h"

namespace vuvudava {
namespace {

using testing::Bytes;

std::string text_of(KeyType type, const Bytes& field) {
  return field_decoder(type).text(field);
}

TEST(KeyFieldTextTest, EachTypeShowsTheValueThatOrdersIt) {
  struct Case {
    KeyType type;
    Bytes field;
    std::string text;
  };
  const auto chars = [](std::string_view text) { return testing::to_bytes(text); };
  // Bytes run from least to most significant. A float's last byte is its exponent plus 128, and
  // the top bit of the byte before it is the sign, standing where the mantissa's leading 1 is
  // implied. So 40 81 is mantissa C0, or 0.75, times 2^1, which gives 1.5.
  const std::vector<Case> cases = {
      {KeyType::integer, {0x00, 0x80}, "-32768"},
      {KeyType::integer, {0xFF, 0xFF}, "-1"},
      {KeyType::integer, {0x00, 0x00}, "0"},
      {KeyType::integer, {0xFF, 0x7F}, "32767"},
      // Only the first two bytes of a longer field order it.
      {KeyType::integer, {0x05, 0x00, 0x99}, "5"},
      {KeyType::binary_float, {0x00, 0x00, 0x00, 0x81}, "1"},
      {KeyType::binary_float, {0x00, 0x00, 0x80, 0x81}, "-1"},
      {KeyType::binary_float, {0x00, 0x00, 0x00, 0x82}, "2"},
      // 0.1 in single precision is a little more than 0.1.
      {KeyType::binary_float, {0xCD, 0xCC, 0x4C, 0x7D}, "0.10000000149011612"},
      // A zero exponent is zero, whatever the other bytes hold.
      {KeyType::binary_float, {0x12, 0x34, 0xD6, 0x00}, "0"},
      {KeyType::binary_float, {0, 0, 0, 0, 0, 0, 0x40, 0x81}, "1.5"},
      {KeyType::binary_float, {0, 0, 0, 0, 0, 0, 0xA0, 0xC5}, "-3.6893488147419103e+20"},
      {KeyType::binary_float, {0x40, 0x81}, "1.5"},
      {KeyType::binary_float, {0x00}, "0"},
      {KeyType::number_text, chars("  12"), "12"},
      {KeyType::number_text, chars("12.5"), "12.5"},
      {KeyType::number_text, chars("-.5"), "-0.5"},
      {KeyType::number_text, chars("0.1"), "0.1"},
      {KeyType::number_text, chars("1E20"), "1e+20"},
      {KeyType::number_text, chars("123456789012345678"), "1.2345678901234568e+17"},
      {KeyType::number_text, chars("12abc"), "12"},
      {KeyType::number_text, chars("abc"), "0"},
      {KeyType::characters, chars("AB c"), "AB c"},
      {KeyType::characters, {0x00, 'A', 0x7F, 0xFF, '\\', 0x1B}, "\\x00A\\x7F\\xFF\\x5C\\x1B"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text_of(c.type, c.field), c.text)
        << key_type_name(c.type) << " field of " << c.field.size() << " bytes";
  }
}

// A one-byte float fails here with exponent 81, while the single byte 00 in the table above reads
// as 0: a zero exponent needs no mantissa bytes.
TEST(KeyFieldTextTest, FieldsTheJobCannotOrderFailAsTheirEncodingDoes) {
  struct Case {
    KeyType type;
    Bytes field;
    FailureKind failure;
  };
  const std::vector<Case> cases = {
      {KeyType::integer, {0x01}, FailureKind::illegal_function_call},
      {KeyType::binary_float, {0x81}, FailureKind::illegal_function_call},
      {KeyType::number_text, testing::to_bytes("9E99"), FailureKind::overflow},
  };
  for (const Case& c : cases) {
    try {
      text_of(c.type, c.field);
      // Non-fatal, so the remaining rows still run after one that does not throw.
      ADD_FAILURE() << key_type_name(c.type) << ": no failure";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.kind(), c.failure) << key_type_name(c.type);
    }
  }
}

TEST(KeyFieldTextTest, EveryTypeHasItsOwnDecoder) {
  // The letter at place n - 1 belongs to the type with value n, so renumbering KeyType breaks this
  // test.
  const std::string letters = "IONC";
  for (int number = 1; number <= 4; ++number) {
    const auto type = static_cast<KeyType>(number);
    EXPECT_EQ(field_decoder(type).type, type);
    EXPECT_EQ(key_type_name(type), letters.substr(static_cast<std::size_t>(number - 1), 1));
  }
}

TEST(KeyFieldTextTest, FloatTextsOrderLikeTheirEncodings) {
  // The fixed seed gives the same fields on each run, so a failing place can be found again.
  std::mt19937 random(5);
  for (const std::size_t length : {std::size_t{4}, std::size_t{8}}) {
    std::vector<std::pair<Bytes, long double>> fields;
    for (int i = 0; i < 2000; ++i) {
      Bytes field(length);
      for (std::uint8_t& byte : field) byte = static_cast<std::uint8_t>(random());
      // Magnitudes below 2^-125 order above zero by their encoding; zero
      // itself is left out too, so that the order is the numbers' order.
      if (field.back() <= 3) field.back() = static_cast<std::uint8_t>(4 + random() % 252);
      const std::string text = text_of(KeyType::binary_float, field);
      fields.emplace_back(field, std::strtold(text.c_str(), nullptr));
    }
    // Vectors of bytes compare lexicographically as unsigned values, first byte first, so the
    // encoding must put sign and exponent ahead of the mantissa.
    auto encoded = [](const Bytes& field) {
      Bytes out(field.size());
      encode_float_key(field, out);
      return out;
    };
    std::sort(fields.begin(), fields.end(),
              [&](const auto& a, const auto& b) { return encoded(a.first) < encoded(b.first); });
    // Equal neighbours pass, because texts are rounded and two close 8-byte fields can read as the
    // same number. Only a reversed pair fails.
    for (std::size_t i = 1; i < fields.size(); ++i) {
      ASSERT_LE(fields[i - 1].second, fields[i].second) << length << "-byte fields, place " << i;
    }
  }
}

}  // namespace
}  // namespace vuvudava
