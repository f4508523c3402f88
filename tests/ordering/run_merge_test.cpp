#include "ordering/run_merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "fileio/failure.h"
#include "fileio/host_file.h"
#include "fileio/sequential_output.h"
#include "output/index_writer.h"
#include "support/temp_dir.h"

namespace vuvudava {
namespace {

using testing::Bytes;
using Entry = std::vector<std::uint8_t>;

TEST(MergeBudget, SharesTheMemoryOutAsBlocksOfWholeEntries) {
  struct Case {
    std::int64_t memory;
    std::size_t entry_length;
    std::uint64_t fan_in;
    std::uint64_t runs;
    std::size_t block_bytes;
  };
  const std::vector<Case> cases = {
      // 4,681 entries of 14 bytes make the smallest block of 65,534 bytes.
      {1 << 20, 14, 16, 16, 65534},
      {1 << 20, 14, 16, 2, 524286},
      // Blocks stop growing at 4 MiB.
      {std::int64_t{512} << 20, 14, 8192, 9, 4194302},
      {std::int64_t{512} << 20, 14, 8192, 8192, 65534},
      // Too little memory for two smallest blocks still merges two runs.
      {1, 14, 2, 2, 65534},
      {100000, 14, 2, 2, 65534},
      // An entry larger than the smallest block is a block of its own.
      {1 << 20, 32771, 31, 31, 32771},
      {std::int64_t{64} << 20, 32771, 2047, 3, 4161917},
  };
  for (const Case& c : cases) {
    const MergeBudget budget(c.memory, c.entry_length);
    EXPECT_EQ(budget.fan_in(), c.fan_in) << c.memory << " bytes, entries of " << c.entry_length;
    EXPECT_EQ(budget.block_bytes(c.runs), c.block_bytes)
        << c.memory << " bytes, entries of " << c.entry_length << ", " << c.runs << " runs";
  }
}

// Runs of sorted entries written to a work file, merged into an index file.
class RunMergeTest : public ::testing::Test {
 protected:
  // count entries of key_length bytes from few values (so that the record
  // numbers often decide), then a 4-byte record number low byte first, written
  // as sorted runs of run_length entries.
  void write_runs(std::uint32_t count, std::size_t key_length, std::uint64_t run_length) {
    entry_length_ = key_length + 4;
    std::mt19937 random(count);
    for (std::uint32_t record = 1; record <= count; ++record) {
      Entry entry(entry_length_);
      for (std::size_t b = 0; b < key_length; ++b)
        entry[b] = static_cast<std::uint8_t>(random() % 3);
      for (std::size_t b = 0; b < 4; ++b)
        entry[key_length + b] = static_cast<std::uint8_t>(record >> (8 * b));
      entries_.push_back(entry);
    }
    merge_file_.emplace(HostFile::create_for_writing(dir_ / "$$$.TMP", "work file"));
    for (std::size_t first = 0; first < entries_.size(); first += run_length) {
      std::vector<Entry> run(entries_.begin() + static_cast<std::ptrdiff_t>(first),
                             entries_.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(
                                                    first + run_length, count)));
      std::sort(run.begin(), run.end());
      for (const Entry& entry : run) merge_file_->write(entry);
    }
    layout_ = {0, run_length, count};
  }

  // Merges with memory bytes and returns the index lines (7 digits); with
  // read_ahead, a reader thread reads each run's next block.
  Bytes merge(std::int64_t memory, bool read_ahead) {
    merge_file_->flush();
    HostFile runs = HostFile::open_for_reading(dir_ / "$$$.TMP", "work file");
    SequentialOutput index_file(HostFile::create_for_writing(dir_ / "IDX.TXT", "index file"));
    IndexWriter index(index_file, {4, SuffixOrder::low_byte_first}, 7);
    merge_runs(runs, *merge_file_, layout_, entry_length_, MergeBudget(memory, entry_length_),
               index, location_, read_ahead);
    const std::uint64_t lines = index_file.bytes_written();
    index_file.close();
    Bytes bytes = testing::read_file(dir_ / "IDX.TXT");
    bytes.resize(lines);
    return bytes;
  }

  Bytes expected_lines() const {
    std::vector<Entry> sorted = entries_;
    std::sort(sorted.begin(), sorted.end());
    Bytes lines;
    for (const Entry& entry : sorted) {
      std::uint32_t record = 0;
      for (std::size_t b = 0; b < 4; ++b)
        record |= std::uint32_t{entry[entry_length_ - 4 + b]} << (8 * b);
      char text[16];
      std::snprintf(text, sizeof text, "%07u\r\n", record);
      lines.insert(lines.end(), text, text + 9);
    }
    return lines;
  }

  testing::TempDir dir_;
  std::optional<SequentialOutput> merge_file_;
  std::vector<Entry> entries_;
  std::size_t entry_length_ = 0;
  RunLayout layout_;
  FailureLocation location_{JobPhase::merge, 0};
};

TEST_F(RunMergeTest, MergesAnyNumberOfRunsInPassesWhenMemoryAsksForThem) {
  struct Case {
    const char* name;
    std::uint32_t entries;
    std::uint64_t run_length;
    std::int64_t memory;
    int passes_before_the_last;  // each writes every entry once more
  };
  // 1 MiB holds 16 blocks: 10 runs merge at once, 300 runs take a pass to 19
  // runs and a second to 2; 128 KiB holds 2 blocks: 40 runs take 5 passes.
  const std::vector<Case> cases = {
      {"one run", 5000, 5000, 1 << 20, 0},
      {"ten runs", 5000, 500, 1 << 20, 0},
      {"runs of one entry", 300, 1, 1 << 20, 2},
      {"a short last run", 5001, 500, std::int64_t{128} << 10, 3},
      {"forty runs, two at a time", 4000, 100, std::int64_t{128} << 10, 5},
      // Runs of 140,000 bytes, read through blocks of 65,534.
      {"runs larger than their blocks", 60000, 20000, std::int64_t{128} << 10, 1},
  };
  for (const Case& c : cases) {
    for (const bool read_ahead : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (read_ahead ? ", read ahead" : ""));
      entries_.clear();
      write_runs(c.entries, 3, c.run_length);
      const std::uint64_t run_bytes = merge_file_->bytes_written();
      EXPECT_EQ(merge(c.memory, read_ahead), expected_lines());
      EXPECT_EQ(merge_file_->bytes_written(),
                run_bytes * static_cast<std::uint64_t>(1 + c.passes_before_the_last));
      merge_file_->close();
    }
  }
}

TEST_F(RunMergeTest, AWorkFileShorterThanItsRunsIsAMediaError) {
  struct Case {
    const char* name;
    std::uint32_t entries;
    std::uint64_t run_length;
    std::int64_t memory;
    std::uint32_t failing_slot;
  };
  const std::vector<Case> cases = {
      // Runs that fit their blocks are read with one read from slot 1.
      {"small runs read whole", 1000, 100, 1 << 20, 1},
      // Runs of 140,000 bytes go through blocks of 65,534; the third run, of the
      // one entry that is missing, comes after a pass over the first two.
      {"a run read by blocks", 40000, 20000, std::int64_t{128} << 10, 40001},
  };
  for (const Case& c : cases) {
    for (const bool read_ahead : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (read_ahead ? ", read ahead" : ""));
      entries_.clear();
      write_runs(c.entries, 3, c.run_length);
      layout_.entry_count = c.entries + 1;  // one entry more than was written
      try {
        merge(c.memory, read_ahead);
        ADD_FAILURE() << "no failure";
      } catch (const Failure& failure) {
        EXPECT_EQ(failure.kind(), FailureKind::disk_media_error);
        EXPECT_NE(failure.context().find("before the runs written to it"), std::string::npos)
            << failure.context();
      }
      EXPECT_EQ(location_.item, c.failing_slot);
      merge_file_->close();
    }
  }
}

}  // namespace
}  // namespace vuvudava
