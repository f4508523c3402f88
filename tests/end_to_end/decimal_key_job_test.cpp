// Whole jobs sorted by PD and ZD keys among other keys, in EBCDIC and ASCII
// records with negative values and invalid fields, run by the built program
// in every mode and at every thread count, and checked against an order
// worked out here from the numbers the records were written from; the note on
// the invalid fields; and the lengths the two types refuse.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/decimal_writer.h"
#include "support/job_run.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/thread_counts.h"

namespace vuvudava {
namespace {

using testing::Bytes;
using testing::Int128;
using testing::TempDir;
using testing::ZonedForm;

enum class Field { characters, integer, packed, zoned };

struct KeyLayout {
  Field field;
  std::size_t start;  // from 1
  std::size_t length;
  bool descending;
};

// A key's value in one record: the number, or nothing for an invalid field,
// whose bytes then decide.
struct Value {
  std::optional<Int128> number;
  Bytes bytes;
};

struct Record {
  std::uint32_t number;
  std::vector<Value> keys;
};

struct Layout {
  const char* name;
  std::size_t record_length;
  std::vector<KeyLayout> keys;
  // The forms of the ZD fields' last bytes.
  std::vector<ZonedForm> zoned_forms;
  bool ebcdic_blanks;  // fill with 0x40, else with ASCII blanks
};

// EBCDIC records as a mainframe writes them: a zoned branch, a packed amount
// descending, an EBCDIC name; and ASCII ones from a transfer: a 16-bit
// integer, a zoned amount descending in ASCII digits and overpunch letters, a
// short packed field.
const std::vector<Layout>& layouts() {
  static const std::vector<Layout> all = {
      {"Ebcdic",
       48,
       {{Field::zoned, 21, 3, false},
        {Field::packed, 24, 8, true},
        {Field::characters, 1, 4, false}},
       {ZonedForm::ebcdic},
       true},
      {"Ascii",
       48,
       {{Field::integer, 1, 2, false},
        {Field::zoned, 5, 10, true},
        {Field::packed, 15, 2, false},
        {Field::characters, 17, 2, false}},
       {ZonedForm::ascii, ZonedForm::overpunch},
       false},
  };
  return all;
}

// Records 1 .. the end record: about 1.4 MB, more than one block of the scan.
constexpr std::uint32_t sorted_records = 30000;
// No PD field before this record is invalid, so that the first invalid one
// lies past the scan's first block.
constexpr std::uint32_t first_bad_packed = 25001;

Value random_value(const KeyLayout& key, const Layout& layout, std::uint32_t record,
                   std::mt19937_64& random) {
  Value value;
  switch (key.field) {
    case Field::characters:
      for (std::size_t i = 0; i < key.length; ++i) {
        value.bytes.push_back(static_cast<std::uint8_t>(layout.ebcdic_blanks ? 0xC1 + random() % 3
                                                                             : 'A' + random() % 3));
      }
      return value;
    case Field::integer: {
      const auto number = static_cast<std::int16_t>(static_cast<int>(random() % 7) - 3);
      value.number = number;
      value.bytes = {static_cast<std::uint8_t>(number & 0xFF),
                     static_cast<std::uint8_t>((number >> 8) & 0xFF)};
      return value;
    }
    case Field::packed:
    case Field::zoned:
      break;
  }
  const bool packed = key.field == Field::packed;
  const int digits = static_cast<int>(packed ? 2 * key.length - 1 : key.length);
  const bool may_be_bad = !packed || record >= first_bad_packed;
  if (may_be_bad && random() % 25 == 0) {
    // Blanks, or a digit that is none.
    value.bytes.assign(key.length, layout.ebcdic_blanks ? 0x40 : 0x20);
    if (random() % 2 == 0) {
      value.bytes =
          packed ? testing::packed(5, key.length) : testing::zoned(5, key.length, ZonedForm::ascii);
      value.bytes[0] = static_cast<std::uint8_t>(packed ? 0xA0 : 0x3C);
    }
    return value;
  }
  // Few distinct values, so that many records tie; sometimes the limits and
  // both zeros.
  Int128 number = 0;
  switch (random() % 8) {
    case 0:
      number = testing::power_of_ten(digits) - 1;
      break;
    case 1:
      number = -(testing::power_of_ten(digits) - 1);
      break;
    default:
      number = static_cast<Int128>(random() % 41) - 20;
      break;
  }
  value.number = number;
  if (packed) {
    static constexpr int positive[] = {0xA, 0xC, 0xE, 0xF};
    static constexpr int negative[] = {0xB, 0xD};
    // -0 half the time.
    const bool minus = number < 0 || (number == 0 && random() % 2 == 0);
    value.bytes = testing::packed(number, key.length,
                                  minus ? negative[random() % 2] : positive[random() % 4]);
  } else {
    const ZonedForm form = layout.zoned_forms[random() % layout.zoned_forms.size()];
    const auto variant = static_cast<unsigned>(random());
    value.bytes = testing::zoned(number, key.length, form, variant);
    if (number == 0 && random() % 2 == 0) {
      value.bytes.back() = testing::zoned_last_byte(0, true, form, variant);
    }
  }
  return value;
}

struct DecimalJob {
  std::string control;
  Bytes data;
  std::vector<Record> records;
};

std::string control_of(const Layout& layout) {
  static const char* const types[] = {"C", "I", "PD", "zd"};
  std::string text = "DATA.DAT\r\n" + std::to_string(layout.record_length) + "\r\nIDX.TXT\r\n";
  for (const KeyLayout& key : layout.keys) {
    text += std::to_string(key.start) + "," + std::to_string(key.length) + "\r\n" +
            types[static_cast<int>(key.field)] + "\r\n" + (key.descending ? "D" : "A") + "\r\n";
  }
  return text + "0\r\nA\r\n1\r\n";
}

DecimalJob make_job(const Layout& layout, unsigned seed) {
  DecimalJob job;
  job.control = control_of(layout);
  std::mt19937_64 random(seed);
  const auto write_record = [&](std::uint32_t number) {
    Record record{number, {}};
    Bytes bytes(layout.record_length, layout.ebcdic_blanks ? 0x40 : ' ');
    for (const KeyLayout& key : layout.keys) {
      record.keys.push_back(random_value(key, layout, number, random));
      std::copy(record.keys.back().bytes.begin(), record.keys.back().bytes.end(),
                bytes.begin() + static_cast<std::ptrdiff_t>(key.start - 1));
    }
    job.data.insert(job.data.end(), bytes.begin(), bytes.end());
    return record;
  };
  for (std::uint32_t r = 1; r <= sorted_records; ++r) job.records.push_back(write_record(r));
  // The end record, then two records that it leaves unsorted, their decimal
  // fields invalid: they are not counted.
  job.data.insert(job.data.end(), layout.record_length, 0);
  for (int extra = 0; extra < 2; ++extra) {
    Bytes bytes(layout.record_length, 0xFF);
    job.data.insert(job.data.end(), bytes.begin(), bytes.end());
  }
  return job;
}

// -1, 0 or 1: two values of a key, numbers in their order and invalid fields
// after them by their bytes, characters by their bytes.
int compare(const Value& a, const Value& b) {
  if (a.number && b.number) return (*a.number > *b.number) - (*a.number < *b.number);
  if (a.number) return -1;
  if (b.number) return 1;
  return (a.bytes > b.bytes) - (a.bytes < b.bytes);
}

enum class Ties { low_byte_first, record_number };

Bytes expected_index(std::vector<Record> records, const Layout& layout, Ties ties) {
  std::sort(records.begin(), records.end(), [&](const Record& a, const Record& b) {
    if (ties == Ties::record_number) return a.number < b.number;
    return std::pair(a.number & 0xFF, a.number >> 8) < std::pair(b.number & 0xFF, b.number >> 8);
  });
  std::stable_sort(records.begin(), records.end(), [&](const Record& a, const Record& b) {
    for (std::size_t k = 0; k < layout.keys.size(); ++k) {
      const int order = compare(a.keys[k], b.keys[k]) * (layout.keys[k].descending ? -1 : 1);
      if (order != 0) return order < 0;
    }
    return false;
  });
  Bytes index;
  for (const Record& record : records) {
    char line[16];
    std::snprintf(line, sizeof line, "%06u\r\n", record.number);
    index.insert(index.end(), line, line + 8);
  }
  index.push_back(0x1A);
  while (index.size() % 128 != 0) index.push_back(0x1A);
  return index;
}

// The job's lines on standard error: a note for each decimal key with
// invalid fields among the sorted records, then the note on the two records
// after the end record.
std::string expected_notes(const DecimalJob& job, const Layout& layout) {
  std::string notes;
  for (std::size_t k = 0; k < layout.keys.size(); ++k) {
    const KeyLayout& key = layout.keys[k];
    if (key.field != Field::packed && key.field != Field::zoned) continue;
    std::uint64_t count = 0;
    std::uint32_t first = 0;
    for (const Record& record : job.records) {
      if (record.keys[k].number) continue;
      if (count++ == 0) first = record.number;
    }
    if (count == 0) continue;
    const bool packed = key.field == Field::packed;
    notes += "vuvudava: note: DATA.DAT: key " + std::to_string(k + 1) + " (" +
             (packed ? "PD " : "ZD ") + std::to_string(key.start) + "-" +
             std::to_string(key.start + key.length - 1) + ") is no valid " +
             (packed ? "packed" : "zoned") + " decimal field in " + std::to_string(count) +
             " records, the first of them record " + std::to_string(first) +
             (key.descending ? ": such fields sort before every valid value, as the key is "
                               "descending, in the reverse order of their bytes\n"
                             : ": such fields sort after every valid value, in the order of "
                               "their bytes\n");
  }
  return notes + "vuvudava: note: DATA.DAT: record " + std::to_string(sorted_records + 1) +
         " is all zero bytes and ended the data, as an all-zero record near the end of the file "
         "does: the 2 records after it were not sorted\n";
}

struct ArgumentsRow {
  const char* name;
  std::vector<std::string> arguments;
  Ties ties;
};

void PrintTo(const ArgumentsRow& row, std::ostream* out) {
  *out << row.name;
}

class DecimalKeyJob : public ::testing::TestWithParam<ArgumentsRow> {};

// Every layout: the index in the order of the numbers, and the notes, the same
// in every mode and at every thread count.
TEST_P(DecimalKeyJob, IndexFollowsTheNumbers) {
  unsigned seed = 11;
  for (const Layout& layout : layouts()) {
    const DecimalJob job = make_job(layout, seed++);
    TempDir dir;
    testing::write_file(dir / "TRAVU.DAT", job.control);
    testing::write_file(dir / "DATA.DAT", job.data);
    const testing::ProgramResult result = testing::run_program(GetParam().arguments, dir.path());
    ASSERT_EQ(result.exit_status, 0) << layout.name << ": " << result.standard_error;
    EXPECT_EQ(testing::read_file(dir / "IDX.TXT"),
              expected_index(job.records, layout, GetParam().ties))
        << layout.name;
    EXPECT_EQ(result.standard_error, expected_notes(job, layout)) << layout.name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, DecimalKeyJob,
    ::testing::ValuesIn(testing::at_every_thread_count(std::vector<ArgumentsRow>{
        {"Default", {}, Ties::low_byte_first},
        {"Stable", {"--stable"}, Ties::record_number},
        {"Large", {"--large"}, Ties::low_byte_first},
        // Runs of about 10,000 entries, merged.
        {"LargeMerged", {"--large", "--memory=600K"}, Ties::low_byte_first},
        {"LargeStable", {"--large", "--stable"}, Ties::record_number}})),
    [](const ::testing::TestParamInfo<ArgumentsRow>& info) {
      return std::string(info.param.name);
    });

// A key longer than its type takes ends the job with "BAD KEY LENGTH." on the
// screen and the range on standard error, before any file is made.
TEST(DecimalKeyLength, BeyondTheTypesRangeEndsTheJob) {
  struct Case {
    const char* key;
    const char* line;
  };
  const std::vector<Case> cases = {
      {"1,17\r\nPD",
       "vuvudava: BAD KEY LENGTH.: key 2 has length 17, but type PD takes a length "
       "from 1 to 16\n"},
      {"1,32\r\nzd",
       "vuvudava: BAD KEY LENGTH.: key 2 has length 32, but type ZD takes a length "
       "from 1 to 31\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    testing::write_file(dir / "TRAVU.DAT", "DATA.DAT\r\n40\r\nIDX.TXT\r\n33,2\r\nC\r\nA\r\n" +
                                               std::string(c.key) + "\r\nD\r\n0\r\nA\r\n1\r\n");
    testing::write_file(dir / "DATA.DAT", Bytes(80, '1'));
    const testing::ProgramResult result = testing::run_program({}, dir.path());
    EXPECT_EQ(result.exit_status, 1) << c.key;
    const std::vector<std::string> rows = testing::text_rows(result.standard_output);
    ASSERT_EQ(rows.size(), 2u) << result.standard_output;
    EXPECT_EQ(rows[1], "BAD KEY LENGTH.");
    EXPECT_EQ(result.standard_error, c.line);
    EXPECT_EQ(testing::file_names(dir.path()), (std::set<std::string>{"DATA.DAT", "TRAVU.DAT"}));
  }
}

// --plan tells what each decimal key takes in a sort entry: its length + 1.
TEST(DecimalKeyPlan, StatesTheEncodedLength) {
  TempDir dir;
  testing::write_file(dir / "TRAVU.DAT", control_of(layouts()[0]));
  testing::write_file(dir / "DATA.DAT", Bytes(480, 0xF1));
  const testing::ProgramResult plan = testing::run_program({"--plan"}, dir.path());
  ASSERT_EQ(plan.exit_status, 0) << plan.standard_error;
  for (const char* line :
       {"\nkey 1: start 21 length 3 type ZD order A encoded 4\n",
        "\nkey 2: start 24 length 8 type PD order D encoded 9\n",
        "\nkey 3: start 1 length 4 type C order A encoded 4\n", "\nentry length: 19\n"}) {
    EXPECT_NE(plan.standard_output.find(line), std::string::npos) << line << plan.standard_output;
  }
}

}  // namespace
}  // namespace vuvudava
