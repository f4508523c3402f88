/*
 * Checks that the key encoders turn field bytes into byte strings whose plain unsigned comparison
 * follows the order of the values, with the float zero as an exception that has its own test.
 * Small wrappers give each encoder a buffer of the right size, and tables hold the expected keys
 * byte by byte. The random order tests encode two fields, take the sign of memcmp on the keys and
 * compare it with an order worked out separately from the fields' bits. Number text is held
 * against the float encoder, and the descending encoder against the complement of the ascending
 * key.
 */
#include "keys/encodings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "numbers/number_text.h"
#include "support/temp_dir.h"

namespace vuvudava {
namespace {

using testing::Bytes;

// The key takes two bytes however long the field is, so the buffer does not follow the field's
// size.
Bytes integer_key(const Bytes& field) {
  Bytes out(2);
  encode_integer_key(field, out);
  return out;
}

// The key is as long as the field, since the float encoding rearranges bits without adding or
// dropping bytes. A field of one byte therefore gives a key of one byte.
Bytes float_key(const Bytes& field) {
  Bytes out(field.size());
  encode_float_key(field, out);
  return out;
}

// The key has the width of an 8-byte float whatever the length of the text, and an empty text
// still fills all eight bytes.
Bytes number_text_key(std::string_view text) {
  Bytes out(8);
  encode_number_text_key(testing::to_bytes(text), out);
  return out;
}

// Lays the value out low byte first. Going through the unsigned type keeps the right shift from
// bringing in sign bits: -1 becomes 0xFFFF and then FF FF.
Bytes int16_field(std::int16_t value) {
  const auto bits = static_cast<std::uint16_t>(value);
  return {static_cast<std::uint8_t>(bits & 0xFF), static_cast<std::uint8_t>(bits >> 8)};
}

// The value of a field in the legacy float layout, worked out from the layout
// itself: 0.1m x 2^(e - 128) with the leading mantissa bit implied.
long double float_value(const Bytes& field) {
  const std::size_t n = field.size();
  const int exponent = field[n - 1];
  // An exponent byte of 0 means zero whatever the mantissa and sign bits hold. The test also has
  // to come before the mantissa is read, because a field of one byte has no byte at n - 2.
  if (exponent == 0) return 0.0L;
  // The top bit of this byte holds the sign, so it is masked off and the implied leading mantissa
  // bit is put in its place.
  long double mantissa = 0x80 | (field[n - 2] & 0x7F);
  for (std::size_t i = n - 2; i-- > 0;) mantissa = mantissa * 256 + field[i];
  // The mantissa was gathered as an integer of 8 * (n - 1) bits, so the scale takes those bits
  // back out. For 1.0 in four bytes the mantissa is 2^23 and the exponent 129 - 128 - 24 = -23,
  // which gives 1.
  const long double magnitude = std::ldexp(mantissa, exponent - 128 - 8 * static_cast<int>(n - 1));
  return (field[n - 2] & 0x80) ? -magnitude : magnitude;
}

int sign_of(long double x) {
  return (x > 0) - (x < 0);
}
// memcmp promises just the sign of its result, not its size, so it is reduced to -1, 0 or 1 before
// it is compared with an oracle.
int sign_of(int x) {
  return (x > 0) - (x < 0);
}

TEST(IntegerKey, EncodesAsOffsetBinaryInValueOrder) {
  struct Case {
    std::int16_t value;
    Bytes expected;
  };
  // Rows must stay in ascending order of value, because the second loop compares each key with the
  // one before it. The keys have the sign bit flipped and the high byte first: -1 is 0xFFFF and
  // becomes 7F FF, just below 80 00 for 0. The step from 255 to 256 would sort the wrong way if
  // the low byte came first.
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
  // The exception is caught by hand so that its kind can be checked as well as its type.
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
  // A positive key is a set bit, the eight exponent bits, then the mantissa from its high byte
  // down. For 1.0 the exponent 0x81 splits over two bytes: 0x80 | 0x40 = C0, and its low bit lands
  // on top of the second byte as 80. A negative number is the complement of its positive key, so
  // -1.0 gives 3F 7F FF FF. Zero gives 81 00 and so on, cut to the field's length, which is why a
  // single zero byte encodes as 81.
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

// A nonzero exponent needs the byte below it for the sign and the top of the mantissa, which a
// field of one byte lacks. A single zero byte does encode, since zero needs no other byte.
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
  // This key is 80 FF FF FF, one step below the 81 00 00 00 of zero.
  EXPECT_GT(zero, float_key({0xFF, 0xFF, 0x7F, 0x01}));  // largest with exponent 1
  EXPECT_EQ(zero, float_key({0x00, 0x00, 0x00, 0x02}));  // 2^-127
  EXPECT_LT(zero, float_key({0x01, 0x00, 0x00, 0x02}));
  EXPECT_LT(zero, float_key({0x00, 0x00, 0x00, 0x03}));
  // The first field is the negative number nearest to zero, and its key 7F 7F FF FF is the highest
  // a negative 4-byte field can have. The second has the largest exponent and encodes as 00 7F FF
  // FF.
  EXPECT_GT(zero, float_key({0x00, 0x00, 0x80, 0x01}));  // every negative number
  EXPECT_GT(zero, float_key({0x00, 0x00, 0x80, 0xFF}));
}

// For numbers other than zero the byte order of the encodings is the numeric
// order, for random pairs and for pairs that differ in one byte.
TEST(FloatKey, ByteOrderIsNumericOrderForNonzeroValues) {
  // Where long double is no wider than double it holds 53 bits. Two 8-byte fields that differ in
  // the lowest mantissa bit could then round to the same value, and the oracle would call them
  // equal while their keys differ.
  if (std::numeric_limits<long double>::digits < 56) {
    GTEST_SKIP() << "long double cannot hold a 56-bit mantissa exactly";
  }
  // A fixed seed makes the generator repeat its sequence, so a failing pair comes back on the next
  // run of the same build.
  std::mt19937 random(20240611);
  // The distribution works on int because the standard does not define it for 8-bit types. The
  // values are narrowed after the draw.
  std::uniform_int_distribution<int> byte(0, 255);
  auto random_float = [&](std::size_t n) {
    Bytes field(n);
    for (std::uint8_t& b : field) b = static_cast<std::uint8_t>(byte(random));
    // An exponent of 0 would make the field zero, the one value whose key does not follow numeric
    // order, so it is replaced by the smallest nonzero exponent.
    if (field[n - 1] == 0) field[n - 1] = 1;
    return field;
  };
  for (const std::size_t n : {std::size_t{4}, std::size_t{8}}) {
    for (int i = 0; i < 20000; ++i) {
      const Bytes a = random_float(n);
      Bytes b = random_float(n);
      // Two random fields nearly always differ in the exponent or the high mantissa bytes, so the
      // low bytes would hardly be tested. Odd rounds copy a and redraw one byte. The draw may hit
      // the old value, and then both sides of the comparison are 0.
      if (i % 2 == 1) {
        b = a;
        const std::size_t at = static_cast<std::size_t>(byte(random)) % n;
        b[at] = static_cast<std::uint8_t>(byte(random));
        // The redrawn byte may have been the exponent, so zero has to be ruled out again.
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
  // 12 is 0.75 x 2^4, so the exponent is 0x84 and the mantissa below the implied bit starts with
  // 0x40. The first byte is 0x80 | 0x42 = C2 and the second 40, with nothing carried over from the
  // even exponent.
  const Bytes twelve = {0xC2, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  const Bytes zero = {0x81, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  // Blanks before the number and a zero fraction leave the key unchanged. Blank, empty and
  // non-numeric texts give the key of zero instead of failing.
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
  // 1.7E38 lies just under 2^127, where the layout's range ends, and 36028797018963967 is 2^55 -
  // 1, a run of 55 one bits. The entries around 1E-39 sit at the lower end of the range.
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
  // Each text has an optional sign, up to 11 digits, an optional fraction and, in about one case
  // of three, an exponent.
  for (int i = 0; i < 200'000; ++i) {
    std::string text = (random() & 1) != 0 ? "-" : "";
    text += std::to_string(random() % 100'000'000'000ULL);
    if ((random() & 1) != 0) text += "." + std::to_string(random() % 1000);
    // Exponents run from -45 to 24. The cast comes before the subtraction because the remainder is
    // unsigned and would wrap below zero. With 11 digits in front the magnitude stays under about
    // 1E35, while the small end goes below the smallest nonzero value.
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
    // This comparison stands outside the try block, so an encoder that throws on a text which did
    // convert fails the test instead of being skipped.
    ASSERT_EQ(number_text_key(text), float_key(Bytes(bytes.begin(), bytes.end()))) << text;
  }
}

TEST(NumberTextKey, SortsInNumericOrder) {
  // Compared as text, "12" would come before "3" and " 0.25" before "0", so this order holds just
  // when the keys follow the values.
  const std::vector<std::string_view> ascending = {"-1000", "-2.5", "-.5", "0",
                                                   " 0.25", "3",    "12",  "1E3"};
  for (std::size_t i = 1; i < ascending.size(); ++i) {
    EXPECT_LT(number_text_key(ascending[i - 1]), number_text_key(ascending[i]))
        << ascending[i - 1] << " vs " << ascending[i];
  }
}

// The binary types: a kind, a size and a byte order.
struct BinaryType {
  const char* name;
  KeyType type;
  std::size_t size;
};

// The order of the rows is part of the contract: the table of known values picks its types by
// index into this list. A new type belongs at the end, or those indexes must change with it.
const std::vector<BinaryType>& binary_types() {
  static const std::vector<BinaryType> types = {
      {"i1", KeyType::signed_binary, 1},   {"i2", KeyType::signed_binary, 2},
      {"i4", KeyType::signed_binary, 4},   {"i8", KeyType::signed_binary, 8},
      {"u1", KeyType::unsigned_binary, 1}, {"u2", KeyType::unsigned_binary, 2},
      {"u4", KeyType::unsigned_binary, 4}, {"u8", KeyType::unsigned_binary, 8},
      {"f4", KeyType::ieee_float, 4},      {"f8", KeyType::ieee_float, 8},
  };
  return types;
}

// The field that holds the low size bytes of bits in the given byte order.
Bytes binary_field(std::uint64_t bits, std::size_t size, ByteOrder order) {
  Bytes field(size);
  for (std::size_t i = 0; i < size; ++i) {
    const auto byte = static_cast<std::uint8_t>(bits >> (8 * i));
    // i counts bytes from the least significant. For 0x1234 in two bytes, little endian gives 34
    // 12 and big endian 12 34.
    field[order == ByteOrder::little_endian ? i : size - 1 - i] = byte;
  }
  return field;
}

// The bits are the number itself and the byte order changes just the field built from it, so both
// orders must lead to the same key.
Bytes binary_key(const BinaryType& type, ByteOrder order, std::uint64_t bits) {
  const Bytes field = binary_field(bits, type.size, order);
  Bytes out(type.size);
  encode_binary_key(field, type.type, order, out);
  return out;
}

// -1, 0 or 1 as a compares with b in the type's numbers: integers by value;
// floats in IEEE 754 totalOrder, worked out from the values, the sign and, for
// NaNs, the payload (a larger payload is further from zero).
int numeric_order(const BinaryType& type, std::uint64_t a, std::uint64_t b) {
  const int bits = static_cast<int>(8 * type.size);
  const std::uint64_t sign_bit = std::uint64_t{1} << (bits - 1);
  switch (type.type) {
    case KeyType::unsigned_binary:
      return (a > b) - (a < b);
    case KeyType::signed_binary: {
      // Sign-extend to 64 bits.
      const auto extend = [&](std::uint64_t x) {
        // Works if x has no bits above the type's size, which the callers ensure by masking. For
        // i1, 0xFF ^ 0x80 = 0x7F, and less 0x80 that wraps to -1, while 0x7F becomes 0xFF and then
        // 0x7F again.
        return static_cast<std::int64_t>((x ^ sign_bit) - sign_bit);
      };
      const std::int64_t x = extend(a);
      const std::int64_t y = extend(b);
      return (x > y) - (x < y);
    }
    default:
      break;
  }
  // Both float widths convert to long double without rounding. The conversion may turn a signaling
  // NaN into a quiet one, so signs and payloads are read from the raw bits below and not from the
  // converted value.
  const auto value = [&](std::uint64_t x) -> long double {
    if (type.size == 4) return std::bit_cast<float>(static_cast<std::uint32_t>(x));
    return std::bit_cast<double>(x);
  };
  const long double x = value(a);
  const long double y = value(b);
  const bool x_negative = (a & sign_bit) != 0;
  const bool y_negative = (b & sign_bit) != 0;
  // NaNs lie beyond the infinities on their sign's side.
  const int x_rank = std::isnan(x) ? (x_negative ? -1 : 1) : 0;
  const int y_rank = std::isnan(y) ? (y_negative ? -1 : 1) : 0;
  if (x_rank != y_rank) return (x_rank > y_rank) - (x_rank < y_rank);
  if (x_rank != 0) {
    // The mask drops the sign alone. The exponent bits stay in, but they are all ones in both NaNs
    // and do not affect the comparison.
    const std::uint64_t x_payload = a & (sign_bit - 1);
    const std::uint64_t y_payload = b & (sign_bit - 1);
    const int by_payload = (x_payload > y_payload) - (x_payload < y_payload);
    return x_negative ? -by_payload : by_payload;
  }
  if (x != y) return (x > y) - (x < y);
  // Equal values with different signs can just be the two zeros. For -0 against +0 this is 0 - 1 =
  // -1, and for equal nonzero values the signs match and it is 0.
  return static_cast<int>(y_negative) - static_cast<int>(x_negative);  // -0 < +0
}

// Bit patterns of one float width in ascending totalOrder: the NaNs of both
// signs, the infinities, the limits, subnormals, both zeros and neighbours that
// differ only in the lowest byte.
template <typename Float, typename Bits>
std::vector<std::uint64_t> ascending_floats() {
  using limits = std::numeric_limits<Float>;
  const auto bits = [](Float value) -> std::uint64_t { return std::bit_cast<Bits>(value); };
  const Bits sign = Bits{1} << (8 * sizeof(Bits) - 1);
  const Bits quiet_nan = std::bit_cast<Bits>(limits::quiet_NaN());
  // Infinity with its lowest bit set is the NaN with the smallest payload. It is kept as bits,
  // because passing it around as a float could make it quiet.
  const Bits signaling_nan = static_cast<Bits>(std::bit_cast<Bits>(limits::infinity()) | 1u);
  const Bits largest_nan = static_cast<Bits>(~sign);
  const Float one_up = std::nextafter(Float{1}, Float{2});
  // Each pattern must be strictly above the one before it, so a new value has to go in at its
  // place. Negative NaNs start with the largest payload, because on that side a larger payload
  // lies further from zero.
  return {sign | largest_nan,
          sign | quiet_nan,
          sign | signaling_nan,
          bits(-limits::infinity()),
          bits(-limits::max()),
          bits(Float{-1e10}),
          bits(Float{-2}),
          bits(-one_up),
          bits(Float{-1}),
          bits(-limits::min()),
          bits(-limits::denorm_min() * 2),
          bits(-limits::denorm_min()),
          bits(Float{-0.0}),
          bits(Float{0.0}),
          bits(limits::denorm_min()),
          bits(limits::denorm_min() * 2),
          bits(std::nextafter(limits::min(), Float{0})),
          bits(limits::min()),
          bits(Float{0.5}),
          bits(Float{1}),
          bits(one_up),
          bits(Float{1.5}),
          bits(Float{1e10}),
          bits(limits::max()),
          bits(limits::infinity()),
          signaling_nan,
          quiet_nan,
          largest_nan};
}

// Bit patterns of one integer type in ascending order: the limits, -1, 0, 1 and
// values that differ only in the lowest byte.
std::vector<std::uint64_t> ascending_integers(const BinaryType& type) {
  const int bits = static_cast<int>(8 * type.size);
  // Shifting a 64-bit value by 64 is undefined, so the 8-byte mask is written out separately.
  const std::uint64_t mask = type.size == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
  std::vector<std::int64_t> values = {-257, -256, -255, -2, -1, 0, 1, 2, 255, 256, 257};
  if (type.type == KeyType::signed_binary) {
    const std::int64_t high = static_cast<std::int64_t>(mask >> 1);
    for (const std::int64_t v : {-high - 1, -high, high - 1, high}) values.push_back(v);
    // Candidates that do not fit the type are dropped. For i1 the limit is 127, so -2 to 2 remain
    // beside -128, -127, 126 and 127.
    std::erase_if(values, [&](std::int64_t v) { return v < -high - 1 || v > high; });
  } else {
    std::erase_if(values,
                  [&](std::int64_t v) { return v < 0 || static_cast<std::uint64_t>(v) > mask; });
    // The two largest values are added after the filter because for u8 they become -2 and -1 as
    // signed numbers, and the test for v < 0 would remove them.
    values.push_back(static_cast<std::int64_t>(mask - 1));
    values.push_back(static_cast<std::int64_t>(mask));
  }
  // The unsigned comparison puts those wrapped u8 maxima at the end, where a signed one would put
  // them first.
  std::sort(values.begin(), values.end(), [&](std::int64_t a, std::int64_t b) {
    return type.type == KeyType::signed_binary
               ? a < b
               : static_cast<std::uint64_t>(a) < static_cast<std::uint64_t>(b);
  });
  // For u1 the value 255 is both a candidate and the maximum. The duplicate has to go, because
  // neighbours in the table must differ.
  values.erase(std::unique(values.begin(), values.end()), values.end());
  std::vector<std::uint64_t> patterns;
  for (const std::int64_t v : values) patterns.push_back(static_cast<std::uint64_t>(v) & mask);
  return patterns;
}

std::vector<std::uint64_t> ascending_values(const BinaryType& type) {
  if (type.type != KeyType::ieee_float) return ascending_integers(type);
  return type.size == 4 ? ascending_floats<float, std::uint32_t>()
                        : ascending_floats<double, std::uint64_t>();
}

TEST(BinaryKey, EncodesKnownValuesMostSignificantByteFirst) {
  struct Case {
    const char* name;
    std::size_t type;  // index into binary_types()
    std::uint64_t bits;
    Bytes expected;
  };
  // Signed integers have their sign bit flipped, so 0x01020304 starts with 81, and unsigned ones
  // stay as they are. Floats with a clear sign bit have it set, and the others are complemented
  // whole: -1.0 is BF800000 and becomes 40 7F FF FF. That puts -0 at 7F FF FF FF, right below +0
  // at 80 00 00 00.
  const std::vector<Case> cases = {
      {"i1 -128", 0, 0x80, {0x00}},
      {"i1 -1", 0, 0xFF, {0x7F}},
      {"i2 1", 1, 0x0001, {0x80, 0x01}},
      {"i4 -1", 2, 0xFFFFFFFF, {0x7F, 0xFF, 0xFF, 0xFF}},
      {"i4 0x01020304", 2, 0x01020304, {0x81, 0x02, 0x03, 0x04}},
      {"i8 minimum", 3, 0x8000000000000000, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"u1 200", 4, 200, {200}},
      {"u2 0x1234", 5, 0x1234, {0x12, 0x34}},
      {"u4 maximum", 6, 0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"u8 0x0102030405060708", 7, 0x0102030405060708, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"f4 1.0", 8, 0x3F800000, {0xBF, 0x80, 0x00, 0x00}},
      {"f4 -1.0", 8, 0xBF800000, {0x40, 0x7F, 0xFF, 0xFF}},
      {"f4 +0", 8, 0x00000000, {0x80, 0x00, 0x00, 0x00}},
      {"f4 -0", 8, 0x80000000, {0x7F, 0xFF, 0xFF, 0xFF}},
      {"f8 2.0", 9, 0x4000000000000000, {0xC0, 0, 0, 0, 0, 0, 0, 0}},
      {"f8 -inf", 9, 0xFFF0000000000000, {0x00, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    const BinaryType& type = binary_types()[c.type];
    EXPECT_EQ(binary_key(type, ByteOrder::little_endian, c.bits), c.expected) << "<" << c.name;
    EXPECT_EQ(binary_key(type, ByteOrder::big_endian, c.bits), c.expected) << ">" << c.name;
  }
}

// Each table lists its values in ascending numeric order; their encodings must
// ascend strictly in byte order, in both byte orders of the field.
TEST(BinaryKey, TablesOfValuesEncodeInNumericOrder) {
  for (const BinaryType& type : binary_types()) {
    const std::vector<std::uint64_t> values = ascending_values(type);
    for (std::size_t i = 1; i < values.size(); ++i) {
      // The table is checked against the oracle first, so a misplaced value is reported as such
      // and not as a wrong encoding. Comparing neighbours is enough, since the order is
      // transitive.
      ASSERT_EQ(numeric_order(type, values[i - 1], values[i]), -1)
          << type.name << ": the table itself is out of order at " << i;
      for (const ByteOrder order : {ByteOrder::little_endian, ByteOrder::big_endian}) {
        EXPECT_LT(binary_key(type, order, values[i - 1]), binary_key(type, order, values[i]))
            << type.name << " (" << (order == ByteOrder::little_endian ? '<' : '>') << ") "
            << std::hex << values[i - 1] << " vs " << values[i];
      }
    }
  }
}

// Random pairs of bit patterns, half of them differing in one byte only: the
// byte order of the encodings is the numeric order, and a field read in
// either byte order gives the same key as the same number in the other.
TEST(BinaryKey, RandomPairsOrderLikeTheirNumbers) {
  std::mt19937_64 random(20251207);
  for (const BinaryType& type : binary_types()) {
    const std::uint64_t mask =
        type.size == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * type.size)) - 1;
    for (int i = 0; i < 20000; ++i) {
      std::uint64_t a = random() & mask;
      std::uint64_t b = random() & mask;
      // In one round of four, b is a with a single byte redrawn, which brings the lower bytes into
      // play. With a shift of 8, bits 8 to 15 are cleared and filled anew.
      if (i % 4 == 1) {
        const auto shift = static_cast<int>(8 * (random() % type.size));
        b = (a & ~(std::uint64_t{0xFF} << shift)) | ((random() & 0xFF) << shift);
      } else if (i % 4 == 2 && type.type == KeyType::ieee_float) {
        // NaNs and infinities are rare among random bits.
        const std::uint64_t exponent = type.size == 4 ? 0x7F800000 : 0x7FF0000000000000;
        // Setting all exponent bits makes a an infinity or a NaN. About half of these rounds do
        // the same to b, so special values meet both each other and ordinary numbers.
        a |= exponent;
        if ((random() & 1) != 0) b |= exponent;
      }
      const Bytes little_a = binary_key(type, ByteOrder::little_endian, a);
      const Bytes little_b = binary_key(type, ByteOrder::little_endian, b);
      const int byte_order = sign_of(std::memcmp(little_a.data(), little_b.data(), type.size));
      ASSERT_EQ(byte_order, numeric_order(type, a, b))
          << type.name << std::hex << ": " << a << " vs " << b;
      ASSERT_EQ(binary_key(type, ByteOrder::big_endian, a), little_a)
          << type.name << std::hex << ": " << a;
    }
  }
}

// The encoder of a descending key writes the complement of the ascending key.
TEST(BinaryKey, DescendingEncoderComplementsEveryByte) {
  std::mt19937_64 random(7);
  for (const BinaryType& type : binary_types()) {
    for (const ByteOrder order : {ByteOrder::little_endian, ByteOrder::big_endian}) {
      // The last argument asks for a descending key. Complementing reverses byte order, so one
      // ascending comparison can serve both directions.
      const BinaryKeyEncoder descending(type.type, type.size, order, true);
      for (int i = 0; i < 1000; ++i) {
        const std::uint64_t bits = random();
        const Bytes field = binary_field(bits, type.size, order);
        Bytes expected = binary_key(type, order, bits);
        for (std::uint8_t& byte : expected) byte = static_cast<std::uint8_t>(~byte);
        // encode gets bare pointers and no length, so the extra byte is a guard that shows whether
        // it wrote more than its size. It is removed before the keys are compared.
        Bytes out(type.size + 1, 0xEE);
        descending.encode(field.data(), out.data());
        ASSERT_EQ(out.back(), 0xEE) << type.name << ": wrote past its size";
        out.pop_back();
        ASSERT_EQ(out, expected) << type.name << std::hex << ": " << bits;
      }
    }
  }
}

}  // namespace
}  // namespace vuvudava
