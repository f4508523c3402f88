// PD and ZD fields: what each sign form and each invalid form reads as, and
// that their entry bytes order fields as their numbers do, compared here in
// 128-bit integers, with invalid fields after every valid value.

#include "keys/decimal_fields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/decimal_writer.h"
#include "support/temp_dir.h"

namespace vuvudava {
namespace {

using testing::Bytes;
using testing::decimal_of;
using testing::Int128;
using testing::packed;
using testing::power_of_ten;
using testing::zoned;
using testing::zoned_last_byte;
using testing::ZonedForm;

constexpr KeyType PD = KeyType::packed_decimal;
constexpr KeyType ZD = KeyType::zoned_decimal;

Bytes encoded(KeyType type, const Bytes& field) {
  Bytes out(field.size() + 1, 0xAA);
  encode_decimal_key(type, field, out);
  return out;
}

// The value as a person reads it, or "invalid".
std::string reading_of(KeyType type, const Bytes& field) {
  const std::optional<DecimalValue> value = read_decimal_field(type, field);
  if (!value) return "invalid";
  const std::size_t first = value->digits.find_first_not_of('0');
  if (first == std::string::npos) return value->negative ? "-0" : "0";
  return (value->negative ? "-" : "") + value->digits.substr(first);
}

std::string hex_of(const Bytes& bytes) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string text;
  for (const std::uint8_t byte : bytes) {
    text += hex[byte >> 4];
    text += hex[byte & 0x0F];
  }
  return text;
}

struct Case {
  KeyType type;
  Bytes field;
  std::string reading;  // "invalid" for an invalid field
};

std::vector<Case> sign_and_limit_cases() {
  const std::string nines_31(31, '9');
  return {
      // PD: every sign nibble, one byte, the limits, both zeros.
      {PD, {0x1A}, "1"},
      {PD, {0x1B}, "-1"},
      {PD, {0x1C}, "1"},
      {PD, {0x1D}, "-1"},
      {PD, {0x1E}, "1"},
      {PD, {0x1F}, "1"},
      {PD, {0x0C}, "0"},
      {PD, {0x0D}, "-0"},
      {PD, {0x9D}, "-9"},
      {PD, {0x00, 0x00, 0x0C}, "0"},
      {PD, {0x00, 0x00, 0x0D}, "-0"},
      {PD, {0x12, 0x34, 0x5C}, "12345"},
      {PD, {0x01, 0x23, 0x4D}, "-1234"},
      {PD, Bytes(15, 0x99), "invalid"},
      {PD, packed(power_of_ten(31) - 1, 16), nines_31},
      {PD, packed(-(power_of_ten(31) - 1), 16), "-" + nines_31},
      // PD: every invalid form.
      {PD, {0x1A, 0x1C}, "invalid"},  // a sign nibble inside the digits
      {PD, {0xA1, 0x1C}, "invalid"},  // a high nibble above 9
      {PD, {0x12, 0xFC}, "invalid"},  // the last byte's digit above 9
      {PD, {0x10}, "invalid"},        // sign nibbles 0..9
      {PD, {0x19}, "invalid"},
      {PD, {0x40, 0x40, 0x40}, "invalid"},  // EBCDIC blanks
      {PD, {0x00, 0x00, 0x00}, "invalid"},
      // ZD: every EBCDIC zone, ASCII digits and 'p'..'y', the overpunch
      // letters, one byte, the limits, both zeros.
      {ZD, {0xF1, 0xF2, 0xC3}, "123"},
      {ZD, {0xF1, 0xF2, 0xF3}, "123"},
      {ZD, {0xF1, 0xF2, 0xA3}, "123"},
      {ZD, {0xF1, 0xF2, 0xE3}, "123"},
      {ZD, {0xF1, 0xF2, 0xD3}, "-123"},
      {ZD, {0xF1, 0xF2, 0xB3}, "-123"},
      {ZD, {'1', '2', '3'}, "123"},
      {ZD, {'1', '2', 's'}, "-123"},
      {ZD, {'0', 'p'}, "-0"},
      {ZD, {'9', 'y'}, "-99"},
      {ZD, {'1', '{'}, "10"},
      {ZD, {'1', 'A'}, "11"},
      {ZD, {'1', 'I'}, "19"},
      {ZD, {'1', '}'}, "-10"},
      {ZD, {'1', 'J'}, "-11"},
      {ZD, {'1', 'R'}, "-19"},
      {ZD, {'5'}, "5"},
      {ZD, {0xD0}, "-0"},
      {ZD, {0xC0}, "0"},
      {ZD, {' ', ' ', '7'}, "7"},       // ASCII blanks read as 0
      {ZD, {0x40, 0xF7}, "7"},          // an EBCDIC blank
      {ZD, {0x31, 0xC1, 0xF1}, "111"},  // any zone in a leading byte
      {ZD, Bytes(31, '9'), nines_31},
      {ZD, zoned(-(power_of_ten(31) - 1), 31, ZonedForm::ebcdic), "-" + nines_31},
      // ZD: every invalid form.
      {ZD, {0x3A, '1'}, "invalid"},  // a leading low nibble above 9
      {ZD, {0xFF, 0xF1}, "invalid"},
      {ZD, {'1', 0x3A}, "invalid"},  // a last byte of no sign form
      {ZD, {'1', 0x7A}, "invalid"},
      {ZD, {'1', 0x7C}, "invalid"},
      {ZD, {'1', 'S'}, "invalid"},
      {ZD, {'1', ' '}, "invalid"},
      {ZD, {'1', 0x40}, "invalid"},
      {ZD, {'1', 0x00}, "invalid"},
      {ZD, {'1', 0x9C}, "invalid"},
      {ZD, {'1', 0xCA}, "invalid"},
      {ZD, {'1', 0xDF}, "invalid"},
  };
}

TEST(DecimalFields, EverySignAndInvalidFormReadsAsItsValue) {
  for (const Case& c : sign_and_limit_cases()) {
    const std::string what =
        key_type_name(c.type, ByteOrder::little_endian, 0) + " " + hex_of(c.field);
    EXPECT_EQ(reading_of(c.type, c.field), c.reading) << what;
    const Bytes entry = encoded(c.type, c.field);
    ASSERT_EQ(entry.size(), c.field.size() + 1) << what;
    if (c.reading == "invalid") {
      EXPECT_EQ(entry, [&] {
        Bytes raw = {decimal_invalid_class};
        raw.insert(raw.end(), c.field.begin(), c.field.end());
        return raw;
      }()) << what;
    } else {
      const bool below_zero = c.reading[0] == '-' && c.reading != "-0";
      EXPECT_EQ(entry[0], below_zero ? decimal_negative_class : decimal_positive_class) << what;
    }
  }
}

// A digit nibble of A to F anywhere makes a field invalid, in every length (the
// check goes eight bytes at a time); the high nibble of a leading ZD byte is
// never a digit and may be anything.
TEST(DecimalFields, EveryPlaceOfANibbleAboveNineMakesTheFieldInvalid) {
  for (std::size_t length = 1; length <= 16; ++length) {
    const Bytes valid = packed(power_of_ten(static_cast<int>(2 * length - 1)) / 9, length);
    ASSERT_EQ(encoded(PD, valid)[0], decimal_positive_class) << length;
    for (std::size_t nibble = 0; nibble < 2 * length - 1; ++nibble) {
      for (int bad = 0xA; bad <= 0xF; ++bad) {
        Bytes field = valid;
        std::uint8_t& byte = field[nibble / 2];
        byte = static_cast<std::uint8_t>(nibble % 2 == 0 ? (byte & 0x0F) | bad << 4
                                                         : (byte & 0xF0) | bad);
        EXPECT_EQ(encoded(PD, field)[0], decimal_invalid_class) << hex_of(field);
      }
    }
  }
  for (std::size_t length = 1; length <= 31; ++length) {
    const Bytes valid = zoned(power_of_ten(static_cast<int>(length)) / 9, length, ZonedForm::ascii);
    for (std::size_t at = 0; at + 1 < length; ++at) {
      for (int bad = 0xA; bad <= 0xF; ++bad) {
        Bytes field = valid;
        field[at] = static_cast<std::uint8_t>((field[at] & 0xF0) | bad);
        EXPECT_EQ(encoded(ZD, field)[0], decimal_invalid_class) << hex_of(field);
        field = valid;
        field[at] = static_cast<std::uint8_t>((field[at] & 0x0F) | bad << 4);
        EXPECT_EQ(encoded(ZD, field), encoded(ZD, valid)) << hex_of(field);
      }
    }
  }
}

TEST(DecimalFields, BothZerosAndEveryFormOfOneValueEncodeAlike) {
  for (const std::size_t length : {1u, 2u, 9u, 16u}) {
    EXPECT_EQ(encoded(PD, packed(0, length, 0xD)), encoded(PD, packed(0, length, 0xC))) << length;
    for (const int sign : {0xA, 0xE, 0xF}) {
      EXPECT_EQ(
          encoded(PD, packed(42 % power_of_ten(static_cast<int>(2 * length - 1)), length, sign)),
          encoded(PD, packed(42 % power_of_ten(static_cast<int>(2 * length - 1)), length)));
    }
    EXPECT_EQ(encoded(PD, packed(-7, length, 0xB)), encoded(PD, packed(-7, length, 0xD)));
  }
  for (const std::size_t length : {1u, 2u, 18u, 31u}) {
    const Bytes zero = encoded(ZD, zoned(0, length, ZonedForm::ebcdic));
    const Int128 some = -(power_of_ten(static_cast<int>(length)) / 3);
    const Bytes some_bytes = encoded(ZD, zoned(some, length, ZonedForm::ascii));
    for (unsigned variant = 0; variant < 12; ++variant) {
      for (const ZonedForm form : {ZonedForm::ebcdic, ZonedForm::ascii, ZonedForm::overpunch}) {
        Bytes minus_zero = zoned(0, length, form, variant);
        minus_zero.back() = zoned_last_byte(0, true, form, variant);
        EXPECT_EQ(encoded(ZD, minus_zero), zero) << length << " " << hex_of(minus_zero);
        EXPECT_EQ(encoded(ZD, zoned(some, length, form, variant)), some_bytes)
            << length << " " << hex_of(zoned(some, length, form, variant));
      }
    }
  }
}

// A field of the model: valid with its value, or invalid with its bytes.
struct ModelField {
  Bytes bytes;
  std::optional<Int128> value;
};

// -1, 0 or 1: the order fields must have, worked out from their numbers.
int model_order(const ModelField& a, const ModelField& b) {
  if (a.value && b.value) return (*a.value > *b.value) - (*a.value < *b.value);
  if (a.value) return -1;
  if (b.value) return 1;
  return (a.bytes > b.bytes) - (a.bytes < b.bytes);
}

int byte_order(const Bytes& a, const Bytes& b) {
  return (a > b) - (a < b);
}

// A random field of the type and length: mostly valid values of every size
// and sign in every form, sometimes the limits, sometimes an invalid field.
ModelField random_field(KeyType type, std::size_t length, std::mt19937_64& random) {
  const int digits = type == PD ? static_cast<int>(2 * length - 1) : static_cast<int>(length);
  const Int128 limit = power_of_ten(digits) - 1;
  Int128 value = 0;
  switch (random() % 6) {
    case 0:
      value = (random() & 1) != 0 ? limit : -limit;
      break;
    case 1:
      value = static_cast<Int128>(random() % 5) - 2;
      break;
    case 2: {
      // A random bit pattern cut to a field's bytes: usually invalid.
      ModelField field;
      field.bytes.resize(length);
      for (std::uint8_t& byte : field.bytes) byte = static_cast<std::uint8_t>(random());
      if (const std::optional<DecimalValue> read = read_decimal_field(type, field.bytes)) {
        Int128 parsed = 0;
        for (const char digit : read->digits) parsed = parsed * 10 + (digit - '0');
        field.value = read->negative ? -parsed : parsed;
      }
      return field;
    }
    default: {
      const Int128 magnitude = ((static_cast<Int128>(random()) << 64) | random()) %
                               (power_of_ten(1 + static_cast<int>(random() % digits)));
      value = (random() & 1) != 0 ? -magnitude : magnitude;
      break;
    }
  }
  ModelField field;
  field.value = value;
  if (type == PD) {
    static constexpr int positive[] = {0xA, 0xC, 0xE, 0xF};
    static constexpr int negative[] = {0xB, 0xD};
    field.bytes =
        packed(value, length, value < 0 ? negative[random() % 2] : positive[random() % 4]);
  } else {
    static constexpr ZonedForm forms[] = {ZonedForm::ebcdic, ZonedForm::ascii,
                                          ZonedForm::overpunch};
    field.bytes = zoned(value, length, forms[random() % 3], static_cast<unsigned>(random()));
  }
  return field;
}

// Random pairs of fields of every length: their entry bytes compare as their
// numbers do, invalid fields after every value and among themselves by their
// bytes; the complement of a descending key reverses every comparison.
TEST(DecimalFields, RandomPairsOrderLikeTheirNumbers) {
  std::mt19937_64 random(20260421);
  for (const KeyType type : {PD, ZD}) {
    const std::size_t longest = type == PD ? 16 : 31;
    for (std::size_t length = 1; length <= longest; ++length) {
      for (int pair = 0; pair < 400; ++pair) {
        const ModelField a = random_field(type, length, random);
        const ModelField b = random_field(type, length, random);
        const Bytes x = encoded(type, a.bytes);
        const Bytes y = encoded(type, b.bytes);
        ASSERT_EQ(byte_order(x, y), model_order(a, b))
            << (type == PD ? "PD " : "ZD ") << hex_of(a.bytes) << " "
            << (a.value ? decimal_of(*a.value) : "invalid") << " against " << hex_of(b.bytes) << " "
            << (b.value ? decimal_of(*b.value) : "invalid");
        Bytes x_descending = x;
        Bytes y_descending = y;
        for (std::uint8_t& byte : x_descending) byte = static_cast<std::uint8_t>(~byte);
        for (std::uint8_t& byte : y_descending) byte = static_cast<std::uint8_t>(~byte);
        ASSERT_EQ(byte_order(x_descending, y_descending), -model_order(a, b));
      }
    }
  }
}

// Descending, an invalid field comes before every valid value: its class
// byte complemented is the lowest of the three.
TEST(DecimalFields, DescendingPutsInvalidFieldsFirst) {
  const auto flipped = [](Bytes bytes) {
    for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(~byte);
    return bytes;
  };
  const Bytes invalid = flipped(encoded(PD, {0x99, 0x99, 0x90}));
  for (const Int128 value : {power_of_ten(5) - 1, Int128{0}, -(power_of_ten(5) - 1)}) {
    EXPECT_LT(invalid, flipped(encoded(PD, packed(value, 3)))) << decimal_of(value);
  }
}

}  // namespace
}  // namespace vuvudava
