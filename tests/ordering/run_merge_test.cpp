#include "ordering/run_merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/worker_pool.h"
#include "files/sequential_output.h"
#include "os/host_file.h"
#include "output/index_writer.h"
#include "support/changed_read_calls.h"
#include "support/temp_dir.h"

namespace vuvudava {
namespace {

using testing::Bytes;
using Entry = std::vector<std::uint8_t>;

TEST(MergeBudget, RunsAtOnceAndTheEntriesOfAPiece) {
  struct Case {
    std::int64_t memory;
    std::size_t entry_length;
    std::uint64_t fan_in;
    std::size_t output_bytes;
    std::uint64_t piece_entries;
  };
  const std::vector<Case> cases = {
      // 4,681 entries of 14 bytes make the smallest block of 65,534 bytes; a
      // sixteenth of 1 MiB holds 2,730 entries and their 10-byte lines, less
      // than the least piece.
      {1 << 20, 14, 16, 10, 4096},
      {std::int64_t{512} << 20, 14, 8192, 10, 1398101},
      {std::int64_t{32} << 20, 14, 512, 14, 74898},
      // Too little memory for two smallest blocks still merges two runs.
      {1, 14, 2, 10, 4096},
      {100000, 14, 2, 10, 4096},
      // An entry larger than the smallest block is a block of its own.
      {1 << 20, 32771, 31, 32771, 4096},
  };
  for (const Case& c : cases) {
    const MergeBudget budget(c.memory, c.entry_length);
    EXPECT_EQ(budget.fan_in(), c.fan_in) << c.memory << " bytes, entries of " << c.entry_length;
    EXPECT_EQ(budget.piece_entries(c.output_bytes), c.piece_entries)
        << c.memory << " bytes, entries of " << c.entry_length;
  }
}

// Runs of sorted entries written to a work file, merged into an index file.
class RunMergeTest : public ::testing::Test {
 protected:
  // count entries of key_length bytes from few values (so that the record
  // numbers often decide), then a 4-byte record number low byte first, cut into
  // sorted runs of run_length entries and sampled, and written but for the
  // last missing ones.
  void write_runs(std::uint32_t count, std::size_t key_length, std::uint64_t run_length,
                  std::uint32_t missing = 0) {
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
    work_file_.emplace(HostFile::create_for_writing(dir_ / "$$$.TMP", "work file"));
    for (std::size_t first = 0; first < entries_.size(); first += run_length) {
      std::vector<Entry> run(entries_.begin() + static_cast<std::ptrdiff_t>(first),
                             entries_.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(
                                                    first + run_length, count)));
      std::sort(run.begin(), run.end());
      Bytes run_bytes;
      for (const Entry& entry : run) run_bytes.insert(run_bytes.end(), entry.begin(), entry.end());
      checksums_.add_entries(run_bytes, entry_length_, 0);
      for (std::size_t i = 0; i < run.size(); ++i) {
        if (first + i < count - missing) work_file_->write(run[i]);
        if (i % sample_spacing == 0) {
          samples_.entries.insert(samples_.entries.end(), run[i].begin(), run[i].end());
        }
      }
    }
    layout_ = {0, run_length, count};
  }

  // Merges with memory bytes on threads threads and returns the index lines
  // (7 digits); the work file is read through calls.
  Bytes merge(std::int64_t memory, unsigned threads, SystemCalls& calls = host_system_calls()) {
    work_file_->flush();
    HostFile runs = HostFile::open_for_reading(dir_ / "$$$.TMP", "work file", calls);
    SequentialOutput index_file(HostFile::create_for_writing(dir_ / "IDX.TXT", "index file"));
    IndexWriter index(index_file, {4, SuffixOrder::low_byte_first}, 7);
    WorkerPool pool(threads);
    merge_runs(runs, *work_file_, layout_, samples_, checksums_, entry_length_,
               MergeBudget(memory, entry_length_), index, pool);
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
  std::optional<SequentialOutput> work_file_;
  std::vector<Entry> entries_;
  RunSamples samples_;
  RunChecksums checksums_;
  std::size_t entry_length_ = 0;
  RunLayout layout_;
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
    for (const unsigned threads : {1u, 2u, 5u}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(threads) + " threads");
      entries_.clear();
      samples_ = {};
      checksums_ = {};
      write_runs(c.entries, 3, c.run_length);
      const std::uint64_t run_bytes = work_file_->bytes_written();
      EXPECT_EQ(merge(c.memory, threads), expected_lines());
      EXPECT_EQ(work_file_->bytes_written(),
                run_bytes * static_cast<std::uint64_t>(1 + c.passes_before_the_last));
      work_file_->close();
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
      // One piece: the runs are read one after another, and the last, of the
      // one entry that is missing, fails.
      {"small runs in one piece", 1001, 100, 1 << 20, 1001},
      // A pass over the first two runs first; then the third run, of the one
      // entry that is missing.
      {"a run after a pass", 40001, 20000, std::int64_t{128} << 10, 40001},
      // Many pieces: the last one reads the second run from slot 58,673 (where
      // the piece before ended) to its end, of which one entry is missing.
      {"the last of many pieces", 60000, 30000, 1 << 20, 58673},
  };
  for (const Case& c : cases) {
    for (const unsigned threads : {1u, 2u, 5u}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(threads) + " threads");
      entries_.clear();
      samples_ = {};
      checksums_ = {};
      write_runs(c.entries, 3, c.run_length, 1);
      try {
        merge(c.memory, threads);
        ADD_FAILURE() << "no failure";
      } catch (const Failure& failure) {
        EXPECT_EQ(failure.kind(), FailureKind::disk_media_error);
        EXPECT_NE(failure.context().find("before the runs written to it"), std::string::npos)
            << failure.context();
        EXPECT_EQ(failure.marked_item(), c.failing_slot);
      }
      work_file_->close();
    }
  }
}

// A read that gives back other bytes than were written, though the file holds
// them all: a stretch read for the first time is checked against its
// checksum, and what a piece reads again of the stretch that the piece before
// ended in against what that piece read; every thread count meets it at the
// same read.
TEST_F(RunMergeTest, AReadOfOtherBytesThanWrittenIsAMediaError) {
  const std::size_t stretch_bytes = sample_spacing * 7;
  struct Case {
    const char* name;
    std::uint32_t entries;
    std::uint64_t run_length;
    std::int64_t memory;
    // The read changed, counted from the last when negative, and its byte.
    int nth;
    std::size_t at;
    // The bytes the failure names: the stretch, or fewer, read again.
    bool read_again;
  };
  const std::vector<Case> cases = {
      // Two runs of many pieces: the first read of the first run, in its
      // fourth stretch; then the second piece's read of the second run, which
      // begins with what the first piece read past its end (the first piece
      // ends at a sample of the first run, and there exactly).
      {"a stretch read for the first time", 60000, 30000, 1 << 20, 1, 1000 * 7 + 3, false},
      {"what a piece reads again", 60000, 30000, 1 << 20, 4, 0, true},
      // The run a pass merged, as the last pass reads it.
      {"a run written by a pass", 40001, 20000, std::int64_t{128} << 10, -1, 5, false},
  };
  for (const Case& c : cases) {
    for (const unsigned threads : {1u, 2u, 5u}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(threads) + " threads");
      entries_.clear();
      samples_ = {};
      checksums_ = {};
      write_runs(c.entries, 3, c.run_length);
      int nth = c.nth;
      if (nth < 0) {
        testing::ChangedReadCalls count("$$$.TMP", 0, 0);
        merge(c.memory, threads, count);
        nth += count.reads();
        work_file_->close();
        entries_.clear();
        samples_ = {};
        checksums_ = {};
        write_runs(c.entries, 3, c.run_length);
      }
      testing::ChangedReadCalls calls("$$$.TMP", nth, c.at);
      try {
        merge(c.memory, threads, calls);
        ADD_FAILURE() << "no failure";
      } catch (const Failure& failure) {
        ASSERT_TRUE(calls.changed_offset()) << "no read was changed";
        const std::uint64_t changed = static_cast<std::uint64_t>(*calls.changed_offset());
        EXPECT_EQ(failure.kind(), FailureKind::disk_media_error);
        const std::string& context = failure.context();
        const std::string prefix = "reading work file " + (dir_ / "$$$.TMP").string() + ": the ";
        ASSERT_EQ(context.rfind(prefix, 0), 0u) << context;
        const std::uint64_t bytes = std::stoull(context.substr(prefix.size()));
        const std::string at = " bytes at byte ";
        const std::size_t at_pos = context.find(at);
        ASSERT_NE(at_pos, std::string::npos) << context;
        const std::uint64_t offset = std::stoull(context.substr(at_pos + at.size()));
        EXPECT_TRUE(context.ends_with(" are not those written to it")) << context;
        EXPECT_LE(offset, changed);
        EXPECT_LT(changed, offset + bytes);
        if (c.read_again) {
          EXPECT_EQ(offset, changed);
          EXPECT_LT(bytes, stretch_bytes) << context;
        } else {
          EXPECT_TRUE(bytes == stretch_bytes || offset + bytes == work_file_->bytes_written())
              << context;
        }
        // The failing read's first slot.
        EXPECT_EQ(failure.marked_item(), (changed - c.at) / 7 + 1);
      }
      work_file_->close();
    }
  }
}

}  // namespace
}  // namespace vuvudava
