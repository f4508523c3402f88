#pragma once

// Work files and expected index files for the merge tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <span>
#include <vector>

#include "base/failure.h"
#include "files/sequential_output.h"
#include "ordering/merge_plan.h"
#include "ordering/slot_source.h"
#include "os/host_file.h"
#include "output/index_writer.h"
#include "support/temp_dir.h"

namespace vuvudava::merge_testing {

using testing::Bytes;
using Entry = std::vector<std::uint8_t>;

// Entries for records 1 .. count: key_length key bytes drawn from a few byte
// values at both ends of the unsigned range (so that many keys are equal and
// the record-number bytes decide), then the record number low byte first.
inline std::vector<Entry> make_entries(std::int32_t count, std::size_t key_length,
                                       std::uint32_t seed) {
  static constexpr std::uint8_t key_bytes[] = {0x00, 0x41, 0x7F, 0x80, 0xFF};
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(key_bytes) - 1);
  std::vector<Entry> entries;
  entries.reserve(static_cast<std::size_t>(count));
  for (std::int32_t record = 1; record <= count; ++record) {
    Entry entry(key_length + 2);
    for (std::size_t i = 0; i < key_length; ++i) entry[i] = key_bytes[pick(random)];
    entry[key_length] = static_cast<std::uint8_t>(record & 0xFF);
    entry[key_length + 1] = static_cast<std::uint8_t>(record >> 8);
    entries.push_back(std::move(entry));
  }
  return entries;
}

// The work file the scan and the merge set-up leave for these
// entries in arrival order: runs of capacity entries (two with capacity 1),
// each in ascending order, then the end entry, CR LF, the end mark and filler
// up to a multiple of 128 bytes.
inline Bytes work_file_image(const std::vector<Entry>& entries, std::int32_t capacity) {
  const std::size_t run_length = static_cast<std::size_t>(std::max(capacity, 2));
  Bytes image;
  for (std::size_t start = 0; start < entries.size(); start += run_length) {
    std::vector<Entry> run(entries.begin() + static_cast<std::ptrdiff_t>(start),
                           entries.begin() + static_cast<std::ptrdiff_t>(
                                                 std::min(start + run_length, entries.size())));
    std::sort(run.begin(), run.end());
    for (const Entry& entry : run) image.insert(image.end(), entry.begin(), entry.end());
  }
  image.insert(image.end(), entries.front().size(), std::uint8_t{0});
  image.push_back(0x0D);
  image.push_back(0x0A);
  image.push_back(SequentialOutput::end_mark);
  while (image.size() % SequentialOutput::block_size != 0)
    image.push_back(SequentialOutput::filler);
  return image;
}

// The index lines of the entries in ascending entry order.
inline Bytes expected_index_lines(std::vector<Entry> entries) {
  std::sort(entries.begin(), entries.end());
  Bytes lines;
  for (const Entry& entry : entries) {
    const std::size_t size = entry.size();
    const unsigned record = entry[size - 1] * 256u + entry[size - 2];
    char text[16];
    std::snprintf(text, sizeof text, "%06u\r\n", record);
    lines.insert(lines.end(), text, text + 8);
  }
  return lines;
}

// One read_slots call.
struct SlotRead {
  std::int32_t first;
  std::int32_t count;
  friend bool operator==(const SlotRead&, const SlotRead&) = default;
  friend auto operator<=>(const SlotRead&, const SlotRead&) = default;
};

inline void PrintTo(const SlotRead& read, std::ostream* out) {
  *out << "(" << read.first << "," << read.count << ")";
}

// A work file in memory that logs every read; the read numbered
// failing_read (from 1; 0 for none) fails with Disk Media Error.
class MemorySlots final : public SlotSource {
 public:
  MemorySlots(Bytes image, std::size_t entry_length, std::size_t failing_read = 0)
      : image_(std::move(image)), entry_length_(entry_length), failing_read_(failing_read) {}

  void read_slots(std::int32_t first, std::int32_t count, std::span<std::uint8_t> out) override {
    EXPECT_GE(first, 1);
    EXPECT_GE(count, 1);
    EXPECT_GE(out.size(), static_cast<std::size_t>(count) * entry_length_);
    reads.push_back({first, count});
    if (reads.size() == failing_read_) throw Failure(FailureKind::disk_media_error);
    const std::size_t begin = static_cast<std::size_t>(first - 1) * entry_length_;
    for (std::size_t i = 0; i < static_cast<std::size_t>(count) * entry_length_; ++i) {
      out[i] = begin + i < image_.size() ? image_[begin + i] : std::uint8_t{0};
    }
  }

  std::vector<SlotRead> reads;

 private:
  Bytes image_;
  std::size_t entry_length_;
  std::size_t failing_read_;
};

// An index file in a temporary directory; lines() closes it and returns the
// lines without the end mark and filler, after checking those.
class IndexFile {
 public:
  IndexFile()
      : file_(HostFile::create_for_writing(dir_ / "IDX.TXT", "index file")), writer_(file_) {}

  IndexWriter& writer() { return writer_; }

  Bytes lines() {
    const std::uint64_t data_bytes = file_.bytes_written();
    file_.close();
    Bytes bytes = testing::read_file(dir_ / "IDX.TXT");
    EXPECT_EQ(bytes.size() % SequentialOutput::block_size, 0u);
    EXPECT_GT(bytes.size(), data_bytes);
    if (bytes.size() <= data_bytes) return bytes;
    EXPECT_EQ(bytes[data_bytes], SequentialOutput::end_mark);
    bytes.resize(data_bytes);
    return bytes;
  }

 private:
  testing::TempDir dir_;
  SequentialOutput file_;
  IndexWriter writer_;
};

// Every slot from 1 to the end entry (slot total + 1) is read exactly once, and
// every read stays inside one run, but for a single read of the whole file from
// slot 1 to the end entry. Only the buffered merge may read past the end entry.
enum class PastEndEntry : bool { never_read, may_be_read };

inline void expect_each_slot_read_once(const std::vector<SlotRead>& reads, std::int32_t total,
                                       std::int32_t capacity, PastEndEntry past_end) {
  std::vector<int> times_read(static_cast<std::size_t>(total) + 2, 0);
  for (const SlotRead& read : reads) {
    const std::int32_t run = (read.first - 1) / capacity + 1;
    const std::int32_t last = read.first + read.count - 1;
    const bool whole_file = read.first == 1 && last == total + 1;
    if (!whole_file) {
      EXPECT_LE(last, run * capacity)
          << "read (" << read.first << "," << read.count << ") crosses the end of run " << run;
    }
    if (past_end == PastEndEntry::never_read) {
      EXPECT_LE(last, total + 1) << "read (" << read.first << "," << read.count << ")";
    }
    for (std::int32_t slot = read.first; slot <= std::min(last, total + 1); ++slot) {
      ++times_read[static_cast<std::size_t>(slot)];
    }
  }
  for (std::int32_t slot = 1; slot <= total + 1; ++slot) {
    EXPECT_EQ(times_read[static_cast<std::size_t>(slot)], 1) << "slot " << slot;
  }
}

// Passes the reads of a merge on to slots, keeping with each, in the order
// they are made, its first slot and the lines the index had been given.
class LinesAtReads final : public SlotSource {
 public:
  LinesAtReads(SlotSource& slots, const IndexWriter& index) : slots_(slots), index_(index) {}

  void read_slots(std::int32_t first, std::int32_t count, std::span<std::uint8_t> out) override {
    reads.push_back({first, index_.lines_written()});
    slots_.read_slots(first, count, out);
  }

  struct Read {
    std::int32_t first;
    std::uint64_t lines;
  };
  std::vector<Read> reads;

 private:
  SlotSource& slots_;
  const IndexWriter& index_;
};

// Every line a merge of these entries chose before a read was written before
// it, as when each line is written as it is chosen, so that the writes reach
// the host among the reads where a line at a time puts them. A read at a
// run's first slot comes before any line; a later read of a run at slot k
// comes once the entry at slot k - 1, the last read of that run, is chosen,
// and the lines written are those up to its own.
inline void expect_lines_written_before_reads(const LinesAtReads& watched,
                                              const std::vector<Entry>& entries,
                                              std::int32_t capacity) {
  const auto total = static_cast<std::int32_t>(entries.size());
  const RunTables runs(total, capacity);
  std::vector<std::int32_t> run_starts = {1};
  for (std::int32_t run = 1; run < runs.run_count(); ++run) {
    run_starts.push_back(runs.run_end(run) + 1);
  }
  const Bytes image = work_file_image(entries, capacity);
  const std::size_t entry_length = entries.front().size();
  std::vector<Entry> sorted = entries;
  std::sort(sorted.begin(), sorted.end());
  ASSERT_FALSE(watched.reads.empty());
  for (const LinesAtReads::Read& read : watched.reads) {
    std::uint64_t expected = 0;
    if (std::find(run_starts.begin(), run_starts.end(), read.first) == run_starts.end()) {
      const auto at = image.begin() + static_cast<std::ptrdiff_t>(
                                          static_cast<std::size_t>(read.first - 2) * entry_length);
      const Entry last_read(at, at + static_cast<std::ptrdiff_t>(entry_length));
      expected = static_cast<std::uint64_t>(
          std::lower_bound(sorted.begin(), sorted.end(), last_read) - sorted.begin() + 1);
    }
    EXPECT_EQ(read.lines, expected) << "read at slot " << read.first;
  }
}

}  // namespace vuvudava::merge_testing
