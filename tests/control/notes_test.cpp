/*
 * Checks the notes that tell a user what is odd about a control file, about the size of a data
 * file or about records left unsorted. The lines of a case become the bytes of a file, which is
 * read as a control file while its items are collected. The note functions are then given those
 * items, the kind of failure or the key table, so the read has to come first, and a failed read
 * still yields notes on the items before the failure. The size and unsorted-record notes need no
 * file, as they are made from numbers alone.
 */
#include "control/notes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace vuvudava {
namespace {

using testing::TempDir;

// The last line gets its CR LF too, so {"IN", "0"} gives 7 bytes. A LF inside a line stays as it
// is.
std::string crlf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The notes on a control file of these bytes, as a job gives them after
// reading it: on how it was written and on the failed check when a check
// fails, on its integer items, and on its keys when it was read whole.
std::vector<std::string> notes_on(const std::string& text) {
  TempDir dir;
  testing::write_file(dir / "JOB.DAT", text);
  // Declared outside the try block so that the items collected before a failure outlive it: the
  // notes on a failed file are made from them.
  std::vector<ControlItem> items;
  std::optional<ControlValues> values;
  std::optional<FailureKind> failed;
  try {
    SequentialInput input(HostFile::open_for_reading(dir / "JOB.DAT", "control file"));
    values = read_control_file(input, &items);
  } catch (const Failure& failure) {
    // Only the kind is kept. failed and values are never both set, and they decide which notes are
    // asked for below.
    failed = failure.kind();
  }
  std::vector<std::string> notes;
  auto add = [&](const std::vector<std::string>& more) {
    notes.insert(notes.end(), more.begin(), more.end());
  };
  if (failed) {
    // Asked for only after a failure, so a valid job with a LF inside a name gets no note.
    add(control_text_notes(items, "JOB.DAT"));
    if (is_control_check(*failed)) add(failed_check_notes(items, *failed, "JOB.DAT"));
  }
  // Outside both conditions, as "48x" read as 48 needs its note whether the job fails or not.
  add(integer_item_notes(items, "JOB.DAT"));
  // A job that fails gets no key notes, even when its keys were read before the failure.
  if (values) add(key_notes(values->key_table, items, "JOB.DAT"));
  return notes;
}

// The cases with an empty list guard against false notes. "ON " gets a note because "ON" would be
// a valid type, while "X " gets none because "X" is wrong as well.
TEST(Notes, NameTheCauseOnlyWhereTheBytesShowIt) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> notes;
  };
  const std::vector<Case> cases = {
      {"a valid job", crlf({"IN", "10", "OUT", "1", "2", "I", "D", "0", "A", "1"}), {}},
      {"LF line ends",
       "IN\n10\nOUT\n0\nA\n1\n",
       {"JOB.DAT needs CR LF line ends: line 1 holds a LF without a CR before it"}},
      {"a LF inside a name that a CR ends", crlf({"IN\nPUT", "10", "OUT", "0", "A", "1"}), {}},
      {"a LF inside a name, and a failed check later",
       crlf({"IN\nPUT", "10", "OUT", "0", "AB", "1"}),
       {}},
      {"a byte-order mark",
       "\xEF\xBB\xBF" + crlf({"IN", "0"}),
       {"JOB.DAT begins with a UTF-8 byte-order mark, which was read as part of the input file "
        "name on line 1"}},
      {"a type run with a trailing blank",
       crlf({"IN", "10", "OUT", "1", "2", "ON ", "A", "0", "A", "1"}),
       {"JOB.DAT line 6: the type of key 1, \"ON \", would be valid without its blanks"}},
      {"a binary type with a trailing blank",
       crlf({"IN", "10", "OUT", "1", "4", "<i4 ", "A", "0", "A", "1"}),
       {"JOB.DAT line 6: the type of key 1, \"<i4 \", would be valid without its blanks"}},
      {"a type that is wrong with or without blanks",
       crlf({"IN", "10", "OUT", "1", "2", "X ", "A", "0", "A", "1"}),
       {}},
      {"an order with a leading TAB",
       crlf({"IN", "10", "OUT", "1", "2", "C", "\td", "0", "A", "1"}),
       {"JOB.DAT line 7: the order of key 1, \"\td\", would be valid without its blanks"}},
      {"a drive with a trailing blank",
       crlf({"IN", "10", "OUT", "0", "b ", "1"}),
       {"JOB.DAT line 5: the work drive, \"b \", would be valid without its blanks"}},
      {"a drive letter where the closing 0 belongs",
       crlf({"IN", "10", "OUT", "1", "2", "C", "A", "B", "1"}),
       {"JOB.DAT line 9: the work drive, \"1\", is a number, and \"B\" on line 8 ended the key "
        "list, as text without digits reads as 0: the key list likely lacks its closing 0"}},
      {"a number as the drive after a real closing 0",
       crlf({"IN", "10", "OUT", "1", "2", "C", "A", "0", "1", "1"}),
       {}},
      {"a key without its order line",
       crlf({"IN", "10", "OUT", "1", "2", "C", "11", "2", "I", "D", "0", "A", "1"}),
       {"JOB.DAT line 7: the order of key 1, \"11\", is a number, as a key start or the closing "
        "0 is: a line of key 1 is likely missing"}},
      {"characters after the digits of each integer item",
       crlf({"IN", "48x", "OUT", "1;", "2.0.1", "C", "A", "0", "A", "1"}),
       {"JOB.DAT line 2: the record length \"48x\" was read as 48: the characters after its "
        "digits are not read",
        "JOB.DAT line 4: the start of key 1 \"1;\" was read as 1: the characters after its digits "
        "are not read",
        "JOB.DAT line 5: the length of key 1 \"2.0.1\" was read as 2: the characters after its "
        "digits are not read"}},
      {"a key start of 0 with characters after it ends the key list",
       crlf({"IN", "10", "OUT", "0x", "A", "1"}),
       {"JOB.DAT line 4: the start of key 1 \"0x\" was read as 0: the characters after its "
        "digits are not read"}},
      {"number text that is read whole",
       crlf({"IN", "10%", "OUT", "1E1", "&H2", "C", "A", "0", "A", "1"}),
       {}},
      {"an I key of 4 bytes",
       crlf({"IN", "10", "OUT", "1", "2", "I", "A", "3", "4", "io", "D", "0", "A", "1"}),
       {"JOB.DAT line 10: key 2 is an I key of 4 bytes: only its first 2 bytes order the "
        "records"}},
  };
  for (const Case& c : cases) {
    // Compares whole lists, so a missing, extra, reordered or reworded note fails the case.
    EXPECT_EQ(notes_on(c.text), c.notes) << c.name;
  }
}

TEST(Notes, InputFileSizeAndUnsortedRecords) {
  // 960 is 20 times 48, so no bytes are left over and there is no note.
  EXPECT_EQ(input_size_note("DATA.DAT", 960, 48), std::nullopt);
  EXPECT_EQ(input_size_note("DATA.DAT", 0, 48), std::nullopt);
  // 1008 = 20 * 50 + 8: the quotient gives the whole records and the remainder the bytes left
  // over.
  EXPECT_EQ(input_size_note("DATA.DAT", 1008, 50),
            "DATA.DAT holds 1008 bytes, not a multiple of the record length 50: 20 whole records "
            "and 8 bytes more");
  // 3 = 1 * 2 + 1, so both counts are 1 and both nouns must be singular.
  EXPECT_EQ(input_size_note("/d/IN", 3, 2),
            "/d/IN holds 3 bytes, not a multiple of the record length 2: 1 whole record and 1 "
            "byte more");
  EXPECT_EQ(unsorted_records_note("DATA.DAT", 12, 1),
            "DATA.DAT: record 12 is all zero bytes and ended the data, as an all-zero record near "
            "the end of the file does: the 1 record after it was not sorted");
}

}  // namespace
}  // namespace vuvudava
