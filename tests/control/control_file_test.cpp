/*
 * Feeds control file text to read_control_file and checks what comes back: the values with their
 * key table, or the kind, words and marked item of the failure. The text goes through a file in a
 * temporary directory, and small builders put together the lines so that a test changes just the
 * item it is about. A second group of tests calls parse_type_text directly and compares it with
 * type_by_position, a plain substring rule, and with a written-out list of the binary type texts.
 * The expected item numbers depend on the order in which items are read, so a change to that order
 * shows up across the tests.
 */
#include "control/control_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace vuvudava {
namespace {

using testing::TempDir;

// Reads a control file with the given bytes; returns the values or the failure.
struct Outcome {
  // Set only when read_control_file returns. A caught Failure leaves it empty, so a test must
  // assert that it has a value before it dereferences it.
  std::optional<ControlValues> values;
  // Empty after a successful read. Since one read either returns or throws, values and failure are
  // not both set.
  std::optional<FailureKind> failure;
  std::string context;                // the failure's words for standard error
  std::optional<std::uint32_t> item;  // the item the failure is marked with
};

// Only a Failure becomes part of the Outcome; another exception leaves the function and fails the
// calling test. The input lives inside the try block and dir outside it, so the input is destroyed
// before the directory object is.
Outcome read_control_text(std::string_view text) {
  TempDir dir;
  testing::write_file(dir / "TRAVU.DAT", text);
  Outcome outcome;
  try {
    SequentialInput input(HostFile::open_for_reading(dir / "TRAVU.DAT", "control file"));
    outcome.values = read_control_file(input);
  } catch (const Failure& failure) {
    outcome.failure = failure.kind();
    outcome.context = failure.context();
    outcome.item = failure.marked_item();
  }
  return outcome;
}

// A valid control file with one key, its lines replaceable one by one.
std::vector<std::string> typical_lines() {
  // Tests replace lines by index, so the positions matter: 0 to 2 are the input name, record
  // length and output name, 3 to 6 the start, length, type and order of the first key, 7 to 10
  // those of the second. The "0" at 11 stands where a third key would start and ends the keys; 12
  // is the drive and 13 the print level.
  return {"DATA.DAT", "64", "IDX.TXT", "1", "10", "C", "A", "11", "2", "I", "D", "0", "B", "1"};
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string text;
  // The last line gets its CR LF too. Tests about a missing line end write their text out instead.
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
  // The order string holds one byte per key, in key order, and a zero byte follows the last key's.
  EXPECT_EQ(values.key_table.order_string[0], 'A');
  EXPECT_EQ(values.key_table.order_string[1], 'D');
  EXPECT_EQ(values.key_table.order_string[2], '\0');
  // 10 for the characters key, which counts with its own length, and 2 for the integer key.
  EXPECT_EQ(values.key_table.total_key_length, 12);
  EXPECT_EQ(values.drive_string, "B:");
  EXPECT_EQ(values.print_level, 1);
}

// One changed line of the typical job and what must come of it. An empty failure means that the
// whole file is still accepted.
struct LineCase {
  const char* name;
  std::size_t line;  // index into typical_lines()
  std::string replacement;
  std::optional<FailureKind> failure;
};

// The fixture holds nothing; it exists so that each LineCase runs as a test with a name of its
// own.
class ControlFileLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(ControlFileLine, ChecksTheItem) {
  std::vector<std::string> lines = typical_lines();
  lines[GetParam().line] = GetParam().replacement;
  const Outcome outcome = read_control_text(join_lines(lines));
  // Comparing the texts of the kinds, not the kinds themselves, lets a mismatch print as the words
  // a user would see.
  if (GetParam().failure) {
    ASSERT_TRUE(outcome.failure.has_value()) << "expected a failure";
    EXPECT_EQ(failure_text(*outcome.failure), failure_text(*GetParam().failure));
  } else {
    // The streamed text is evaluated only if the expectation fails, which is just when failure
    // holds a value. Moving the dereference out of the macro would read an empty optional on the
    // good path.
    EXPECT_FALSE(outcome.failure.has_value()) << failure_text(*outcome.failure);
  }
}

// Several cases depend on the lines around them or on folding. "<i4" fails for its length because
// the first key is 10 long. "ON" passes as a run inside "IONC", while "OI" is not one. "{" folds
// to "[", the character after Z, so it is no drive. 40000 gives overflow and not a bad print
// level, because the number must fit 16 bits before its range is looked at. The last argument
// names each test after its case, so names must be unique and made of letters, digits or
// underscores.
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
                      LineCase{"BinaryTypeOfOtherLength", 5, "<i4", FailureKind::bad_key_length},
                      LineCase{"BinaryTypeWithBlank", 5, "<i4 ", FailureKind::illegal_type},
                      LineCase{"BinaryTypeOfNoSize", 5, "<i", FailureKind::illegal_type},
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

// The parameterized cases show only that these spellings are accepted; here the values they lead
// to are checked.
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
  // The number text key counts 8 although its length is 10, so the total is not simply the sum of
  // the key lengths. The other 2 is the integer key.
  EXPECT_EQ(outcome.values->key_table.total_key_length, 8 + 2);
  EXPECT_EQ(outcome.values->drive_string, "B:");
  // 2.5 gives 3, so a half goes up; rounding halves to even would give 2.
  EXPECT_EQ(outcome.values->print_level, 3);
}

// An empty order is accepted and still differs from "A": its byte stays zero, yet the key sorts
// ascending. Code that looks for an 'A' to recognize ascending keys would miss this one.
TEST(ControlFile, EmptyOrderLeavesTheOrderByteZero) {
  std::vector<std::string> lines = typical_lines();
  lines[6] = "";
  const Outcome outcome = read_control_text(join_lines(lines));
  ASSERT_TRUE(outcome.values.has_value());
  EXPECT_EQ(outcome.values->key_table.order_string[0], '\0');
  EXPECT_FALSE(outcome.values->key_table.descending(0));
}

// The 0 comes where the first key's start is expected and ends the keys at once. The drive and
// print level follow directly, with no length, type or order to skip.
TEST(ControlFile, NoKeysAtAll) {
  const Outcome outcome = read_control_text("IN\r\n10\r\nOUT\r\n0\r\nA\r\n4\r\n");
  ASSERT_TRUE(outcome.values.has_value());
  EXPECT_TRUE(outcome.values->key_table.keys.empty());
  EXPECT_EQ(outcome.values->key_table.total_key_length, 0);
}

// A comma ends a numeric item as a line end does, so "3,5" gives start 3 and length 5, and the
// type is then read from the next line.
TEST(ControlFile, StartAndLengthOnOneLine) {
  const Outcome outcome = read_control_text("IN\r\n10\r\nOUT\r\n3,5\r\nC\r\nA\r\n0\r\nA\r\n1\r\n");
  ASSERT_TRUE(outcome.values.has_value());
  ASSERT_EQ(outcome.values->key_table.keys.size(), 1u);
  EXPECT_EQ(outcome.values->key_table.keys[0].start, 3);
  EXPECT_EQ(outcome.values->key_table.keys[0].length, 5);
}

// The end of the data closes the last item, so the "3" counts in full without CR LF.
TEST(ControlFile, LastLineWithoutCarriageReturn) {
  const Outcome outcome = read_control_text("IN\r\n10\r\nOUT\r\n0\r\nA\r\n3");
  ASSERT_TRUE(outcome.values.has_value());
  EXPECT_EQ(outcome.values->print_level, 3);
}

TEST(ControlFile, EndMarkInTheMiddleEndsTheData) {
  // The literal is split after \x1A because a hex escape takes in all hex digits that follow, and
  // "\x1A3" would be a single escape. The byte stands before the print level, item 6, so the "3"
  // behind it is not read.
  const Outcome outcome = read_control_text(
      "IN\r\n10\r\nOUT\r\n0\r\nA\r\n\x1A"
      "3\r\n");
  ASSERT_TRUE(outcome.failure.has_value());
  EXPECT_EQ(*outcome.failure, FailureKind::input_past_end);
  EXPECT_EQ(outcome.item, 6u);
}

// The marked item is the one that could not be read, counted from 1 in reading order and not by
// line. After "1" and "5" the missing item 6 is the first key's type; after a start of 0 and the
// drive, item 6 is the print level.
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
    EXPECT_EQ(outcome.item, c.item) << c.text;
  }
}

// Builds a job of count equal keys, each starting at 1. The record length is 32767, so that even
// the longest key used here lies inside the record.
std::string keys_text(int count, const char* type, int length) {
  std::string text = "IN\r\n32767\r\nOUT\r\n";
  for (int k = 0; k < count; ++k) {
    text += "1\r\n" + std::to_string(length) + "\r\n" + type + "\r\nA\r\n";
  }
  return text + "0\r\nA\r\n1\r\n";
}

// The limit is on the number of keys and not on their total length: 50 integer keys add up to just
// 100, far below the 16-bit limit, and one more key is still refused.
TEST(ControlFile, FiftyKeysFitAndTheFiftyFirstIsRefused) {
  const Outcome fifty = read_control_text(keys_text(50, "I", 2));
  ASSERT_TRUE(fifty.values.has_value());
  EXPECT_EQ(fifty.values->key_table.keys.size(), 50u);
  EXPECT_EQ(fifty.values->key_table.total_key_length, 100);

  const Outcome fifty_one = read_control_text(keys_text(51, "I", 2));
  ASSERT_TRUE(fifty_one.failure.has_value());
  EXPECT_EQ(*fifty_one.failure, FailureKind::illegal_function_call);
}

TEST(ControlFile, TotalKeyLengthBeyond32767Overflows) {
  const Outcome fits = read_control_text(keys_text(1, "C", 32767));
  ASSERT_TRUE(fits.values.has_value());
  EXPECT_EQ(fits.values->key_table.total_key_length, 32767);

  // Twice 16384 is 32768, one more than a 16-bit signed total can hold, while each length by
  // itself is valid.
  const Outcome beyond = read_control_text(keys_text(2, "C", 16384));
  ASSERT_TRUE(beyond.failure.has_value());
  EXPECT_EQ(*beyond.failure, FailureKind::overflow);
}

// Returns the items noted up to the end of the read or up to its failure. The vector stands
// outside the try block, so it keeps what was added before the throw, and the Failure itself is
// dropped since other tests check it.
std::vector<ControlItem> items_read(std::string_view text) {
  TempDir dir;
  testing::write_file(dir / "TRAVU.DAT", text);
  std::vector<ControlItem> items;
  try {
    SequentialInput input(HostFile::open_for_reading(dir / "TRAVU.DAT", "control file"));
    read_control_file(input, &items);
  } catch (const Failure&) {
  }
  return items;
}

// Turns an item into one line of text, so that a mismatch prints readable fields. Every field that
// the expected items give appears in it; one left out here would go unchecked.
std::string describe(const ControlItem& item) {
  return std::to_string(static_cast<int>(item.kind)) + " key " + std::to_string(item.key) +
         " line " + std::to_string(item.line) + (item.ends_line ? " CR " : " - ") + "\"" +
         item.text + "\"";
}

TEST(ControlFile, KeepsEachItemAsReadWithItsLine) {
  using Kind = ControlItemKind;
  struct Case {
    const char* name;
    std::string text;
    std::vector<ControlItem> items;
  };
  // The key number is 0 for items outside the keys, and the 0 that ends the keys counts as the
  // start of key 2. A numeric item loses its blanks (" 10" is kept as "10"), a type item does not
  // ("I "). ends_line is false both before a comma and at the end of the data. With LF alone no
  // line ends, so the input name takes in the whole text.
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
    std::vector<std::string> got;
    std::vector<std::string> expected;
    for (const ControlItem& item : items) got.push_back(describe(item));
    for (const ControlItem& item : c.items) expected.push_back(describe(item));
    EXPECT_EQ(got, expected) << c.name;
  }
}

TEST(ControlFile, FoldingAndPositions) {
  // Folding clears bits as it does for a letter and does not check for one: '{' is 0x7B and
  // becomes 0x5B, '['.
  EXPECT_EQ(fold_text("abz`{|}~\x7f"), "ABZ@[\\]^_");
  EXPECT_EQ(fold_text("\xE1"), "A");  // bits 5 and 7 go
  EXPECT_EQ(fold_text("\xFF"), "\x5F");
  // The digit and the blank have bit 5 set too, yet they stay as they are; clearing it there would
  // turn "1" into a control byte.
  EXPECT_EQ(fold_text("A_1 "), "A_1 ");
  // Positions count from 1, and 0 means not found. An empty text is found at 1, which is why an
  // empty type means integer and an empty order is accepted.
  EXPECT_EQ(position_inside("IONC", ""), 1u);
  EXPECT_EQ(position_inside("IONC", "NC"), 3u);
  EXPECT_EQ(position_inside("IONC", "OI"), 0u);
  EXPECT_EQ(position_inside("AD", "D"), 2u);
}

// What every type text meant before the binary types: its folded text's
// position inside "IONC", or nothing.
std::optional<KeyType> type_by_position(std::string_view text) {
  // "on" folds to "ON", stands at position 2 and so means what "O" alone means: the first letter
  // of the run decides.
  const std::size_t position = position_inside("IONC", fold_text(text));
  if (position == 0) return std::nullopt;
  // The cast needs the KeyType values 1 to 4 to stand for I, O, N and C in that order. Renumbering
  // the enumerators would break this rule without a compile error.
  return static_cast<KeyType>(position);
}

// The folded texts of the binary types, written out.
const std::vector<std::string>& binary_type_texts() {
  // Each text is byte order, kind, size digit. Tests below read the characters at 0, 1 and 2 by
  // index, so a text of another shape would need changes there.
  static const std::vector<std::string> texts = {"<I1", "<I2", "<I4", "<I8", "<U1", "<U2", "<U4",
                                                 "<U8", "<F4", "<F8", ">I1", ">I2", ">I4", ">I8",
                                                 ">U1", ">U2", ">U4", ">U8", ">F4", ">F8"};
  return texts;
}

TEST(TypeText, TextsValidWithoutBinaryTypesKeepTheirMeaning) {
  // The high letters fold to the plain ones: \xC9 and \xE9 to I, \xCF and \xEF to O, \xCE to N,
  // \xC3 to C. In the last text the literal is split because "c" is a hex digit and would
  // otherwise join the escape.
  const std::vector<std::string> texts = {"",
                                          "I",
                                          "O",
                                          "N",
                                          "C",
                                          "IO",
                                          "ON",
                                          "NC",
                                          "ION",
                                          "ONC",
                                          "IONC",
                                          "i",
                                          "o",
                                          "n",
                                          "c",
                                          "on",
                                          "nC",
                                          "ionc",
                                          "Ionc",
                                          "\xC9",
                                          "\xE9"
                                          "\xCF",
                                          "\xEF\xCE",
                                          "\xC3",
                                          "iOn",
                                          "\xCE"
                                          "c"};
  for (const std::string& text : texts) {
    const std::optional<KeyType> before = type_by_position(text);
    // Checks the list itself: a text that the substring rule does not accept has no earlier
    // meaning to keep.
    ASSERT_TRUE(before.has_value()) << "'" << text << "' was never valid";
    const std::optional<TypeMeaning> meaning = parse_type_text(text);
    ASSERT_TRUE(meaning.has_value()) << "'" << text << "'";
    EXPECT_EQ(meaning->type, *before) << "'" << text << "'";
    // 0 means that the type asks for no particular length.
    EXPECT_EQ(meaning->required_length, 0) << "'" << text << "'";
  }
}

// Every text of up to three characters from an alphabet of the type letters,
// byte orders, kinds, sizes and near misses: a text valid before means what it
// meant; of the others exactly the binary types' texts are accepted.
TEST(TypeText, OnlyTheBinaryTypesAreNew) {
  // \xBC is '<' with bit 7 set, and the count at the end of the test fails if it is taken for '<'.
  // With 35 characters the loops below make 1 + 35 + 1225 + 42875 texts.
  const std::string alphabet = "<>=|!iIuUfFbBoOnNcC012345689 \t\xC9\xE9\xD5\xC6\xBC";
  std::vector<std::string> texts = {""};
  for (std::size_t length = 1; length <= 3; ++length) {
    // The size is taken before the inner loop adds to texts, so each round extends only texts that
    // were there when it began. Without that bound the loop would run over its own additions.
    const std::size_t previous = texts.size();
    for (std::size_t i = 0; i < previous; ++i) {
      // Extends just the texts of the round before. Shorter ones have had their extensions, and
      // doing them again would add duplicates and spoil the count of binary texts.
      if (texts[i].size() != length - 1) continue;
      for (const char c : alphabet) texts.push_back(texts[i] + c);
    }
  }
  // Near misses, mostly longer than the loops reach. None of them folds to a binary type's text,
  // so they leave the count unchanged.
  for (const char* longer :
       {"<i4 ", " <i4", "<i 4", "<i04", "<i16", "<i4\r", "<<i4", "<f2", "<f1"}) {
    texts.emplace_back(longer);
  }
  // Guards against a test that passes because no binary text came up. The expected count is 2 byte
  // orders times 16 spellings of I, 12 of U and 6 of F, 68 in all.
  std::size_t binary_texts_seen = 0;
  for (const std::string& text : texts) {
    const std::optional<TypeMeaning> meaning = parse_type_text(text);
    const std::optional<KeyType> before = type_by_position(text);
    // The substring rule is asked first, so a text it accepts must keep that type whatever else it
    // resembles. Only texts it refuses go on to the comparison with the binary list.
    if (before) {
      ASSERT_TRUE(meaning.has_value()) << "'" << text << "'";
      EXPECT_EQ(meaning->type, *before) << "'" << text << "'";
      continue;
    }
    const std::string folded = fold_text(text);
    const auto& binary = binary_type_texts();
    const bool is_binary = std::find(binary.begin(), binary.end(), folded) != binary.end();
    EXPECT_EQ(meaning.has_value(), is_binary) << "'" << text << "'";
    if (is_binary && meaning) {
      ++binary_texts_seen;
      EXPECT_EQ(meaning->byte_order,
                folded[0] == '<' ? ByteOrder::little_endian : ByteOrder::big_endian);
      // The size is the digit's value: '8' - '0' is 8.
      EXPECT_EQ(meaning->required_length, folded[2] - '0') << text;
    }
  }
  // Each of the 20 texts with its kind in upper or lower case or as a high
  // letter that folds to it (\xC9 and \xE9 to I, \xD5 to U, \xC6 to F).
  EXPECT_EQ(binary_texts_seen, 2u * (4 * 4 + 3 * 4 + 3 * 2));
}

TEST(TypeText, BinaryTypesMeanTheirKindSizeAndOrder) {
  struct Case {
    const char* text;
    KeyType type;
    ByteOrder order;
    std::int16_t size;
  };
  const std::vector<Case> cases = {
      {"<i1", KeyType::signed_binary, ByteOrder::little_endian, 1},
      {">I8", KeyType::signed_binary, ByteOrder::big_endian, 8},
      {"<u2", KeyType::unsigned_binary, ByteOrder::little_endian, 2},
      {">U4", KeyType::unsigned_binary, ByteOrder::big_endian, 4},
      {"<f4", KeyType::ieee_float, ByteOrder::little_endian, 4},
      {">F8", KeyType::ieee_float, ByteOrder::big_endian, 8},
  };
  for (const Case& c : cases) {
    const std::optional<TypeMeaning> meaning = parse_type_text(c.text);
    ASSERT_TRUE(meaning.has_value()) << c.text;
    EXPECT_EQ(meaning->type, c.type) << c.text;
    EXPECT_EQ(meaning->byte_order, c.order) << c.text;
    EXPECT_EQ(meaning->required_length, c.size) << c.text;
    const KeyField key{1, c.size, c.type, c.order};
    // The name made from the key must lead back to the text that was parsed. Both sides are folded
    // because the name has its kind letter in lower case while some texts here have it in upper
    // case.
    EXPECT_EQ(fold_text(key_type_name(key)), fold_text(c.text));
  }
}

// A job with one key, whose length is item 5, type item 6 and order item 7. The tests below expect
// failures at these numbers.
std::string one_key_text(const std::string& length, const std::string& type,
                         const std::string& order = "A") {
  return "IN\r\n64\r\nOUT\r\n1\r\n" + length + "\r\n" + type + "\r\n" + order +
         "\r\n0\r\nA\r\n1\r\n";
}

TEST(ControlFile, BinaryKeysEnterTheKeyTable) {
  // The keys mix both ways to give start and length, on one line with a comma and on two lines,
  // and the third has an empty order. The items that follow each of them must still be read in
  // step.
  const Outcome outcome = read_control_text(
      "IN\r\n64\r\nOUT\r\n1,4\r\n<i4\r\nD\r\n5,2\r\n>U2\r\nA\r\n7\r\n8\r\n<f8\r\n\r\n"
      "20,1\r\n>i1\r\nA\r\n21,3\r\nC\r\nA\r\n0\r\nA\r\n1\r\n");
  ASSERT_TRUE(outcome.values.has_value()) << failure_text(*outcome.failure);
  const KeyTable& table = outcome.values->key_table;
  ASSERT_EQ(table.keys.size(), 5u);
  EXPECT_EQ(table.keys[0].type, KeyType::signed_binary);
  EXPECT_EQ(table.keys[0].byte_order, ByteOrder::little_endian);
  EXPECT_TRUE(table.descending(0));
  EXPECT_EQ(table.keys[1].type, KeyType::unsigned_binary);
  EXPECT_EQ(table.keys[1].byte_order, ByteOrder::big_endian);
  EXPECT_EQ(table.keys[2].type, KeyType::ieee_float);
  EXPECT_EQ(table.keys[2].length, 8);
  EXPECT_EQ(table.keys[3].type, KeyType::signed_binary);
  EXPECT_EQ(table.keys[3].byte_order, ByteOrder::big_endian);
  EXPECT_EQ(table.keys[4].type, KeyType::characters);
  // A binary key counts with its size and the characters key with its length, which makes 18.
  EXPECT_EQ(table.total_key_length, 4 + 2 + 8 + 1 + 3);
  std::vector<std::string> names;
  for (const KeyField& key : table.keys) names.push_back(key_type_name(key));
  // Names come out in one spelling whatever the file had: ">U2" is named ">u2", and the characters
  // key stays "C".
  EXPECT_EQ(names, (std::vector<std::string>{"<i4", ">u2", "<f8", ">i1", "C"}));
}

// Every binary type with every length but its size gives "BAD KEY LENGTH."
// once the type item is read, and says which key, its length and the size.
TEST(ControlFile, BinaryTypeOfAnotherLengthIsABadKeyLength) {
  for (const std::string& folded : binary_type_texts()) {
    const int size = folded[2] - '0';
    std::string lower = folded;
    // Setting bit 5 lowers the kind letter, 'I' to 'i'. The byte order sign and the digit are left
    // alone.
    lower[1] = static_cast<char>(lower[1] | 0x20);
    // The list holds each of the sizes 1, 2, 4 and 8, so every type meets its right length once
    // and otherwise lengths near it and far from it, up to the 16-bit maximum.
    for (const int length : {1, 2, 3, 4, 5, 7, 8, 9, 16, 32767}) {
      for (const std::string& text : {folded, lower}) {
        const Outcome outcome = read_control_text(one_key_text(std::to_string(length), text));
        if (length == size) {
          EXPECT_TRUE(outcome.values.has_value()) << text << " " << length;
          continue;
        }
        ASSERT_TRUE(outcome.failure.has_value()) << text << " " << length;
        EXPECT_EQ(*outcome.failure, FailureKind::bad_key_length) << text << " " << length;
        // The failure is marked at the type, item 6, although the length was item 5: until the
        // type is known, the length cannot be held against a size.
        EXPECT_EQ(outcome.item, 6u) << text << " " << length;
        // The words use the lower case name for both spellings, so "<I4" in the file is reported
        // as "<i4".
        EXPECT_EQ(outcome.context, "key 1 has length " + std::to_string(length) + ", but type " +
                                       lower + " needs length " + std::to_string(size));
      }
    }
  }
}

// The checks keep their order: the length item's own check first, then the
// type, then the length the type needs, then the order.
TEST(ControlFile, BinaryTypesKeepTheOrderOfTheChecks) {
  struct Case {
    const char* name;
    std::string text;
    FailureKind failure;
    std::uint32_t item;
  };
  // Where a text has two faults, the expected item shows which check came first: length 2 with
  // "<u4" and order "X" stops at item 6 and does not reach the order at 7. In the second key's
  // case "1,4" and "5,4" are two items each, so ">f8" is item 10.
  const std::vector<Case> cases = {
      {"length 0 fails at the length item", one_key_text("0", "<i4"), FailureKind::bad_key_length,
       5},
      {"negative length fails at the length item", one_key_text("-4", "<f4"),
       FailureKind::bad_key_length, 5},
      {"unknown type before any length rule", one_key_text("3", "<i3"), FailureKind::illegal_type,
       6},
      {"length before the order", one_key_text("2", "<u4", "X"), FailureKind::bad_key_length, 6},
      {"right length, then the order", one_key_text("4", "<u4", "X"),
       FailureKind::incorrect_sort_order, 7},
      {"second key", "IN\r\n64\r\nOUT\r\n1,4\r\n<i4\r\nA\r\n5,4\r\n>f8\r\nA\r\n0\r\nA\r\n1\r\n",
       FailureKind::bad_key_length, 10},
  };
  for (const Case& c : cases) {
    const Outcome outcome = read_control_text(c.text);
    ASSERT_TRUE(outcome.failure.has_value()) << c.name;
    EXPECT_EQ(*outcome.failure, c.failure) << c.name;
    EXPECT_EQ(outcome.item, c.item) << c.name;
  }
  // Takes the last case by position, so the second key's case must stay at the end of the list.
  EXPECT_EQ(read_control_text(cases.back().text).context,
            "key 2 has length 4, but type >f8 needs length 8");
}

// PD and ZD in any case, also as high letters that fold to them; nothing near
// them is a type, and none of these texts was one before.
TEST(TypeText, PdAndZdAreTheDecimalTypes) {
  struct Case {
    const char* text;
    std::optional<KeyType> type;
  };
  // \xD0\xC4 folds to "PD" and \xDA\xE4 to "ZD". An empty type marks a text that must be refused.
  const std::vector<Case> cases = {
      {"PD", KeyType::packed_decimal},
      {"pd", KeyType::packed_decimal},
      {"Pd", KeyType::packed_decimal},
      {"\xD0\xC4", KeyType::packed_decimal},
      {"ZD", KeyType::zoned_decimal},
      {"zD", KeyType::zoned_decimal},
      {"\xDA\xE4", KeyType::zoned_decimal},
      {"P", std::nullopt},
      {"Z", std::nullopt},
      {"D", std::nullopt},
      {"PD ", std::nullopt},
      {" PD", std::nullopt},
      {"P D", std::nullopt},
      {"PDD", std::nullopt},
      {"ZD1", std::nullopt},
      {"DP", std::nullopt},
      {"PZ", std::nullopt},
      {"ZDPD", std::nullopt},
  };
  for (const Case& c : cases) {
    // No text here is a run inside "IONC", so accepting PD and ZD takes no meaning away from an
    // older type text.
    EXPECT_FALSE(type_by_position(c.text).has_value()) << c.text;
    const std::optional<TypeMeaning> meaning = parse_type_text(c.text);
    ASSERT_EQ(meaning.has_value(), c.type.has_value()) << "'" << c.text << "'";
    if (!meaning) continue;
    EXPECT_EQ(meaning->type, *c.type) << c.text;
    // Again 0, although these types do limit the length: a range does not fit a single required
    // length, and the control file tests below check it.
    EXPECT_EQ(meaning->required_length, 0) << c.text;
    const KeyField key{1, 3, meaning->type};
    // Unlike the binary types, the decimal types are named in upper case, so "pd" comes back as
    // "PD".
    EXPECT_EQ(key_type_name(key), fold_text(c.text)) << c.text;
  }
}

// PD takes lengths 1 to 16 and ZD 1 to 31: a longer one is "BAD KEY LENGTH."
// once the type is read, naming the range; 0 fails at the length item as for
// every type. Each adds its length + 1 to the entry.
TEST(ControlFile, DecimalTypesTakeTheirRangeOfLengths) {
  struct Case {
    const char* type;
    int length;
    bool valid;
  };
  // Both ends of each range stand next to the first length beyond, 16 and 17 for PD, 31 and 32 for
  // ZD. PD with 31 shows that the wider range of ZD does not apply to it.
  const std::vector<Case> cases = {
      {"PD", 1, true}, {"PD", 16, true}, {"pd", 9, true},   {"PD", 17, false},    {"pd", 31, false},
      {"ZD", 1, true}, {"zd", 31, true}, {"ZD", 32, false}, {"ZD", 32767, false},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.type) + " " + std::to_string(c.length);
    const Outcome outcome = read_control_text(one_key_text(std::to_string(c.length), c.type));
    if (c.valid) {
      ASSERT_TRUE(outcome.values.has_value()) << what;
      // PD of length 16 adds 17 and ZD of length 31 adds 32.
      EXPECT_EQ(outcome.values->key_table.total_key_length, c.length + 1) << what;
      continue;
    }
    ASSERT_TRUE(outcome.failure.has_value()) << what;
    EXPECT_EQ(*outcome.failure, FailureKind::bad_key_length) << what;
    EXPECT_EQ(outcome.item, 6u) << what;
    const bool packed = fold_text(c.type) == "PD";
    EXPECT_EQ(outcome.context, "key 1 has length " + std::to_string(c.length) + ", but type " +
                                   fold_text(c.type) + " takes a length from 1 to " +
                                   (packed ? "16" : "31"))
        << what;
  }
  // Item 5 and not 6: a length of 0 is refused before the type is read, so the range of PD plays
  // no part in it.
  const Outcome zero = read_control_text(one_key_text("0", "PD"));
  ASSERT_TRUE(zero.failure.has_value());
  EXPECT_EQ(*zero.failure, FailureKind::bad_key_length);
  EXPECT_EQ(zero.item, 5u);
}

}  // namespace
}  // namespace vuvudava
