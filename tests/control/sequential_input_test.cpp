/*
 * Checks how the bytes of a control file are split into line items and integer items. A case pairs
 * the bytes with a list of steps, each naming the kind of read to make and the text, number or
 * failure it must give. One reader serves the whole case, so a step starts where the one before it
 * stopped, and a separator consumed wrongly shows in the step after it. The steps therefore have
 * to follow the order of the items in the file.
 */
#include "control/sequential_input.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/failure.h"
#include "support/temp_dir.h"

namespace vuvudava {
namespace {

using testing::TempDir;

// One read from the file and what it must give.
struct Step {
  enum class Item { line, integer } item;
  // A line item gives text and an integer item a number; either may give a failure kind instead.
  std::variant<std::string, std::int16_t, FailureKind> expected;
};

Step line(std::string text) {
  return {Step::Item::line, std::move(text)};
}
Step integer(std::int16_t value) {
  return {Step::Item::integer, value};
}
Step line_fails(FailureKind kind) {
  return {Step::Item::line, kind};
}
Step integer_fails(FailureKind kind) {
  return {Step::Item::integer, kind};
}

struct ItemCase {
  std::string name;
  std::string bytes;
  std::vector<Step> steps;
};

// Brings outcomes into one form that can be compared and printed. The leading word keeps the line
// "5" apart from the integer 5.
std::string text_of(const std::variant<std::string, std::int16_t, FailureKind>& outcome) {
  if (const auto* text = std::get_if<std::string>(&outcome)) return "line \"" + *text + "\"";
  if (const auto* value = std::get_if<std::int16_t>(&outcome)) {
    return "integer " + std::to_string(*value);
  }
  // The two other alternatives have returned above, so std::get finds the one it asks for.
  return "failure " + std::string(failure_text(std::get<FailureKind>(outcome)));
}

// A failure is an outcome like the others: it is caught within its step and the loop goes on, so a
// case can also check what a read after the end of the data gives.
void run_steps(const ItemCase& test_case) {
  SCOPED_TRACE(test_case.name);
  TempDir dir;
  testing::write_file(dir / "TRAVU.DAT", test_case.bytes);
  SequentialInput input(HostFile::open_for_reading(dir / "TRAVU.DAT", "control file"));
  for (std::size_t i = 0; i < test_case.steps.size(); ++i) {
    const Step& step = test_case.steps[i];
    std::variant<std::string, std::int16_t, FailureKind> got;
    try {
      if (step.item == Step::Item::line) {
        got = input.read_line_item();
      } else {
        got = input.read_integer_item();
      }
    } catch (const Failure& failure) {
      got = failure.kind();
    }
    // A mismatch doesn't stop the case, so later steps may fail only because an earlier one did.
    // Start from the lowest step number, counted from 1.
    EXPECT_EQ(text_of(got), text_of(step.expected)) << "step " << i + 1;
  }
}

const std::string past_end_note = "Input past end";

TEST(SequentialInput, LineItems) {
  // Text of exactly the item limit. The item ends at its 255th character without taking the CR, so
  // the CR LF left over gives an empty item before N. In the same way 300 characters give items of
  // 255 and 45.
  const std::string x255(255, 'x');
  // A literal is split after \x1A where a hex digit follows, as the escape would otherwise take in
  // that C or B. The text with 0x00 bytes is given its length, since it would otherwise end at the
  // first of them; the 9 includes the literal's own terminating zero.
  const std::vector<ItemCase> cases = {
      {"CR LF ends a line",
       "DATA.DAT\r\nIDX.TXT\r\n",
       {line("DATA.DAT"), line("IDX.TXT"), line_fails(FailureKind::input_past_end)}},
      {"CR alone ends a line",
       "A\rB\r",
       {line("A"), line("B"), line_fails(FailureKind::input_past_end)}},
      {"LF not after CR is an ordinary character",
       "A\nB\r\n\nC\r\n",
       {line("A\nB"), line("\nC"), line_fails(FailureKind::input_past_end)}},
      {"only one LF after the CR is consumed", "A\r\n\n\r\n", {line("A"), line("\n")}},
      {"blanks commas and quotes belong to the text", " a, \"b\" \r\n", {line(" a, \"b\" ")}},
      {"empty line is an empty item", "\r\nX\r\n", {line(""), line("X")}},
      {"last line without CR",
       "X\r\nLAST",
       {line("X"), line("LAST"), line_fails(FailureKind::input_past_end)}},
      {"the 255th character ends the item",
       std::string(300, 'y') + "\r\nN\r\n",
       {line(std::string(255, 'y')), line(std::string(45, 'y')), line("N")}},
      {"a CR right after 255 characters is an item of its own",
       x255 + "\r\nN\r\n",
       {line(x255), line(""), line("N")}},
      {"0x1A ends the data for good",
       std::string("A\r\nB\x1A"
                   "C\r\nD\r\n"),
       {line("A"), line("B"), line_fails(FailureKind::input_past_end),
        line_fails(FailureKind::input_past_end)}},
      {"0x1A at the start of a line",
       std::string("A\r\n\x1A"
                   "B\r\n"),
       {line("A"), line_fails(FailureKind::input_past_end)}},
      {"0x00 bytes are dropped, also between CR and LF",
       std::string("A\0B\r\0\nC\0", 9),
       {line("AB"), line("C"), line_fails(FailureKind::input_past_end)}},
      {"empty file", "", {line_fails(FailureKind::input_past_end)}},
      {"file of only 0x00 bytes", std::string(3, '\0'), {line_fails(FailureKind::input_past_end)}},
  };
  for (const ItemCase& test_case : cases) run_steps(test_case);
}

// In "7 X" the blank ends the 7 and X stays for the next read, while in "10  ,5" the blanks and
// the comma go as one separator. An empty line gives 0, but blanks up to the end of the data are a
// failure.
TEST(SequentialInput, IntegerItems) {
  // The 16-bit range applies to the rounded value: 32767.5 becomes 32768 and overflows. A LF
  // doesn't end a number, so "1\n2" reads as 12. Of 255 zeros and "0017", the zeros are one item
  // of value 0 and the rest gives 17.
  const std::vector<ItemCase> cases = {
      {"one per line",
       "64\r\n-7\r\n",
       {integer(64), integer(-7), integer_fails(FailureKind::input_past_end)}},
      {"comma splits a line", "10,5\r\nC\r\n", {integer(10), integer(5), line("C")}},
      {"blank splits a line", "10 5\r\nC\r\n", {integer(10), integer(5), line("C")}},
      {"blanks then a comma are one separator", "10  ,5\r\n", {integer(10), integer(5)}},
      {"trailing blanks and the line end are consumed",
       "  42   \r\nNEXT\r\n",
       {integer(42), line("NEXT")}},
      {"after a blank any other byte is left", "7 X\r\n", {integer(7), line("X")}},
      {"an empty line gives 0 and is used up", "\r\n5\r\n", {integer(0), integer(5)}},
      {"a comma at once gives 0", ",3\r\n", {integer(0), integer(3)}},
      {"no number text gives 0", "abc\r\n", {integer(0)}},
      {"rounding halves away from zero",
       "12.5\r\n-2.5\r\n2.4\r\n",
       {integer(13), integer(-3), integer(2)}},
      {"LF inside the item is part of its text", "1\n2\r\n", {integer(12)}},
      {"end of data ends the item",
       "99",
       {integer(99), integer_fails(FailureKind::input_past_end)}},
      {"0x1A ends the item",
       "99\x1A"
       "5\r\n",
       {integer(99), integer_fails(FailureKind::input_past_end)}},
      {"only blanks left is past the end",
       "1\r\n   ",
       {integer(1), integer_fails(FailureKind::input_past_end)}},
      {"the limits of 16 bits", "32767\r\n-32768\r\n", {integer(32767), integer(-32768)}},
      {"above 32767", "32768\r\n", {integer_fails(FailureKind::overflow)}},
      {"rounding beyond 32767", "32767.5\r\n", {integer_fails(FailureKind::overflow)}},
      {"below -32768", "-32769\r\n", {integer_fails(FailureKind::overflow)}},
      {"the 255th character ends the item",
       std::string(255, '0') + "0017\r\n",
       {integer(0), integer(17)}},
  };
  for (const ItemCase& test_case : cases) run_steps(test_case);
}

// The kinds of read can be mixed because an integer item uses up its line end: were the CR LF
// after 64 left, the next line item would be empty instead of IDX.TXT. The final 1 is read as a
// line and so gives text.
TEST(SequentialInput, MixedItemsOfAControlFile) {
  run_steps({"typical job",
             "DATA.DAT\r\n64\r\nIDX.TXT\r\n1\r\n10\r\nC\r\nA\r\n11,2\r\nI\r\nD\r\n0\r\nB\r\n1\r\n",
             {line("DATA.DAT"), integer(64), line("IDX.TXT"), integer(1), integer(10), line("C"),
              line("A"), integer(11), integer(2), line("I"), line("D"), integer(0), line("B"),
              line("1"), line_fails(FailureKind::input_past_end)}});
}

TEST(SequentialInput, LineEndSplitAcrossReadBlocks) {
  // 255 lines of 256 bytes, then lines of 202 and 55 bytes: the CR of the last
  // is the final byte of the first 64 KiB and its LF the first of the next.
  std::string bytes;
  std::vector<Step> steps;
  for (int i = 0; i < 255; ++i) {
    // 254 characters stay below the 255 at which an item ends without its CR. The letter changes
    // from line to line, so a skipped or repeated line shows.
    const std::string text(254, static_cast<char>('a' + i % 26));
    bytes += text + "\r\n";
    steps.push_back(line(text));
  }
  bytes += std::string(200, '#') + "\r\n" + std::string(53, '%') + "\r";
  // 255 * 256 + 202 + 54 = 65536, with the LF of the last line still to come. Without this check,
  // a change to the lengths above could move the CR off the boundary and the test would pass
  // without testing it.
  ASSERT_EQ(bytes.size(), std::size_t{65536});
  bytes += "\nEND\r\n";
  steps.push_back(line(std::string(200, '#')));
  steps.push_back(line(std::string(53, '%')));
  // Were the LF at the start of the second block taken as text, this item would be "\nEND".
  steps.push_back(line("END"));
  steps.push_back(line_fails(FailureKind::input_past_end));
  run_steps({"block boundary", bytes, steps});
}

TEST(SequentialInput, PastEndNamesTheFile) {
  TempDir dir;
  testing::write_file(dir / "TRAVU.DAT", "");
  SequentialInput input(HostFile::open_for_reading(dir / "TRAVU.DAT", "control file"));
  try {
    input.read_line_item();
    // Reached only when reading the empty file throws nothing; without it the test would then
    // pass.
    FAIL() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.message(), past_end_note);
    // The context is built from the description given on opening, "control file", and the full
    // path.
    EXPECT_EQ(failure.context(), "reading control file " + (dir / "TRAVU.DAT").string());
  }
}

}  // namespace
}  // namespace vuvudava
