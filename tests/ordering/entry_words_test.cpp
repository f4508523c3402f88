#include "ordering/entry_words.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace vuvudava {
namespace {

int sign_of(int x) {
  return (x > 0) - (x < 0);
}

// The order of the leading words, then of the bytes after them.
int word_order(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  const std::uint64_t leading_a = leading_word(a.data(), a.size());
  const std::uint64_t leading_b = leading_word(b.data(), b.size());
  if (leading_a != leading_b) return leading_a < leading_b ? -1 : 1;
  return sign_of(compare_after_leading_word(a.data(), b.data(), a.size()));
}

TEST(EntryWordsTest, WordOrderIsUnsignedByteOrder) {
  // Pairs that differ in one byte, anywhere, by a small or a high-bit step,
  // and equal pairs, for every length around the word boundaries.
  std::mt19937 random(20250106);
  for (std::size_t length = 1; length <= 40; ++length) {
    SCOPED_TRACE(::testing::Message() << length << "-byte entries");
    for (int i = 0; i < 3000; ++i) {
      std::vector<std::uint8_t> a(length);
      for (std::uint8_t& byte : a)
        byte = static_cast<std::uint8_t>(random() % 4 == 0 ? 0xFF : random());
      std::vector<std::uint8_t> b = a;
      if (i % 5 != 0) {
        const std::size_t at = random() % length;
        b[at] = static_cast<std::uint8_t>(random() % 2 == 0 ? b[at] ^ 0x80 : b[at] + 1);
        // Bytes after the first difference must not matter.
        for (std::size_t rest = at + 1; rest < length; ++rest) {
          b[rest] = static_cast<std::uint8_t>(random());
        }
      }
      ASSERT_EQ(word_order(a, b), sign_of(std::memcmp(a.data(), b.data(), length)));
      ASSERT_EQ(word_order(b, a), sign_of(std::memcmp(b.data(), a.data(), length)));
    }
  }
}

}  // namespace
}  // namespace vuvudava
