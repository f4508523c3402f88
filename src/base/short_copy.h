// A copy of a few bytes that costs less than a library call, for the short
// fields and entries copied on the hot paths of entry building and sorting.

#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vuvudava {

// Copies length bytes between buffers that do not overlap. Lengths of 8 to 16
// bytes, the usual character fields and sort entries, go as two overlapping
// words instead of a library call; on the hot paths of building and sorting
// entries that call costs more than the copy.
inline void copy_short_bytes(std::uint8_t* to, const std::uint8_t* from, std::size_t length) {
  if (length >= 8 && length <= 16) {
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
    std::memcpy(&head, from, sizeof head);
    std::memcpy(&tail, from + length - 8, sizeof tail);
    std::memcpy(to, &head, sizeof head);
    std::memcpy(to + length - 8, &tail, sizeof tail);
  } else if (length != 0) {
    std::memcpy(to, from, length);
  }
}

}  // namespace vuvudava
