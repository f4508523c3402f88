// Whole jobs sorted by the binary key types ("<i4", ">u2", "<f8", ...), run by
// the built program and checked against an order worked out here from the
// decoded numbers.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <compare>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/job_run.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace vuvudava {
namespace {

using testing::Bytes;
using testing::TempDir;

enum class Kind { signed_integer, unsigned_integer, ieee_float };

struct BinaryType {
  char kind_letter;  // i, u or f
  Kind kind;
  std::size_t size;
};

constexpr BinaryType binary_types[] = {
    {'i', Kind::signed_integer, 1},   {'i', Kind::signed_integer, 2},
    {'i', Kind::signed_integer, 4},   {'i', Kind::signed_integer, 8},
    {'u', Kind::unsigned_integer, 1}, {'u', Kind::unsigned_integer, 2},
    {'u', Kind::unsigned_integer, 4}, {'u', Kind::unsigned_integer, 8},
    {'f', Kind::ieee_float, 4},       {'f', Kind::ieee_float, 8},
};

constexpr std::size_t record_length = 16;
constexpr std::size_t key_start = 5;  // counted from 1
constexpr int record_count = 700;     // beyond 256, so that ties show the suffix's byte order

std::uint64_t mask_of(std::size_t size) {
  return size == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * size)) - 1;
}

// Values that a key of the type takes: its limits and the values around zero,
// for floats also both zeros, the infinities, NaNs of both signs and
// subnormals; then random bit patterns.
std::vector<std::uint64_t> special_values(const BinaryType& type) {
  const std::uint64_t mask = mask_of(type.size);
  const std::uint64_t sign = std::uint64_t{1} << (8 * type.size - 1);
  if (type.kind != Kind::ieee_float) {
    return {0, 1, 2, mask, mask - 1, sign, sign - 1, sign + 1, 0xFF & mask, 0x100 & mask};
  }
  const auto bits = [&](double value) -> std::uint64_t {
    if (type.size == 4) return std::bit_cast<std::uint32_t>(static_cast<float>(value));
    return std::bit_cast<std::uint64_t>(value);
  };
  const std::uint64_t infinity = bits(std::numeric_limits<double>::infinity());
  const std::uint64_t quiet = bits(std::numeric_limits<double>::quiet_NaN());
  return {bits(0.0),
          bits(-0.0),
          infinity,
          sign | infinity,
          quiet,
          sign | quiet,
          infinity | 1,
          sign | infinity | 1,
          1,
          sign | 1,
          bits(1.0),
          bits(-1.0),
          bits(1.5),
          bits(-2.5),
          (sign - 1) ^ infinity /* largest subnormal */,
          bits(1e30),
          bits(-1e30)};
}

struct Record {
  int number;
  std::uint64_t bits;  // the key's value
  char letter;         // the second key
};

// How records with equal keys are ordered.
enum class Ties { low_byte_first, record_number };

struct ArgumentsRow {
  const char* name;
  std::vector<std::string> arguments;
  Ties ties;
};

// -1, 0 or 1: the numbers of a and b compared, floats in IEEE 754 totalOrder.
int compare_values(const BinaryType& type, std::uint64_t a, std::uint64_t b) {
  const auto sign_of = [](auto ordering) { return (ordering > 0) - (ordering < 0); };
  switch (type.kind) {
    case Kind::unsigned_integer:
      return (a > b) - (a < b);
    case Kind::signed_integer: {
      const int unused_bits = static_cast<int>(64 - 8 * type.size);
      const std::int64_t x = static_cast<std::int64_t>(a << unused_bits) >> unused_bits;
      const std::int64_t y = static_cast<std::int64_t>(b << unused_bits) >> unused_bits;
      return (x > y) - (x < y);
    }
    case Kind::ieee_float:
      if (type.size == 4) {
        return sign_of(std::strong_order(std::bit_cast<float>(static_cast<std::uint32_t>(a)),
                                         std::bit_cast<float>(static_cast<std::uint32_t>(b))));
      }
      return sign_of(std::strong_order(std::bit_cast<double>(a), std::bit_cast<double>(b)));
  }
  return 0;
}

// The index the job must write: the records in the suffix's order of ties,
// then stably sorted by the binary key (reversed when descending) and the
// letter.
Bytes expected_index(std::vector<Record> records, const BinaryType& type, bool descending,
                     Ties ties) {
  std::sort(records.begin(), records.end(), [&](const Record& a, const Record& b) {
    if (ties == Ties::record_number) return a.number < b.number;
    return std::pair(a.number & 0xFF, a.number >> 8) < std::pair(b.number & 0xFF, b.number >> 8);
  });
  std::stable_sort(records.begin(), records.end(), [&](const Record& a, const Record& b) {
    const int by_value = compare_values(type, a.bits, b.bits) * (descending ? -1 : 1);
    if (by_value != 0) return by_value < 0;
    return a.letter < b.letter;
  });
  Bytes index;
  for (const Record& record : records) {
    char line[16];
    std::snprintf(line, sizeof line, "%06d\r\n", record.number);
    index.insert(index.end(), line, line + 8);
  }
  index.push_back(0x1A);
  while (index.size() % 128 != 0) index.push_back(0x1A);
  return index;
}

struct BinaryJob {
  std::string control;
  Bytes data;
  std::vector<Record> records;
};

// Records of 16 bytes: a letter (the second key), filler, the binary key at
// bytes 5.., filler; then an all-zero record that ends the data.
BinaryJob make_job(const BinaryType& type, bool big_endian, bool descending, unsigned seed) {
  const std::string type_text =
      std::string{big_endian ? '>' : '<', type.kind_letter} + std::to_string(type.size);
  BinaryJob job;
  job.control = "DATA.DAT\r\n" + std::to_string(record_length) + "\r\nIDX.TXT\r\n" +
                std::to_string(key_start) + "," + std::to_string(type.size) + "\r\n" + type_text +
                "\r\n" + (descending ? "D" : "A") + "\r\n1,1\r\nC\r\nA\r\n0\r\nA\r\n1\r\n";
  std::mt19937_64 random(seed);
  const std::vector<std::uint64_t> specials = special_values(type);
  for (int r = 1; r <= record_count; ++r) {
    Record record{r, 0, static_cast<char>('a' + random() % 2)};
    // Often a special value, so that many records tie and the letter and the
    // record number decide.
    record.bits = random() % 3 != 0 ? specials[random() % specials.size()] : random();
    record.bits &= mask_of(type.size);
    Bytes bytes(record_length);
    for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
    bytes[0] = static_cast<std::uint8_t>(record.letter);
    for (std::size_t i = 0; i < type.size; ++i) {
      const std::size_t at = big_endian ? type.size - 1 - i : i;
      bytes[key_start - 1 + at] = static_cast<std::uint8_t>(record.bits >> (8 * i));
    }
    job.data.insert(job.data.end(), bytes.begin(), bytes.end());
    job.records.push_back(record);
  }
  job.data.insert(job.data.end(), record_length, 0);
  return job;
}

class BinaryKeyJob : public ::testing::TestWithParam<ArgumentsRow> {};

// Every binary type in both byte orders, ascending and descending.
TEST_P(BinaryKeyJob, IndexFollowsTheNumbers) {
  unsigned seed = 1;
  for (const BinaryType& type : binary_types) {
    for (const bool big_endian : {false, true}) {
      for (const bool descending : {false, true}) {
        const BinaryJob job = make_job(type, big_endian, descending, seed++);
        const std::string what = std::string(big_endian ? ">" : "<") + type.kind_letter +
                                 std::to_string(type.size) + (descending ? " D" : " A");
        TempDir dir;
        testing::write_file(dir / "TRAVU.DAT", job.control);
        testing::write_file(dir / "DATA.DAT", job.data);
        const testing::ProgramResult result =
            testing::run_program(GetParam().arguments, dir.path());
        ASSERT_EQ(result.exit_status, 0) << what << ": " << result.standard_error;
        EXPECT_EQ(testing::read_file(dir / "IDX.TXT"),
                  expected_index(job.records, type, descending, GetParam().ties))
            << what;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, BinaryKeyJob,
    ::testing::Values(ArgumentsRow{"InMemory", {}, Ties::low_byte_first},
                      // Room for 73 to 200 entries: the jobs spill runs and merge them.
                      ArgumentsRow{"Merged", {"--memory=4800"}, Ties::low_byte_first}),
    [](const ::testing::TestParamInfo<ArgumentsRow>& info) {
      return std::string(info.param.name);
    });

TEST(BinaryKeyLength, ThatIsNotTheSizeEndsTheJob) {
  TempDir dir;
  testing::write_file(
      dir / "TRAVU.DAT",
      "DATA.DAT\r\n16\r\nIDX.TXT\r\n1,2\r\nC\r\nA\r\n3,4\r\n>f8\r\nD\r\n0\r\nA\r\n1\r\n");
  testing::write_file(dir / "DATA.DAT", Bytes(64, 'x'));
  const testing::ProgramResult result = testing::run_program({}, dir.path());
  EXPECT_EQ(result.exit_status, 1);
  const std::vector<std::string> rows = testing::text_rows(result.standard_output);
  ASSERT_EQ(rows.size(), 2u) << result.standard_output;
  EXPECT_EQ(rows[1], "BAD KEY LENGTH.");
  EXPECT_EQ(result.standard_error,
            "vuvudava: BAD KEY LENGTH.: key 2 has length 4, but type >f8 needs length 8\n");
  EXPECT_EQ(testing::file_names(dir.path()), (std::set<std::string>{"DATA.DAT", "TRAVU.DAT"}));
}

}  // namespace
}  // namespace vuvudava
