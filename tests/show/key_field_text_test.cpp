/*
 * Checks the readable text of a key field against known values, then against the number parsers
 * and the sort encoding on random fields. Most tests go through one helper that treats the bytes
 * of a field as a whole key, with little-endian order unless a case says otherwise. Tables cover
 * each key type, decimal fields and fields that must fail. The random tests use fixed seeds, so a
 * failure comes back on the next run.
 */
#include "show/key_field_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/failure.h"
#include "keys/encodings.h"
#include "support/temp_dir.h"

namespace vuvudava {
namespace {

using testing::Bytes;

// The key starts at 1 and is as long as the field, so the field stands alone without a record
// around it. The length is narrowed to 16 bits, so a field may hold at most 32767 bytes.
std::string text_of(KeyType type, const Bytes& field, ByteOrder order = ByteOrder::little_endian) {
  KeyField key;
  key.start = 1;
  key.length = static_cast<std::int16_t>(field.size());
  key.type = type;
  key.byte_order = order;
  return key_field_text(key, field);
}

// Serves only the failure messages, to tell which type and size of field went wrong.
std::string name_of(KeyType type, std::size_t size, ByteOrder order = ByteOrder::little_endian) {
  return key_type_name(type, order, static_cast<std::int32_t>(size));
}

// The size follows the argument's type: 0.1f gives a 4-byte field and 123456.789 an 8-byte one. A
// missing or added f in a case therefore tests another format.
template <typename Value>
Bytes little_endian_bytes(Value value) {
  Bytes bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  // The copy has the host's byte order. Reversing it on a big-endian host makes the bytes match
  // the default order of text_of on either kind of machine.
  if constexpr (std::endian::native == std::endian::big) std::reverse(bytes.begin(), bytes.end());
  return bytes;
}

TEST(KeyFieldTextTest, EachTypeShowsTheValueThatOrdersIt) {
  struct Case {
    KeyType type;
    Bytes field;
    std::string text;
    // Cases that leave this out are read as little-endian; only those ending in big differ.
    ByteOrder order = ByteOrder::little_endian;
  };
  const auto big = ByteOrder::big_endian;
  const auto chars = [](std::string_view text) { return testing::to_bytes(text); };
  // In a binary_float the last byte is the exponent, offset by 128, and the top bit of the byte
  // before it is the sign. The remaining bits follow an implied leading 1 worth one half. So 0x40,
  // 0x81 is binary 0.11 times 2 to the power 1, which is 1.5, and setting the top bit of 0x40
  // would make it negative.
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
      // Binary integers exactly, in either byte order.
      {KeyType::signed_binary, {0xFF}, "-1"},
      {KeyType::signed_binary, {0x80, 0x00}, "-32768", big},
      {KeyType::signed_binary, {0x00, 0x00, 0x00, 0x80}, "-2147483648"},
      {KeyType::signed_binary, Bytes(8, 0xFF), "-1"},
      {KeyType::signed_binary,
       {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       "9223372036854775807",
       big},
      {KeyType::unsigned_binary, {0xFF, 0xFF}, "65535"},
      {KeyType::unsigned_binary, {0x01, 0x00, 0x00, 0x00}, "16777216", big},
      {KeyType::unsigned_binary, Bytes(8, 0xFF), "18446744073709551615"},
      // IEEE floats in the fewest digits that read back.
      {KeyType::ieee_float, little_endian_bytes(0.1f), "0.1"},
      {KeyType::ieee_float, little_endian_bytes(16777216.0f), "16777216"},
      {KeyType::ieee_float, little_endian_bytes(1e-45f), "1e-45"},
      {KeyType::ieee_float, little_endian_bytes(123456.789), "123456.789"},
      {KeyType::ieee_float, little_endian_bytes(1e15), "1e+15"},
      {KeyType::ieee_float, little_endian_bytes(0.000001), "0.000001"},
      {KeyType::ieee_float, little_endian_bytes(-0.0), "-0"},
      {KeyType::ieee_float, {0x00, 0x00, 0x80, 0x7F}, "inf"},
      {KeyType::ieee_float, {0xFF, 0x80, 0x00, 0x00}, "-inf", big},
      {KeyType::ieee_float, {0xFF, 0xF8, 0, 0, 0, 0, 0, 0}, "-nan", big},
      {KeyType::ieee_float,
       {0x80, 0x10, 0x09, 0x34, 0x95, 0x81, 0x8B, 0x02},
       "-2.230074519853062e-308",
       big},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text_of(c.type, c.field, c.order), c.text)
        << name_of(c.type, c.field.size(), c.order);
  }
}

// PD and ZD as signed integers of every digit, past 64 bits too; -0 as 0;
// an invalid field as its bytes in hex.
TEST(KeyFieldTextTest, DecimalFieldsShowEveryDigit) {
  struct Case {
    KeyType type;
    Bytes field;
    std::string text;
  };
  // Sixteen bytes hold 32 half-bytes: 31 digits and, in the last one, the sign. D makes the number
  // negative.
  Bytes largest_packed(16, 0x99);
  largest_packed.back() = 0x9D;
  // Zoned fields hold one digit per byte, so the same 31 digits need 31 bytes. The sign sits in
  // the upper half of the last byte, where D again means negative.
  Bytes largest_zoned(31, 0xF9);
  largest_zoned.back() = 0xD9;
  const std::vector<Case> cases = {
      {KeyType::packed_decimal, {0x00, 0x12, 0x3C}, "123"},
      {KeyType::packed_decimal, {0x00, 0x00, 0x4D}, "-4"},
      {KeyType::packed_decimal, {0x00, 0x0D}, "0"},
      {KeyType::packed_decimal, {0x0F}, "0"},
      {KeyType::packed_decimal, largest_packed, "-9999999999999999999999999999999"},
      {KeyType::packed_decimal,
       {0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34, 0x56, 0x78, 0x9F},
       "1234567890123456789"},
      {KeyType::packed_decimal, {0x40, 0x40, 0x40}, "invalid X'404040'"},
      {KeyType::packed_decimal, {0x1A, 0x2C}, "invalid X'1A2C'"},
      {KeyType::zoned_decimal, {0xF0, 0xF4, 0xF2, 0xC5}, "425"},
      {KeyType::zoned_decimal, {0xF0, 0xF4, 0xF2, 0xD5}, "-425"},
      {KeyType::zoned_decimal, testing::to_bytes("  12r"), "-122"},
      {KeyType::zoned_decimal, testing::to_bytes("0012}"), "-120"},
      {KeyType::zoned_decimal, testing::to_bytes("0000}"), "0"},
      {KeyType::zoned_decimal, largest_zoned, "-9999999999999999999999999999999"},
      {KeyType::zoned_decimal, testing::to_bytes("12 "), "invalid X'313220'"},
  };
  // In packed form 0x12, 0x3C reads as the digits 1, 2, 3 and a plus sign. In 0x1A, 0x2C the A
  // stands where a digit belongs, so the field is shown in hex and does not throw.
  for (const Case& c : cases) {
    EXPECT_EQ(text_of(c.type, c.field), c.text) << name_of(c.type, c.field.size());
    // Both decimal types line up on the right, as numbers do in a column.
    EXPECT_EQ(field_decoder(c.type).alignment, FieldAlignment::right);
  }
}

TEST(KeyFieldTextTest, FieldsTheJobCannotOrderFailAsTheirEncodingDoes) {
  struct Case {
    KeyType type;
    Bytes field;
    FailureKind failure;
  };
  // One byte is too short for an integer, and for a binary_float with a nonzero exponent. The text
  // 9E99 has a valid form but is too large.
  const std::vector<Case> cases = {
      {KeyType::integer, {0x01}, FailureKind::illegal_function_call},
      {KeyType::binary_float, {0x81}, FailureKind::illegal_function_call},
      {KeyType::number_text, testing::to_bytes("9E99"), FailureKind::overflow},
  };
  for (const Case& c : cases) {
    try {
      // The text is dropped, since only the exception counts. Catching it here allows its kind to
      // be checked, which EXPECT_THROW alone would not do.
      text_of(c.type, c.field);
      ADD_FAILURE() << name_of(c.type, c.field.size()) << ": no failure";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.kind(), c.failure) << name_of(c.type, c.field.size());
    }
  }
}

TEST(KeyFieldTextTest, EveryTypeHasItsOwnDecoder) {
  // The list is written by hand, so a new key type has to be added here to be covered. Comparing
  // the decoder's own type catches an entry that answers for the wrong one.
  for (const KeyType type :
       {KeyType::integer, KeyType::binary_float, KeyType::number_text, KeyType::characters,
        KeyType::signed_binary, KeyType::unsigned_binary, KeyType::ieee_float,
        KeyType::packed_decimal, KeyType::zoned_decimal}) {
    EXPECT_EQ(field_decoder(type).type, type) << name_of(type, 4);
  }
}

TEST(KeyFieldTextTest, IeeeFloatTextsReadBackToTheSameValue) {
  std::mt19937_64 random(8);
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t bits = random();
    // The low 32 bits make the float and all 64 the double, so one draw tests both widths. Random
    // bits also reach subnormals, infinities and both signs.
    const auto single = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
    const auto wide = std::bit_cast<double>(bits);
    // NaNs are skipped because their text does not carry the payload bits, so the bits could not
    // be compared.
    if (!std::isnan(single)) {
      const std::string text = text_of(KeyType::ieee_float, little_endian_bytes(single));
      // Bits are compared, not values, so that -0 and 0 count as different. The float is parsed
      // with strtof, as its digits need only single out the nearest float, not the nearest double.
      ASSERT_EQ(std::bit_cast<std::uint32_t>(std::strtof(text.c_str(), nullptr)),
                std::bit_cast<std::uint32_t>(single))
          << text;
    }
    if (!std::isnan(wide)) {
      const std::string text = text_of(KeyType::ieee_float, little_endian_bytes(wide));
      ASSERT_EQ(std::bit_cast<std::uint64_t>(std::strtod(text.c_str(), nullptr)), bits) << text;
    }
  }
}

TEST(KeyFieldTextTest, FloatTextsOrderLikeTheirEncodings) {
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
      // Keeps the number beside its bytes, so sorting by the bytes carries it along for the check
      // afterwards.
      fields.emplace_back(field, std::strtold(text.c_str(), nullptr));
    }
    auto encoded = [](const Bytes& field) {
      // The output gets its full size before the call, as long as the field itself.
      Bytes out(field.size());
      encode_float_key(field, out);
      return out;
    };
    // Sorts by the encoded bytes alone, compared from the first byte on. The numbers take no part,
    // so their order below is a result and not an input.
    std::sort(fields.begin(), fields.end(),
              [&](const auto& a, const auto& b) { return encoded(a.first) < encoded(b.first); });
    for (std::size_t i = 1; i < fields.size(); ++i) {
      // Equal neighbours are allowed, as two different fields may be shown with the same digits.
      // Starting at 1 gives every place a predecessor.
      ASSERT_LE(fields[i - 1].second, fields[i].second) << length << "-byte fields, place " << i;
    }
  }
}

}  // namespace
}  // namespace vuvudava
