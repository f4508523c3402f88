#include "ordering/work_file_checksums.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/crc32c.h"
#include "base/failure.h"
#include "base/worker_pool.h"
#include "ordering/run_merge.h"
#include "support/temp_dir.h"

namespace vuvudava {
namespace {

using testing::Bytes;

Bytes random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

// A run's stretches are its sample_spacing entries from its start, the last
// one shorter; a run taken whole on any pool, or in parts of any size as a
// pass writes it, has the same checksums.
TEST(RunChecksums, AStretchPerSampleHoweverTheRunArrives) {
  constexpr std::size_t entry_length = 7;
  const std::vector<std::size_t> run_entries = {1, 255, 256, 257, 3000, 70000};
  std::vector<Bytes> runs;
  for (const std::size_t entries : run_entries) {
    runs.push_back(random_bytes(entries * entry_length, static_cast<unsigned>(entries)));
  }
  RunChecksums expected;
  for (const Bytes& run : runs) {
    for (std::size_t at = 0; at < run.size(); at += sample_spacing * entry_length) {
      const std::size_t bytes = std::min(sample_spacing * entry_length, run.size() - at);
      expected.stretches.push_back(crc32c({run.data() + at, bytes}));
    }
  }
  for (const unsigned threads : {1u, 4u}) {
    WorkerPool pool(threads);
    RunChecksums whole;
    for (const Bytes& run : runs) whole.add_run(run, entry_length, pool);
    EXPECT_EQ(whole.stretches, expected.stretches) << threads << " threads";
  }
  std::mt19937 random(7);
  RunChecksums in_parts;
  for (const Bytes& run : runs) {
    std::uint64_t first = 0;
    const std::uint64_t entries = run.size() / entry_length;
    while (first < entries) {
      const std::uint64_t count = std::min<std::uint64_t>(entries - first, 1 + random() % 700);
      in_parts.add_entries({run.data() + first * entry_length, count * entry_length}, entry_length,
                           first);
      first += count;
    }
  }
  EXPECT_EQ(in_parts.stretches, expected.stretches);
}

// The slots written are checked as they are read, any number at once; what
// lies past the last one taken is never looked at.
TEST(SlotChecksums, EverySlotReadIsTheSlotWritten) {
  constexpr std::size_t entry_length = 10;
  testing::TempDir dir;
  const HostFile file = HostFile::create_for_writing(dir / "$$$.TMP", "work file");
  const Bytes written = random_bytes(40 * entry_length, 3);
  SlotChecksums checksums;
  for (std::size_t slot = 0; slot < 40; ++slot) {
    checksums.add({written.data() + slot * entry_length, entry_length});
  }
  EXPECT_EQ(checksums.count(), 40);
  // Slots 31 to 45, the last five never written.
  Bytes read(written.begin() + 30 * entry_length, written.end());
  read.resize(15 * entry_length, 0x1A);
  checksums.check(file, 31, 15, read, entry_length);

  read[7 * entry_length + 9] ^= 0x80;
  try {
    checksums.check(file, 31, 15, read, entry_length);
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.diagnostic(), "Disk Media Error: reading work file " +
                                        (dir / "$$$.TMP").string() +
                                        ": the 10 bytes at byte 370 are not those written to it");
  }
}

}  // namespace
}  // namespace vuvudava
