// The CRC-32C of each slot or stretch as it is written, a run's stretches
// shared out among the pool's threads, and the failure of bytes not as
// written.

#include "ordering/work_file_checksums.h"

#include <algorithm>
#include <new>
#include <string>

#include "base/crc32c.h"
#include "ordering/run_merge.h"
#include "os/os_error.h"

namespace vuvudava {

// Keeps a CRC-32C for each piece of the work file as it is written, so that a later read can be
// compared with it. SlotChecksums holds one per entry and does the comparing itself. RunChecksums
// only gathers one per stretch, from a whole run on the pool's threads or from parts on the
// calling thread. The failure is built here and returned, and the caller throws it.
Failure bytes_not_as_written(const HostFile& file, std::uint64_t offset, std::uint64_t bytes) {
  return Failure(FailureKind::disk_media_error,
                 file_context(FileAction::reading, file.role(), file.host_path()) + ": the " +
                     std::to_string(bytes) + " bytes at byte " + std::to_string(offset) +
                     " are not those written to it");
}

void SlotChecksums::add(std::span<const std::uint8_t> slot) {
  try {
    checksums_.push_back(crc32c(slot));
  } catch (const std::bad_alloc&) {
    throw Failure(FailureKind::out_of_string_space, "keeping the checksums of the work file");
  }
}

void SlotChecksums::check(const HostFile& file, std::int32_t first, std::int32_t count,
                          std::span<const std::uint8_t> slots, std::size_t entry_length) const {
  // Capped at the slots taken: with 6 taken, first = 5 and count = 4 give last = 6, so slots 5 and
  // 6 are compared. A first past the last slot taken compares nothing.
  const std::int32_t last = std::min(first + count - 1, this->count());
  for (std::int32_t slot = first; slot <= last; ++slot) {
    const std::size_t at = static_cast<std::size_t>(slot - first) * entry_length;
    if (crc32c(slots.subspan(at, entry_length)) != checksums_[static_cast<std::size_t>(slot - 1)]) {
      // Slots count from 1 but file offsets from 0: slot 3 of 20-byte entries starts at byte 40.
      throw bytes_not_as_written(file, static_cast<std::uint64_t>(slot - 1) * entry_length,
                                 entry_length);
    }
  }
}

void RunChecksums::add_run(std::span<const std::uint8_t> run, std::size_t entry_length,
                           WorkerPool& pool) {
  const std::size_t stretch_bytes = sample_spacing * entry_length;
  // Rounded up so that a short tail gets its own stretch: 2500 bytes in stretches of 1000 make 3,
  // and an empty run makes none.
  const std::size_t count = (run.size() + stretch_bytes - 1) / stretch_bytes;
  const std::size_t first = stretches.size();
  try {
    // Grown before the threads start: each then writes only its own elements, and the vector does
    // not move under them.
    stretches.resize(first + count);
  } catch (const std::bad_alloc&) {
    throw Failure(FailureKind::out_of_string_space, "keeping the checksums of the runs");
  }
  // A few hundred stretches are worth a thread.
  pool.run_ranges(count, 256, [&](std::size_t begin, std::size_t end) {
    for (std::size_t s = begin; s < end; ++s) {
      const std::size_t at = s * stretch_bytes;
      stretches[first + s] = crc32c(run.subspan(at, std::min(stretch_bytes, run.size() - at)));
    }
  });
}

// Cuts the part at stretch ends counted from the run's start. If the spacing were 4, five entries
// with first = 2 would put two into the open stretch and three into a new one. entries must hold
// whole entries, since at advances by bytes / entry_length.
void RunChecksums::add_entries(std::span<const std::uint8_t> entries, std::size_t entry_length,
                               std::uint64_t first) {
  try {
    std::uint64_t at = first;
    while (!entries.empty()) {
      // The entries up to the end of the stretch that entry at is in.
      const std::uint64_t in_stretch = sample_spacing - at % sample_spacing;
      const std::size_t bytes =
          std::min(entries.size(), static_cast<std::size_t>(in_stretch) * entry_length);
      const std::span<const std::uint8_t> part = entries.first(bytes);
      if (at % sample_spacing == 0) {
        stretches.push_back(crc32c(part));
      } else {
        // Carries the CRC on from the value so far, which gives the same checksum as one pass over
        // the stretch. The last element must therefore still be this run's open stretch.
        stretches.back() = crc32c(part, stretches.back());
      }
      at += bytes / entry_length;
      entries = entries.subspan(bytes);
    }
  } catch (const std::bad_alloc&) {
    throw Failure(FailureKind::out_of_string_space, "keeping the checksums of the runs");
  }
}

}  // namespace vuvudava
