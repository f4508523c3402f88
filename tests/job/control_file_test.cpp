/*
 * Writes control file text to a temporary TRAVU.DAT, reads it back with read_control_file and
 * checks what comes out: the values, the kind of failure, the number of the item where reading
 * stopped, or the list of items as read. Most tests go through read_control_text, which turns a
 * thrown Failure into data; items_read does the same for the item list. The parameterized tests
 * replace one line of typical_lines at a time, so each outcome is due to that line alone. The last
 * test checks the folding and position helpers directly.
 */
#include "job/control_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace vuvudava {
namespace {

using testing::TempDir;

// Reads a control file with the given bytes; returns the values or the failure.
struct Outcome {
  // Set only when the whole file was read; otherwise failure is set instead, so a test must check
  // which one it has before it dereferences either.
  std::optional<ControlValues> values;
  std::optional<FailureKind> failure;
  // Passed to the reader by reference, so it still tells where reading stopped after a Failure was
  // thrown.
  FailureLocation location;
};

// The text goes to disk byte for byte, so callers choose the line ends and end marks themselves.
// Exceptions other than Failure are not caught here and fail the test.
Outcome read_control_text(std::string_view text) {
  TempDir dir;
  testing::write_file(dir / "TRAVU.DAT", text);
  Outcome outcome;
  try {
    SequentialInput input(HostFile::open_for_reading(dir / "TRAVU.DAT", "control file"));
    outcome.values = read_control_file(input, outcome.location);
  } catch (const Failure& failure) {
    outcome.failure = failure.kind();
  }
  return outcome;
}

// A valid control file with one key, its lines replaceable one by one.
std::vector<std::string> typical_lines() {
  // Indexes 3 to 6 are the start, length, type and order of a character key, 7 to 10 those of an
  // integer key, and the start of 0 at index 11 ends the keys. Drive and print level follow at 12
  // and 13. Tests name lines by these indexes, so inserting or moving a line means renumbering
  // them.
  return {"DATA.DAT", "64", "IDX.TXT", "1", "10", "C", "A", "11", "2", "I", "D", "0", "B", "1"};
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string text;
  // The last line gets its CR LF too; tests that need an unfinished last line spell out their
  // text.
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

TEST(ControlFile, ReadsTheTypicalJob) {
  const Outcome outcome = read_control_text(join_lines(typical_lines()));
  ASSERT_FALSE(outcome.failure.has_value());
  const ControlValues& values = *outcome.values;
  EXPECT_EQ(values.input_file_name, "DATA.DAT");
  EXPECT_EQ(values.record_length, 64);
  EXPECT_EQ(values.output_file_name, "IDX.TXT");
  ASSERT_EQ(values.key_table.keys.size(), 2u);
  EXPECT_EQ(values.key_table.keys[0].start, 1);
  EXPECT_EQ(values.key_table.keys[0].length, 10);
  EXPECT_EQ(values.key_table.keys[0].type, KeyType::characters);
  EXPECT_FALSE(values.key_table.descending(0));
  EXPECT_EQ(values.key_table.keys[1].start, 11);
  EXPECT_EQ(values.key_table.keys[1].type, KeyType::integer);
  EXPECT_TRUE(values.key_table.descending(1));
  EXPECT_EQ(values.key_table.order_string[0], 'A');
  EXPECT_EQ(values.key_table.order_string[1], 'D');
  // The order string holds one byte per key, and the byte after the last key's is zero.
  EXPECT_EQ(values.key_table.order_string[2], '\0');
  // 10 bytes of characters and 2 of integer.
  EXPECT_EQ(values.key_table.total_key_length, 12);
  EXPECT_EQ(values.drive_string, "B:");
  EXPECT_EQ(values.print_level, 1);
}

struct LineCase {
  // Becomes part of the test's name, so gtest needs it to be unique and free of blanks and
  // punctuation.
  const char* name;
  std::size_t line;  // index into typical_lines()
  std::string replacement;
  // Without a value, the file must be accepted with the replaced line in it.
  std::optional<FailureKind> failure;
};

class ControlFileLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(ControlFileLine, ChecksTheItem) {
  std::vector<std::string> lines = typical_lines();
  lines[GetParam().line] = GetParam().replacement;
  const Outcome outcome = read_control_text(join_lines(lines));
  if (GetParam().failure) {
    ASSERT_TRUE(outcome.failure.has_value()) << "expected a failure";
    // Comparing the texts instead of the enumerators makes a mismatch print readable messages.
    EXPECT_EQ(failure_text(*outcome.failure), failure_text(*GetParam().failure));
  } else {
    // The streamed part is evaluated only when the check fails, which is when failure holds a
    // value to dereference.
    EXPECT_FALSE(outcome.failure.has_value()) << failure_text(*outcome.failure);
  }
}

// Types and orders are accepted as runs of neighbouring letters: ON occurs in IONC and AD in AD,
// but OI and DA do not. An empty text occurs everywhere, so it passes for both, while a drive must
// be exactly one letter. A brace folds to the bracket just after Z, so it is refused like the
// bracket itself. A record length of 0.5 passes where 0 is refused, because rounding comes before
// the range check.
INSTANTIATE_TEST_SUITE_P(
    Items, ControlFileLine,
    ::testing::Values(LineCase{"EmptyInputName", 0, "", FailureKind::bad_input_file},
                      LineCase{"BlankInputNameIsAName", 0, "   ", std::nullopt},
                      LineCase{"RecordLengthZero", 1, "0", FailureKind::bad_record_length},
                      LineCase{"RecordLengthNegative", 1, "-3", FailureKind::bad_record_length},
                      LineCase{"RecordLengthOverflow", 1, "32768", FailureKind::overflow},
                      LineCase{"RecordLengthRoundsUp", 1, "0.5", std::nullopt},
                      LineCase{"EmptyOutputName", 2, "", FailureKind::bad_output_file},
                      LineCase{"KeyLengthZero", 4, "0", FailureKind::bad_key_length},
                      LineCase{"TypeLowerCaseFolds", 5, "n", std::nullopt},
                      LineCase{"TypeUnknown", 5, "x", FailureKind::illegal_type},
                      LineCase{"TypeWithTrailingBlank", 5, "I ", FailureKind::illegal_type},
                      LineCase{"TypeRunOfLetters", 5, "ON", std::nullopt},
                      LineCase{"TypeRunOutOfOrder", 5, "OI", FailureKind::illegal_type},
                      LineCase{"TypeEmptyIsInteger", 5, "", std::nullopt},
                      LineCase{"OrderLowerCase", 6, "d", std::nullopt},
                      LineCase{"OrderBoth", 6, "AD", std::nullopt},
                      LineCase{"OrderEmpty", 6, "", std::nullopt},
                      LineCase{"OrderReversed", 6, "DA", FailureKind::incorrect_sort_order},
                      LineCase{"OrderUnknown", 6, "X", FailureKind::incorrect_sort_order},
                      LineCase{"DriveLowerCase", 12, "b", std::nullopt},
                      LineCase{"DriveTwoLetters", 12, "AB", FailureKind::illegal_drive},
                      LineCase{"DriveEmpty", 12, "", FailureKind::illegal_drive},
                      LineCase{"DriveDigit", 12, "1", FailureKind::illegal_drive},
                      LineCase{"DriveBeyondZ", 12, "[", FailureKind::illegal_drive},
                      LineCase{"DriveFoldedBrace", 12, "{", FailureKind::illegal_drive},
                      LineCase{"PrintLevelRoundsUp", 13, "2.5", std::nullopt},
                      LineCase{"PrintLevelZero", 13, "0", FailureKind::illegal_print_level},
                      LineCase{"PrintLevelFive", 13, "5", FailureKind::illegal_print_level},
                      LineCase{"PrintLevelText", 13, "abc", FailureKind::illegal_print_level},
                      LineCase{"PrintLevelOverflow", 13, "40000", FailureKind::overflow}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST(ControlFile, FoldsTypeAndOrderAndDrive) {
  std::vector<std::string> lines = typical_lines();
  lines[5] = "n";
  lines[6] = "d";
  lines[12] = "b";
  lines[13] = "2.5";
  const Outcome outcome = read_control_text(join_lines(lines));
  ASSERT_TRUE(outcome.values.has_value());
  EXPECT_EQ(outcome.values->key_table.keys[0].type, KeyType::number_text);
  EXPECT_TRUE(outcome.values->key_table.descending(0));
  EXPECT_EQ(outcome.values->key_table.total_key_length, 8 + 2);
  EXPECT_EQ(outcome.values->drive_string, "B:");
  EXPECT_EQ(outcome.values->print_level, 3);
}

// An empty order is accepted and sorts ascending, but its byte is zero and not 'A', so code that
// reads order_string must not expect a letter for every key.
TEST(ControlFile, EmptyOrderLeavesTheOrderByteZero) {
  std::vector<std::string> lines = typical_lines();
  lines[6] = "";
  const Outcome outcome = read_control_text(join_lines(lines));
  ASSERT_TRUE(outcome.values.has_value());
  EXPECT_EQ(outcome.values->key_table.order_string[0], '\0');
  EXPECT_FALSE(outcome.values->key_table.descending(0));
}

// A start of 0 directly after the output name ends the keys before there is one; the drive and
// print level are still read.
TEST(ControlFile, NoKeysAtAll) {
  const Outcome outcome = read_control_text("IN\r\n10\r\nOUT\r\n0\r\nA\r\n4\r\n");
  ASSERT_TRUE(outcome.values.has_value());
  EXPECT_TRUE(outcome.values->key_table.keys.empty());
  EXPECT_EQ(outcome.values->key_table.total_key_length, 0);
}

// A comma ends a number as a line end does, so 3,5 supplies two items and the next line is the
// key's type.
TEST(ControlFile, StartAndLengthOnOneLine) {
  const Outcome outcome = read_control_text("IN\r\n10\r\nOUT\r\n3,5\r\nC\r\nA\r\n0\r\nA\r\n1\r\n");
  ASSERT_TRUE(outcome.values.has_value());
  ASSERT_EQ(outcome.values->key_table.keys.size(), 1u);
  EXPECT_EQ(outcome.values->key_table.keys[0].start, 3);
  EXPECT_EQ(outcome.values->key_table.keys[0].length, 5);
}

// The end of the file also ends an item, so the 3 counts although no CR follows it.
TEST(ControlFile, LastLineWithoutCarriageReturn) {
  const Outcome outcome = read_control_text("IN\r\n10\r\nOUT\r\n0\r\nA\r\n3");
  ASSERT_TRUE(outcome.values.has_value());
  EXPECT_EQ(outcome.values->print_level, 3);
}

TEST(ControlFile, EndMarkInTheMiddleEndsTheData) {
  // The literal is split after \x1A because a hex escape takes in every hex digit that follows;
  // joined, the 3 would become part of it. The mark hides the 3 from the reader, so the sixth
  // item, the print level, is missing.
  const Outcome outcome = read_control_text(
      "IN\r\n10\r\nOUT\r\n0\r\nA\r\n\x1A"
      "3\r\n");
  ASSERT_TRUE(outcome.failure.has_value());
  EXPECT_EQ(*outcome.failure, FailureKind::input_past_end);
  EXPECT_EQ(outcome.location.item, 6u);
}

// The location counts items from 1 in the order they are read, so the same number can mean
// different things: item 6 is the first key's type in the third case, but the print level in the
// last, which has no keys.
TEST(ControlFile, EndsBeforeAnItem) {
  struct Case {
    const char* text;
    std::uint32_t item;
  };
  for (const Case& c : std::vector<Case>{{"", 1},
                                         {"IN\r\n", 2},
                                         {"IN\r\n10\r\nOUT\r\n1\r\n5\r\n", 6},
                                         {"IN\r\n10\r\nOUT\r\n0\r\nA\r\n", 6}}) {
    const Outcome outcome = read_control_text(c.text);
    ASSERT_TRUE(outcome.failure.has_value()) << c.text;
    EXPECT_EQ(*outcome.failure, FailureKind::input_past_end) << c.text;
    EXPECT_EQ(outcome.location.item, c.item) << c.text;
  }
}

// Every key starts at byte 1, so the keys overlap, which the reader accepts. That lets count and
// length vary freely within one record length of 32767.
std::string keys_text(int count, const char* type, int length) {
  std::string text = "IN\r\n32767\r\nOUT\r\n";
  for (int k = 0; k < count; ++k) {
    text += "1\r\n" + std::to_string(length) + "\r\n" + type + "\r\nA\r\n";
  }
  return text + "0\r\nA\r\n1\r\n";
}

// Fifty keys of 2 bytes total 100, far from the limit on the total length, so the refusal of the
// next key can only come from the number of keys.
TEST(ControlFile, FiftyKeysFitAndTheFiftyFirstIsRefused) {
  const Outcome fifty = read_control_text(keys_text(50, "I", 2));
  ASSERT_TRUE(fifty.values.has_value());
  EXPECT_EQ(fifty.values->key_table.keys.size(), 50u);
  EXPECT_EQ(fifty.values->key_table.total_key_length, 100);

  const Outcome fifty_one = read_control_text(keys_text(51, "I", 2));
  ASSERT_TRUE(fifty_one.failure.has_value());
  EXPECT_EQ(*fifty_one.failure, FailureKind::illegal_function_call);
}

// Two keys of 16384 total 32768, one more than a signed 16-bit integer holds, though each length
// is valid by itself.
TEST(ControlFile, TotalKeyLengthBeyond32767Overflows) {
  const Outcome fits = read_control_text(keys_text(1, "C", 32767));
  ASSERT_TRUE(fits.values.has_value());
  EXPECT_EQ(fits.values->key_table.total_key_length, 32767);

  const Outcome beyond = read_control_text(keys_text(2, "C", 16384));
  ASSERT_TRUE(beyond.failure.has_value());
  EXPECT_EQ(*beyond.failure, FailureKind::overflow);
}

// The vector lives outside the try block, so the items gathered before a Failure survive it. The
// caller is not told whether the read succeeded; the list alone shows how far it got.
std::vector<ControlItem> items_read(std::string_view text) {
  TempDir dir;
  testing::write_file(dir / "TRAVU.DAT", text);
  std::vector<ControlItem> items;
  FailureLocation location;
  try {
    SequentialInput input(HostFile::open_for_reading(dir / "TRAVU.DAT", "control file"));
    read_control_file(input, location, &items);
  } catch (const Failure&) {
  }
  return items;
}

// Puts all of an item's fields into one string, so that items can be compared and printed by gtest
// as plain text. CR or - shows whether the item ended its line.
std::string describe(const ControlItem& item) {
  return std::to_string(static_cast<int>(item.kind)) + " key " + std::to_string(item.key) +
         " line " + std::to_string(item.line) + (item.ends_line ? " CR " : " - ") + "\"" +
         item.text + "\"";
}

// Items are recorded before folding, so c, d and b stay in lower case. Numbers lose the blanks
// around them, while texts such as "I " keep theirs. Items outside the key list have key 0, and
// the start of 0 that ends the list is recorded under the next key's number, here 2. Of the two
// items in 3,5 only the 5 ends the line.
TEST(ControlFile, KeepsEachItemAsReadWithItsLine) {
  using Kind = ControlItemKind;
  struct Case {
    const char* name;
    std::string text;
    std::vector<ControlItem> items;
  };
  const std::vector<Case> cases = {
      {"a whole job, start and length on one line, no CR at the end",
       "IN\r\n 10\r\nOUT\r\n3,5\r\nc\r\nd\r\n0\r\nb\r\n1",
       {{Kind::input_file_name, 0, 1, true, "IN"},
        {Kind::record_length, 0, 2, true, "10"},
        {Kind::output_file_name, 0, 3, true, "OUT"},
        {Kind::key_start, 1, 4, false, "3"},
        {Kind::key_length, 1, 4, true, "5"},
        {Kind::key_type, 1, 5, true, "c"},
        {Kind::key_order, 1, 6, true, "d"},
        {Kind::key_start, 2, 7, true, "0"},
        {Kind::work_drive, 0, 8, true, "b"},
        {Kind::print_level, 0, 9, false, "1"}}},
      {"the failed item is kept last, with its blanks",
       "IN\r\n10x \r\nOUT\r\n1\r\n2\r\nI \r\nA\r\n",
       {{Kind::input_file_name, 0, 1, true, "IN"},
        {Kind::record_length, 0, 2, true, "10x"},
        {Kind::output_file_name, 0, 3, true, "OUT"},
        {Kind::key_start, 1, 4, true, "1"},
        {Kind::key_length, 1, 5, true, "2"},
        {Kind::key_type, 1, 6, true, "I "}}},
      {"LF line ends: one item runs on to the end",
       "IN\n10\nOUT\n",
       {{Kind::input_file_name, 0, 1, false, "IN\n10\nOUT\n"}}},
  };
  for (const Case& c : cases) {
    const std::vector<ControlItem> items = items_read(c.text);
    // Both lists are turned into strings, so a mismatch shows them whole instead of stopping at
    // the first item that differs.
    std::vector<std::string> got;
    std::vector<std::string> expected;
    for (const ControlItem& item : items) got.push_back(describe(item));
    for (const ControlItem& item : c.items) expected.push_back(describe(item));
    EXPECT_EQ(got, expected) << c.name;
  }
}

// Folding clears bits 5 and 7 of letters and higher bytes: 0xE1 becomes 0x41, an A. The blank and
// the 1 also have bit 5 set but must stay as they are, so the mask cannot be applied to every
// byte. position_inside counts from 1 and returns 0 when the text is not found; an empty text is
// found at 1, which agrees with an empty type being read as integer, the first letter of IONC.
TEST(ControlFile, FoldingAndPositions) {
  EXPECT_EQ(fold_text("abz`{|}~\x7f"), "ABZ@[\\]^_");
  EXPECT_EQ(fold_text("\xE1"), "A");  // bits 5 and 7 go
  EXPECT_EQ(fold_text("\xFF"), "\x5F");
  EXPECT_EQ(fold_text("A_1 "), "A_1 ");
  EXPECT_EQ(position_inside("IONC", ""), 1u);
  EXPECT_EQ(position_inside("IONC", "NC"), 3u);
  EXPECT_EQ(position_inside("IONC", "OI"), 0u);
  EXPECT_EQ(position_inside("AD", "D"), 2u);
}

}  // namespace
}  // namespace vuvudava
