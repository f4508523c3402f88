/*
 * Checks SequentialOutput by writing real files in a temporary directory and reading them back
 * byte for byte. Each test hands a newly created HostFile to the output, writes bytes or text, and
 * then calls close before reading, except for the one test that drops the output unclosed. The
 * expected layout after close is the data, one end mark, then filler up to a multiple of 128
 * bytes.
 */
#include "files/sequential_output.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace vuvudava {
namespace {

using testing::Bytes;
using testing::TempDir;

// Neighbouring bytes differ by 7 modulo 256 (1, 8, 15, ...), so a lost or repeated byte shows up
// when the file is compared.
Bytes pattern(std::size_t length) {
  Bytes bytes(length);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return bytes;
}

// file_bytes is data_bytes plus one mark, rounded up to 128: 127 + 1 just fits in 128, while 128 +
// 1 needs 256.
struct SizeCase {
  std::size_t data_bytes;
  std::size_t file_bytes;
};

TEST(SequentialOutput, CloseEndsWithMarkAndFillsTheLastBlock) {
  const std::vector<SizeCase> cases = {{0, 128},   {1, 128},   {127, 128}, {128, 256},
                                       {129, 256}, {255, 256}, {256, 384}, {1000, 1024}};
  // A buffer smaller than the data, one that holds it all, and writes of one
  // byte and of everything at once.
  const std::vector<std::size_t> buffer_sizes = {128, 300, std::size_t{1} << 20};
  for (const SizeCase& size : cases) {
    for (const std::size_t buffer : buffer_sizes) {
      for (const bool bytewise : {false, true}) {
        SCOPED_TRACE(std::to_string(size.data_bytes) + " bytes, buffer " + std::to_string(buffer) +
                     (bytewise ? ", byte by byte" : ", at once"));
        TempDir dir;
        const Bytes data = pattern(size.data_bytes);
        SequentialOutput output(HostFile::create_for_writing(dir / "IDX.TXT", "index file"),
                                buffer);
        if (bytewise) {
          for (const std::uint8_t byte : data) output.write(std::span(&byte, 1));
        } else {
          output.write(data);
        }
        // Read before close, so the count covers the data alone, without mark or filler.
        EXPECT_EQ(output.bytes_written(), size.data_bytes);
        output.close();
        EXPECT_FALSE(output.is_open());

        const Bytes file = testing::read_file(dir / "IDX.TXT");
        // Must be an ASSERT: the lines below index the file by the data size and would read past a
        // shorter one.
        ASSERT_EQ(file.size(), size.file_bytes);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), file.begin()));
        EXPECT_EQ(file[size.data_bytes], SequentialOutput::end_mark);
        for (std::size_t i = size.data_bytes + 1; i < file.size(); ++i) {
          ASSERT_EQ(file[i], SequentialOutput::filler) << "byte " << i;
        }
      }
    }
  }
}

TEST(SequentialOutput, TextAndLineEndsAreWrittenByteForByte) {
  TempDir dir;
  SequentialOutput output(HostFile::create_for_writing(dir / "IDX.TXT", "index file"));
  output.write_text("000007");
  output.write_line_end();
  output.write_text("");
  output.write_text(std::string(200, 'z'));
  output.close();
  const Bytes file = testing::read_file(dir / "IDX.TXT");
  std::string expected = "000007\r\n" + std::string(200, 'z') + "\x1A";
  // 8 + 200 + 1 = 209 bytes so far, padded to the next multiple of 128.
  expected.resize(256, '\x1A');
  EXPECT_EQ(file, testing::to_bytes(expected));
}

TEST(SequentialOutput, ReplacesAnExistingFile) {
  TempDir dir;
  // Longer than the new content, so old bytes left behind would make the file larger than 128.
  testing::write_file(dir / "IDX.TXT", std::string(1000, 'o'));
  SequentialOutput output(HostFile::create_for_writing(dir / "IDX.TXT", "index file"));
  output.write_text("new");
  output.close();
  const Bytes file = testing::read_file(dir / "IDX.TXT");
  ASSERT_EQ(file.size(), 128u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "new\x1A");
}

TEST(SequentialOutput, DroppedWithoutCloseLeavesNoEndMark) {
  TempDir dir;
  {
    SequentialOutput output(HostFile::create_for_writing(dir / "$$$.TMP", "work file"), 128);
    output.write(pattern(200));
  }
  // The 200 bytes went out as one write too large for the buffer; nothing was
  // added after them.
  EXPECT_EQ(testing::read_file(dir / "$$$.TMP"), pattern(200));
}

TEST(SequentialOutput, CloseTwiceWritesOnce) {
  TempDir dir;
  SequentialOutput output(HostFile::create_for_writing(dir / "IDX.TXT", "index file"));
  output.write_text("x");
  output.close();
  output.close();
  // A second mark and its filler would not fit in the full block and would make the file longer.
  EXPECT_EQ(testing::read_file(dir / "IDX.TXT").size(), 128u);
}

}  // namespace
}  // namespace vuvudava
