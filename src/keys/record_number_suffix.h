// The record number suffix that ends every sort entry (2 or 4 bytes, low or
// high byte first): the one place that knows its layout, written by the entry
// builder and read by the index writer.

#pragma once

#include <cstdint>
#include <span>

namespace vuvudava {

// How the record number's bytes follow each other at the end of a sort entry.
// Entries with equal keys are ordered by these bytes: low byte first puts
// record 256 (00 01) before record 1 (01 00); high byte first puts records
// with equal keys in the order of their record numbers.
enum class SuffixOrder : std::uint8_t { low_byte_first, high_byte_first };

// The record number that ends every sort entry of a job: width bytes (2 or 4)
// in the given order. The one place that knows the suffix's layout: the entry
// builder writes it, the index writer reads it.
struct RecordNumberSuffix {
  std::uint8_t width = 2;
  SuffixOrder order = SuffixOrder::low_byte_first;

  // Writes record_number, which fits in width bytes, at suffix.
  void write(std::uint8_t* suffix, std::uint32_t record_number) const {
    const bool low_first = order == SuffixOrder::low_byte_first;
    if (width == 2) {
      suffix[low_first ? 0 : 1] = static_cast<std::uint8_t>(record_number);
      suffix[low_first ? 1 : 0] = static_cast<std::uint8_t>(record_number >> 8);
      return;
    }
    for (unsigned i = 0; i < 4; ++i) {
      suffix[low_first ? i : 3 - i] = static_cast<std::uint8_t>(record_number >> (8 * i));
    }
  }

  // The record number held in the last width bytes of entry. Two bytes are a
  // 16-bit signed number, of which the magnitude counts; four bytes are
  // unsigned.
  std::uint32_t record_number_of(std::span<const std::uint8_t> entry) const {
    const std::uint8_t* const suffix = entry.data() + entry.size() - width;
    const bool low_first = order == SuffixOrder::low_byte_first;
    if (width == 2) {
      const auto bits = static_cast<std::uint16_t>(low_first ? suffix[0] | suffix[1] << 8
                                                             : suffix[1] | suffix[0] << 8);
      const std::int32_t number = static_cast<std::int16_t>(bits);
      return static_cast<std::uint32_t>(number < 0 ? -number : number);
    }
    std::uint32_t number = 0;
    for (unsigned i = 0; i < 4; ++i) {
      number |= std::uint32_t{suffix[low_first ? i : 3 - i]} << (8 * i);
    }
    return number;
  }
};

}  // namespace vuvudava
