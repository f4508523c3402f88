// The comparison of sort entries as big-endian words eight bytes at a time,
// and an entry's leading word, which decides most comparisons alone.

#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vuvudava {

// Entries of a job all have the same length, so their unsigned byte order is
// the order of their bytes read as big-endian words, eight at a time.

// Eight bytes at bytes as a big-endian number.
inline std::uint64_t big_endian_word(const std::uint8_t* bytes) {
  std::uint64_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
  return word;
}

// An entry's first eight bytes as a big-endian number, zeros past a shorter
// entry: comparing these orders most entries without a byte loop.
inline std::uint64_t leading_word(const std::uint8_t* entry, std::size_t length) {
  if (length >= 8) return big_endian_word(entry);
  std::uint64_t word = 0;
  std::memcpy(&word, entry, length);
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
  return word;
}

// The byte order of two entries of length bytes whose bytes before from are
// equal: negative, zero or positive as a is before, equal to or after b.
inline int compare_entries_from(const std::uint8_t* a, const std::uint8_t* b, std::size_t from,
                                std::size_t length) {
  for (; from + 8 <= length; from += 8) {
    const std::uint64_t word_a = big_endian_word(a + from);
    const std::uint64_t word_b = big_endian_word(b + from);
    if (word_a != word_b) return word_a < word_b ? -1 : 1;
  }
  if (from == length) return 0;
  if (length >= 8) {
    // The last word overlaps bytes already found equal.
    const std::uint64_t word_a = big_endian_word(a + length - 8);
    const std::uint64_t word_b = big_endian_word(b + length - 8);
    if (word_a != word_b) return word_a < word_b ? -1 : 1;
    return 0;
  }
  for (; from < length; ++from) {
    if (a[from] != b[from]) return a[from] < b[from] ? -1 : 1;
  }
  return 0;
}

// The byte order of two entries of length bytes whose leading words are equal:
// negative, zero or positive as a is before, equal to or after b.
inline int compare_after_leading_word(const std::uint8_t* a, const std::uint8_t* b,
                                      std::size_t length) {
  if (length <= 8) return 0;
  return compare_entries_from(a, b, 8, length);
}

}  // namespace vuvudava
