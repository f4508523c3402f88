// SlotSource: the reading of the work file by slot, the k-th entry of the
// file; and the slots of the reopened file, each checked against its
// checksum.

#pragma once

#include <cstdint>
#include <span>

#include "files/record_file.h"
#include "ordering/work_file_checksums.h"

namespace vuvudava {

// Reads slots of the work file: slot k is the k-th fixed-length
// entry of the file, counted from 1.
class SlotSource {
 public:
  virtual ~SlotSource() = default;

  // Reads slots first .. first + count - 1 (first >= 1, count >= 1) into out,
  // which holds count entries, with one read. Bytes past the end of the file
  // read as 0x00. Throws Failure when the host refuses the read, when the
  // file ends before the bytes that were written to it, or when a slot holds
  // other bytes than were written to it.
  virtual void read_slots(std::int32_t first, std::int32_t count, std::span<std::uint8_t> out) = 0;
};

// The slots of the reopened work file, one record per slot, each
// checked against the checksum of what was written to it (disk_media_error).
class RecordFileSlots final : public SlotSource {
 public:
  RecordFileSlots(RecordFile& file, const SlotChecksums& written)
      : file_(file), written_(written) {}

  void read_slots(std::int32_t first, std::int32_t count, std::span<std::uint8_t> out) override;

 private:
  RecordFile& file_;
  const SlotChecksums& written_;
};

}  // namespace vuvudava
