// The reading of records by number, checked for a record length and a
// buffer that can hold them, and padded with zeros past the file's end.

#include "files/record_file.h"

#include <algorithm>
#include <string>
#include <utility>

#include "base/failure.h"

namespace vuvudava {

RecordFile::RecordFile(HostFile file, std::int32_t record_length)
    : file_(std::move(file)), record_length_(record_length) {
  // A length of at least 1 keeps the later cast to unsigned from turning a negative value into a
  // huge one. The message uses file_, as file has been moved from.
  if (record_length_ < 1) {
    throw Failure(FailureKind::illegal_function_call,
                  "reading " + file_.role() + " " + file_.host_path().string() +
                      " with record length " + std::to_string(record_length_));
  }
}

void RecordFile::read_records(std::uint32_t first, std::uint32_t count,
                              std::span<std::uint8_t> out) {
  const auto length = static_cast<std::uint64_t>(record_length_);
  // The product is taken in 64 bits, where a 32-bit count times a 31-bit length cannot overflow.
  const std::uint64_t wanted = std::uint64_t{count} * length;
  if (first < 1 || out.size() < wanted) {
    throw Failure(FailureKind::illegal_function_call,
                  "reading records " + std::to_string(first) + " to " +
                      std::to_string(std::uint64_t{first} + count - 1) + " of " + file_.role() +
                      " " + file_.host_path().string() + " into " + std::to_string(out.size()) +
                      " bytes");
  }
  if (count == 0) return;
  // A larger out is trimmed, so its bytes past the wanted records stay untouched.
  const std::span<std::uint8_t> records = out.first(static_cast<std::size_t>(wanted));
  const std::size_t got = file_.read_at((std::uint64_t{first} - 1) * length, records);
  // With 128-byte records in a 300-byte file, record 3 starts at offset 256: 44 bytes are read and
  // the other 84 zeroed.
  std::fill(records.begin() + static_cast<std::ptrdiff_t>(got), records.end(), std::uint8_t{0});
}

}  // namespace vuvudava
