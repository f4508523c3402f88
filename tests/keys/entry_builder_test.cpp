/*
 * Checks how index entries are put together: the encoded part of each key in table order,
 * complemented for descending keys, then the record number. A builder is made from a key table and
 * a record length, reports the entry's length, and then fills a buffer of that length for each
 * record. Expected entries are spelled out by hand or assembled from the single encoders by a
 * slower reference. Fields that cannot be laid out fail when the builder is made, while numeric
 * fields too short to encode fail when an entry is built.
 */
#include "keys/entry_builder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "base/failure.h"
#include "keys/decimal_fields.h"
#include "keys/encodings.h"
#include "support/temp_dir.h"

namespace vuvudava {
namespace {

using testing::Bytes;
using testing::to_bytes;

// A short form of a key for the tables below. start counts from 1 and length is in bytes. An order
// of 'D' means descending, and both 'A' and a zero character mean ascending. byte_order matters to
// the binary types alone.
struct Key {
  std::int16_t start;
  std::int16_t length;
  KeyType type;
  char order;
  ByteOrder byte_order = ByteOrder::little_endian;
};

// Position k in the order string belongs to key k. The total adds up encoded lengths, not field
// lengths: a number text of 3 bytes counts as 8, and an integer field of 4 bytes as 2.
KeyTable key_table(const std::vector<Key>& keys) {
  KeyTable table;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    table.keys.push_back({keys[k].start, keys[k].length, keys[k].type, keys[k].byte_order});
    table.order_string[k] = keys[k].order;
    table.total_key_length =
        static_cast<std::int16_t>(table.total_key_length + encoded_length(table.keys.back()));
  }
  return table;
}

// The buffer takes its size from the builder, as build_entry expects room for the whole entry. The
// record number is 16 bits wide here, which fits the default suffix of two bytes.
Bytes build(const EntryBuilder& builder, const Bytes& record, std::uint16_t record_number) {
  Bytes entry(builder.entry_length());
  builder.build_entry(record, record_number, entry);
  return entry;
}

Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(EntryBuilder, BuildsTheTypicalJobsEntry) {
  const KeyTable keys =
      key_table({{1, 10, KeyType::characters, 'A'}, {11, 2, KeyType::integer, 'D'}});
  const EntryBuilder builder(keys, 64);
  // Ten characters, two bytes for the integer and two for the record number.
  ASSERT_EQ(builder.entry_length(), 14u);

  Bytes record = to_bytes("SMITH     ");
  record.push_back(0x05);
  record.push_back(0x00);
  record.resize(64, 'x');
  // The integer 5 encodes as 80 05 and, being descending, is complemented to 7F FA. Record number
  // 7 follows low byte first, and the 'x' filler leaves no trace.
  EXPECT_EQ(build(builder, record, 7), concat(to_bytes("SMITH     "), {0x7F, 0xFA, 0x07, 0x00}));
}

TEST(EntryBuilder, EncodesEachKindOfKey) {
  struct Case {
    const char* name;
    Key key;
    Bytes field;  // placed at bytes 3.. of a 12-byte record
    Bytes part;
  };
  // Descending parts are the complement of the ascending ones: "AB" is 41 42 and becomes BE BD.
  // Parts need not be as long as their fields, as the 4-byte integer and the 3-byte number text
  // show.
  const std::vector<Case> cases = {
      {"ascending characters", {3, 2, KeyType::characters, 'A'}, to_bytes("AB"), to_bytes("AB")},
      {"descending characters", {3, 2, KeyType::characters, 'D'}, to_bytes("AB"), {0xBE, 0xBD}},
      {"empty order is ascending",
       {3, 2, KeyType::characters, '\0'},
       to_bytes("AB"),
       to_bytes("AB")},
      {"ascending integer 1", {3, 2, KeyType::integer, 'A'}, {0x01, 0x00}, {0x80, 0x01}},
      {"descending integer 1", {3, 2, KeyType::integer, 'D'}, {0x01, 0x00}, {0x7F, 0xFE}},
      {"integer longer than 2 bytes",
       {3, 4, KeyType::integer, 'A'},
       {0x01, 0x00, 0x7F, 0x7F},
       {0x80, 0x01}},
      {"descending float 1.0",
       {3, 4, KeyType::binary_float, 'D'},
       {0x00, 0x00, 0x00, 0x81},
       {0x3F, 0x7F, 0xFF, 0xFF}},
      {"float of one zero byte", {3, 1, KeyType::binary_float, 'A'}, {0x00}, {0x81}},
      {"number text",
       {3, 3, KeyType::number_text, 'A'},
       to_bytes(" 12"),
       {0xC2, 0x40, 0, 0, 0, 0, 0, 0}},
      {"descending number text",
       {3, 3, KeyType::number_text, 'D'},
       to_bytes(" 12"),
       {0x3D, 0xBF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"<i4 -2",
       {3, 4, KeyType::signed_binary, 'A'},
       {0xFE, 0xFF, 0xFF, 0xFF},
       {0x7F, 0xFF, 0xFF, 0xFE}},
      {"descending <i4 -2",
       {3, 4, KeyType::signed_binary, 'D'},
       {0xFE, 0xFF, 0xFF, 0xFF},
       {0x80, 0x00, 0x00, 0x01}},
      {">u2 0x1234",
       {3, 2, KeyType::unsigned_binary, 'A', ByteOrder::big_endian},
       {0x12, 0x34},
       {0x12, 0x34}},
      {"descending i1 5", {3, 1, KeyType::signed_binary, 'D'}, {0x05}, {0x7A}},
      {">f8 -1.0",
       {3, 8, KeyType::ieee_float, 'A', ByteOrder::big_endian},
       {0xBF, 0xF0, 0, 0, 0, 0, 0, 0},
       {0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"descending <f4 1.0",
       {3, 4, KeyType::ieee_float, 'D'},
       {0x00, 0x00, 0x80, 0x3F},
       {0x40, 0x7F, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    const EntryBuilder builder(key_table({c.key}), 12);
    Bytes record(12, '-');
    // Position 3 counted from 1 is offset 2. The '-' filler around the field would show up in the
    // part if the builder read from the wrong place.
    std::copy(c.field.begin(), c.field.end(), record.begin() + 2);
    // The two bytes of 0x0102 differ, so the expected 02 01 also pins the order of the suffix.
    EXPECT_EQ(build(builder, record, 0x0102), concat(c.part, {0x02, 0x01})) << c.name;
  }
}

// The entry put together key by key from the encoders, flipped for
// descending keys: what build_entry must write.
Bytes reference_entry(const KeyTable& keys, const Bytes& record, std::uint16_t record_number) {
  Bytes entry;
  for (std::size_t k = 0; k < keys.keys.size(); ++k) {
    const KeyField& key = keys.keys[k];
    // Starts count from 1, hence the - 1. A character field of length 0 gives an empty span and
    // adds nothing to the entry.
    const std::span<const std::uint8_t> field(record.data() + key.start - 1,
                                              static_cast<std::size_t>(key.length));
    // The encoders write into a buffer of the encoded length, which may be shorter or longer than
    // the field.
    Bytes part(static_cast<std::size_t>(encoded_length(key)));
    switch (key.type) {
      case KeyType::integer:
        encode_integer_key(field, part);
        break;
      case KeyType::binary_float:
        encode_float_key(field, part);
        break;
      case KeyType::number_text:
        encode_number_text_key(field, part);
        break;
      case KeyType::characters:
        part.assign(field.begin(), field.end());
        break;
      case KeyType::signed_binary:
      case KeyType::unsigned_binary:
      case KeyType::ieee_float:
        encode_binary_key(field, key.type, key.byte_order, part);
        break;
      case KeyType::packed_decimal:
      case KeyType::zoned_decimal:
        encode_decimal_key(key.type, field, part);
        break;
    }
    // The complement is applied after encoding and to this part alone, so neighbouring keys can
    // run in different directions.
    if (keys.descending(k)) {
      for (std::uint8_t& byte : part) byte = static_cast<std::uint8_t>(~byte);
    }
    entry.insert(entry.end(), part.begin(), part.end());
  }
  // The record number is never complemented, whatever the order of the keys. This matches the
  // builder's default suffix, so the reference does not cover other layouts.
  entry.push_back(static_cast<std::uint8_t>(record_number & 0xFF));
  entry.push_back(static_cast<std::uint8_t>(record_number >> 8));
  return entry;
}

TEST(EntryBuilder, MatchesTheEncodersKeyByKey) {
  // Random key tables over random records: character fields of every length
  // up to 20 (the word copies cover 8 to 16), integers, floats, number text,
  // the binary types and PD and ZD, ascending and descending, overlapping
  // freely.
  constexpr std::int32_t record_length = 40;
  std::mt19937_64 random(20250104);
  for (int table = 0; table < 2000; ++table) {
    std::vector<Key> keys;
    const std::size_t key_count = 1 + random() % 5;
    for (std::size_t k = 0; k < key_count; ++k) {
      Key key{};
      key.order = (random() & 1) != 0 ? 'D' : 'A';
      // Three of the eight draws go to the binary types, which have the most combinations of type,
      // size and byte order.
      switch (random() % 8) {
        case 0:
          key.type = KeyType::integer;
          // Two or three bytes: a field of one byte would make both sides fail, and a longer one
          // checks that the extra byte is ignored.
          key.length = static_cast<std::int16_t>(2 + random() % 2);
          break;
        case 1:
          key.type = KeyType::binary_float;
          key.length = (random() & 1) != 0 ? 4 : 8;
          break;
        case 2:
          key.type = KeyType::number_text;
          key.length = static_cast<std::int16_t>(1 + random() % 12);
          break;
        case 3:
        case 4:
        case 5: {
          static constexpr KeyType binary[] = {KeyType::signed_binary, KeyType::unsigned_binary,
                                               KeyType::ieee_float};
          key.type = binary[random() % 3];
          key.length = static_cast<std::int16_t>(std::int16_t{1} << (random() % 4));
          // Binary sizes are drawn as 1, 2, 4 or 8, but floats exist in 4 and 8 bytes only, so the
          // smaller draws are raised to 4.
          if (key.type == KeyType::ieee_float && key.length < 4) key.length = 4;
          key.byte_order = (random() & 1) != 0 ? ByteOrder::big_endian : ByteOrder::little_endian;
          break;
        }
        case 6:
          key.type = (random() & 1) != 0 ? KeyType::packed_decimal : KeyType::zoned_decimal;
          key.length = static_cast<std::int16_t>(1 + random() % 16);
          break;
        default:
          key.type = KeyType::characters;
          key.length = static_cast<std::int16_t>(random() % 21);
          break;
      }
      // Keeps the field inside the record: with 20 bytes the start is at most 21, and the field
      // ends at byte 40. A field of length 0 may start at 41, right after the last byte.
      key.start = static_cast<std::int16_t>(1 + random() % (record_length - key.length + 1));
      keys.push_back(key);
    }
    const KeyTable key_table_ = key_table(keys);
    const EntryBuilder builder(key_table_, record_length);
    for (int r = 0; r < 20; ++r) {
      // Digits, blanks, points and signs, so that number text reads as numbers.
      static constexpr char bytes[] =
          "0123456789  .-+\x81\xFF"
          "\x00"
          "A";
      Bytes record(record_length);
      for (std::uint8_t& byte : record) {
        // sizeof counts the zero byte inside the text, where strlen would stop. The - 1 leaves out
        // just the terminator.
        byte = static_cast<std::uint8_t>(bytes[random() % (sizeof bytes - 1)]);
      }
      const auto record_number = static_cast<std::uint16_t>(random());
      Bytes expected;
      try {
        expected = reference_entry(key_table_, record, record_number);
      } catch (const Failure&) {
        continue;  // number text out of range: no entry either way
      }
      // The builder runs outside the try block, so if it throws on a record that the reference
      // could encode, the test fails.
      ASSERT_EQ(build(builder, record, record_number), expected) << "table " << table;
    }
  }
}

TEST(EntryBuilder, PutsPartsInKeyOrderWhateverTheirPlaceInTheRecord) {
  const KeyTable keys = key_table({{5, 2, KeyType::characters, 'A'},
                                   {1, 2, KeyType::integer, 'A'},
                                   {2, 3, KeyType::characters, 'D'}});
  const EntryBuilder builder(keys, 6);
  EXPECT_EQ(builder.entry_length(), 2u + 2u + 3u + 2u);
  // The first key takes "EF" from the end of the record. The integer is 0x0201 and encodes as 82
  // 01, and the descending field 02 'C' 'D' becomes FD BC BB. Byte 2 serves two keys at once.
  // Record number 256 ends the entry as 00 01.
  EXPECT_EQ(build(builder,
                  to_bytes("\x01\x02"
                           "CDEF"),
                  256),
            (Bytes{'E', 'F', 0x82, 0x01, 0xFD, 0xBC, 0xBB, 0x00, 0x01}));
}

// An empty key table is valid and the record's contents then have no effect. 32767 is 0x7FFF and
// is stored as FF 7F.
TEST(EntryBuilder, WithoutKeysTheEntryIsTheRecordNumber) {
  const EntryBuilder builder(KeyTable{}, 20);
  ASSERT_EQ(builder.entry_length(), 2u);
  EXPECT_EQ(build(builder, Bytes(20, 'z'), 1), (Bytes{0x01, 0x00}));
  EXPECT_EQ(build(builder, Bytes(20, 'z'), 32767), (Bytes{0xFF, 0x7F}));
}

TEST(EntryBuilder, TheSuffixHasTheWidthAndOrderItIsGiven) {
  // The typical job's entry with each suffix layout; the key part is the same.
  const KeyTable keys =
      key_table({{1, 10, KeyType::characters, 'A'}, {11, 2, KeyType::integer, 'D'}});
  Bytes record = to_bytes("SMITH     ");
  record.push_back(0x05);
  record.push_back(0x00);
  record.resize(64, 'x');
  const Bytes key = concat(to_bytes("SMITH     "), {0x7F, 0xFA});
  struct Case {
    RecordNumberSuffix suffix;
    std::uint32_t record_number;
    Bytes suffix_bytes;
  };
  // The bytes of each mixed number differ, so a swapped order or a lost byte would show. The last
  // row is the largest 32-bit number, which fills all four bytes.
  const std::vector<Case> cases = {
      {{2, SuffixOrder::low_byte_first}, 0x0107, {0x07, 0x01}},
      {{2, SuffixOrder::high_byte_first}, 0x0107, {0x01, 0x07}},
      {{4, SuffixOrder::low_byte_first}, 0x01020307, {0x07, 0x03, 0x02, 0x01}},
      {{4, SuffixOrder::high_byte_first}, 0x01020307, {0x01, 0x02, 0x03, 0x07}},
      {{4, SuffixOrder::low_byte_first}, 4294967295u, {0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    const EntryBuilder builder(keys, 64, c.suffix);
    EXPECT_EQ(builder.entry_length(), 12u + c.suffix.width);
    Bytes entry(builder.entry_length());
    // Called directly because the build helper takes a 16-bit record number and would cut the
    // wider ones.
    builder.build_entry(record, c.record_number, entry);
    EXPECT_EQ(entry, concat(key, c.suffix_bytes)) << c.record_number;
    // Reads the number back out of the finished entry, so writing and reading are checked to agree
    // on width, order and place.
    EXPECT_EQ(c.suffix.record_number_of(entry), c.record_number);
  }
}

TEST(EntryBuilder, AcceptsFieldsThatEndAtTheRecordsLastByte) {
  const EntryBuilder builder(key_table({{1, 10, KeyType::characters, 'A'}}), 10);
  EXPECT_EQ(build(builder, to_bytes("ABCDEFGHIJ"), 3), concat(to_bytes("ABCDEFGHIJ"), {3, 0}));
  // Start 9 with length 2 ends at 9 + 2 - 1 = 10, the last byte of the record.
  EXPECT_NO_THROW(EntryBuilder(key_table({{9, 2, KeyType::integer, 'A'}}), 10));
}

TEST(EntryBuilder, RefusesFieldsItCannotLay) {
  struct Case {
    const char* name;
    std::vector<Key> keys;
    FailureKind failure;
  };
  // The end of a field is start + length - 1 and may not pass 10. Number text is measured by its
  // 11 bytes in the record, not by the 8 of its key. Keys are checked in table order and the first
  // bad one decides the failure. Within one key a start below 1 outweighs an overflow: start -5
  // with length 40 would end at 34 but counts as an illegal call.
  const std::vector<Case> cases = {
      {"field past the record's end",
       {{10, 2, KeyType::characters, 'A'}},
       FailureKind::field_overflow},
      {"start past the record's end",
       {{12, 1, KeyType::characters, 'A'}},
       FailureKind::field_overflow},
      {"long number-text field", {{1, 11, KeyType::number_text, 'A'}}, FailureKind::field_overflow},
      {"negative start", {{-1, 2, KeyType::characters, 'A'}}, FailureKind::illegal_function_call},
      {"start of 0", {{0, 2, KeyType::characters, 'A'}}, FailureKind::illegal_function_call},
      {"first bad key decides: overflow",
       {{1, 2, KeyType::characters, 'A'},
        {9, 5, KeyType::characters, 'A'},
        {-3, 2, KeyType::integer, 'A'}},
       FailureKind::field_overflow},
      {"first bad key decides: negative start",
       {{-3, 2, KeyType::integer, 'A'}, {9, 5, KeyType::characters, 'A'}},
       FailureKind::illegal_function_call},
      {"negative start with a field beyond the record",
       {{-5, 40, KeyType::characters, 'A'}},
       FailureKind::illegal_function_call},
      {"binary field of 3 bytes",
       {{1, 3, KeyType::signed_binary, 'A'}},
       FailureKind::illegal_function_call},
      {"binary field beyond the record",
       {{5, 8, KeyType::unsigned_binary, 'A'}},
       FailureKind::field_overflow},
  };
  for (const Case& c : cases) {
    try {
      EntryBuilder builder(key_table(c.keys), 10);
      // ADD_FAILURE lets the loop go on to the remaining cases, where FAIL would leave the test at
      // the first one.
      ADD_FAILURE() << c.name << ": no failure";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.kind(), c.failure) << c.name;
    }
  }
}

TEST(EntryBuilder, NumericFieldsOfOneByteFailWhenBuilt) {
  struct Case {
    const char* name;
    Key key;
  };
  const std::vector<Case> cases = {
      {"integer", {2, 1, KeyType::integer, 'A'}},
      {"float with a nonzero byte", {2, 1, KeyType::binary_float, 'D'}},
  };
  for (const Case& c : cases) {
    // Making the builder must succeed, so it stays outside the try block. The fields lie inside
    // the record, and their length of 1 does not matter until an entry is built.
    const EntryBuilder builder(key_table({c.key}), 4);
    try {
      // The key reads the 0x07 at position 2. The value has to be nonzero for the float case,
      // since a single zero byte encodes as zero without a failure.
      build(builder, {0x00, 0x07, 0x00, 0x00}, 1);
      ADD_FAILURE() << c.name << ": no failure";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.kind(), FailureKind::illegal_function_call) << c.name;
    }
  }
}

}  // namespace
}  // namespace vuvudava
