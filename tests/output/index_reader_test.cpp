/*
 * Checks that the bytes of an index file come back as record numbers, and that a malformed file is
 * refused with a message naming the line and what is wrong. The tests go through read_index, which
 * puts the bytes in a temporary file, reads until the reader has no more numbers, and returns the
 * numbers or the message as one comparable Outcome. The record count passed along is the highest
 * number accepted. The last test reads a file made by IndexWriter rather than bytes spelled out by
 * hand.
 */
#include "output/index_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "base/failure.h"
#include "files/sequential_output.h"
#include "os/host_file.h"
#include "output/index_writer.h"
#include "support/temp_dir.h"

namespace vuvudava {
namespace {

using testing::Bytes;

using Numbers = std::vector<std::uint64_t>;
// The record numbers of an index file, or what its failure says is wrong.
using Outcome = std::variant<Numbers, std::string>;

// Numbers read before a failure are dropped, so an Outcome never holds part of a file. Opening
// stands outside the try: a failure there is not turned into an Outcome.
Outcome read_index(const Bytes& bytes, std::uint64_t records) {
  testing::TempDir dir;
  testing::write_file(dir / "IDX.TXT", bytes);
  IndexReader reader(HostFile::open_for_reading(dir / "IDX.TXT", "index file"), records);
  std::vector<std::uint64_t> numbers;
  try {
    while (const std::optional<std::uint64_t> number = reader.next()) numbers.push_back(*number);
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind(), FailureKind::bad_index_file);
    const std::string& context = failure.context();
    // The context names the file, then says what is wrong.
    EXPECT_EQ(context.rfind("reading index file " + (dir / "IDX.TXT").string() + ": ", 0), 0u)
        << context;
    return context.substr(context.find(": ") + 2);
  }
  EXPECT_EQ(reader.line_count(), numbers.size());
  return numbers;
}

Bytes with_end(std::string lines, std::string filler = std::string(100, '\x1A')) {
  return testing::to_bytes(lines + "\x1A" + filler);
}

TEST(IndexReaderTest, ReadsTheRecordNumbersOfEitherWidth) {
  // Record 3 of 3 shows that the limit itself is accepted.
  EXPECT_EQ(read_index(with_end("000003\r\n000001\r\n000002\r\n"), 3), Outcome(Numbers{3, 1, 2}));
  // Wider lines, as jobs past a million records write them.
  EXPECT_EQ(read_index(with_end("1000000\r\n0000001\r\n"), 1000000), Outcome(Numbers{1000000, 1}));
  // No lines: only the end mark.
  EXPECT_EQ(read_index(with_end(""), 5), Outcome(Numbers{}));
  // Whatever follows the end mark is filler.
  EXPECT_EQ(read_index(with_end("000002\r\n", "garbage\r\n00000x"), 2), Outcome(Numbers{2}));
}

TEST(IndexReaderTest, RefusesWhatIsNotAnIndexOfTheFile) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string why;
  };
  // The control byte's literal is split after \x01 because a hex escape takes in all hex digits
  // that follow and would swallow 00002.
  const std::vector<Case> cases = {
      {"a letter", "000001\r\n00002x\r\n\x1A",
       "line 2 \"00002x\" is not a record number of 6 or more digits"},
      {"five digits", "00001\r\n\x1A",
       "line 1 \"00001\" is not a record number of 6 or more digits"},
      {"a blank line", "000001\r\n\r\n\x1A",
       "line 2 \"\" is not a record number of 6 or more digits"},
      {"a control byte",
       "000001\r\n\x01"
       "00002\r\n\x1A",
       "line 2 \"\\x0100002\" is not a record number of 6 or more digits"},
      {"a LF without CR", "000001\n000002\r\n\x1A", "line 1 does not end in CR LF"},
      {"a CR without LF", "000001\r000002\r\n\x1A", "line 1 does not end in CR LF"},
      {"record 0", "000000\r\n\x1A",
       "line 1: record 0 is not a record of the input file, which has 3 records"},
      {"past the file", "000001\r\n000004\r\n\x1A",
       "line 2: record 4 is not a record of the input file, which has 3 records"},
      {"no end mark", "000001\r\n000002\r\n", "no end mark 0x1A after line 2"},
      {"a last line cut short", "000001\r\n000002", "line 2 does not end in CR LF"},
      {"an empty file", "", "the file is empty, without the end mark 0x1A"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_index(testing::to_bytes(c.bytes), 3), Outcome(c.why)) << c.what;
  }
}

TEST(IndexReaderTest, RefusesABadLineAmongManyGoodOnes) {
  // 100 good lines first, so that the bad one is met where whole lines are
  // read at once from the block.
  std::string good;
  for (int i = 0; i < 100; ++i) good += "000002\r\n";
  // The last case has the value 1 and is still refused, for its length.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"00002x\r\n000001\r\n", "line 101 \"00002x\" is not a record number of 6 or more digits"},
      {"00001\r\n000001\r\n", "line 101 \"00001\" is not a record number of 6 or more digits"},
      {"000001\n000001\r\n", "line 101 does not end in CR LF"},
      {"000004\r\n000001\r\n",
       "line 101: record 4 is not a record of the input file, which has 3 records"},
      {"00000000000000000000001\r\n",
       "line 101 \"00000000000000000000001\" is not a record number of 6 or more digits"},
  };
  for (const auto& [bad, why] : cases) {
    EXPECT_EQ(read_index(testing::to_bytes(good + bad + "\x1A"), 3), Outcome(why)) << bad;
  }
  // A wider line after narrower ones is accepted; index 0 is the Numbers alternative, so only
  // success is checked.
  EXPECT_EQ(read_index(testing::to_bytes(good + "0000003\r\n\x1A"), 3).index(), 0u);
}

TEST(IndexReaderTest, ReadsBackWhatTheWriterWrote) {
  // More lines than one read block holds.
  testing::TempDir dir;
  std::vector<std::uint64_t> written;
  {
    SequentialOutput file(HostFile::create_for_writing(dir / "IDX.TXT", "index file"));
    IndexWriter writer(file);
    for (std::uint32_t i = 0; i < 12000; ++i) {
      // Stays within 1 to 32767, positive as a signed 16-bit field: i = 0 gives 1, i = 1 gives
      // 7920.
      const auto record = static_cast<std::uint16_t>(1 + (i * 7919u) % 32767u);
      // One key byte, then the record number low byte first: 7920 is 0xF0, 0x1E.
      const Bytes entry = {0x41, static_cast<std::uint8_t>(record & 0xFF),
                           static_cast<std::uint8_t>(record >> 8)};
      writer.write_index_line(entry);
      written.push_back(record);
    }
    // Closing completes the file with its end mark, without which the reader would refuse it.
    file.close();
  }
  EXPECT_EQ(read_index(testing::read_file(dir / "IDX.TXT"), 32767), Outcome(written));
}

}  // namespace
}  // namespace vuvudava
