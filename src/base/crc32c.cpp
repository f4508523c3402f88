// The CRC-32C four ways: by tables in plain C++, by the CRC instruction, and
// folded by carry-less multiplication in 16-byte or 64-byte registers; the
// fastest this processor has is chosen at the first call.

#include "base/crc32c.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <vector>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VUVUDAVA_CRC32C_X86 1
#include <immintrin.h>
#endif

namespace vuvudava {
namespace {

// The reflected Castagnoli polynomial.
constexpr std::uint32_t polynomial = 0x82F63B78u;

using Table = std::array<std::uint32_t, 256>;

// tables[0] takes one byte; tables[k] the byte that is followed by k more, so
// that eight bytes go in one step.
constexpr std::array<Table, 8> make_tables() {
  std::array<Table, 8> tables{};
  for (std::uint32_t byte = 0; byte < 256; ++byte) {
    std::uint32_t crc = byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1u) != 0 ? polynomial : 0u);
    tables[0][byte] = crc;
  }
  for (std::size_t k = 1; k < tables.size(); ++k) {
    for (std::size_t byte = 0; byte < 256; ++byte) {
      const std::uint32_t before = tables[k - 1][byte];
      tables[k][byte] = (before >> 8) ^ tables[0][before & 0xFFu];
    }
  }
  return tables;
}

constexpr std::array<Table, 8> tables = make_tables();

std::uint64_t little_endian_word(const std::uint8_t* bytes) {
  std::uint64_t word = 0;
  for (int i = 7; i >= 0; --i) word = (word << 8) | bytes[i];
  return word;
}

// The CRC register after bytes, from state (no inversion before or after).
std::uint32_t update_portable(const std::uint8_t* bytes, std::size_t size, std::uint32_t state) {
  for (; size >= 8; bytes += 8, size -= 8) {
    const std::uint64_t word = little_endian_word(bytes) ^ state;
    state = tables[7][word & 0xFFu] ^ tables[6][(word >> 8) & 0xFFu] ^
            tables[5][(word >> 16) & 0xFFu] ^ tables[4][(word >> 24) & 0xFFu] ^
            tables[3][(word >> 32) & 0xFFu] ^ tables[2][(word >> 40) & 0xFFu] ^
            tables[1][(word >> 48) & 0xFFu] ^ tables[0][word >> 56];
  }
  for (; size > 0; ++bytes, --size) state = tables[0][(state ^ *bytes) & 0xFFu] ^ (state >> 8);
  return state;
}

#ifdef VUVUDAVA_CRC32C_X86

std::uint64_t word_at(const std::uint8_t* bytes) {
  std::uint64_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// With the CRC instruction alone: eight bytes a step.
__attribute__((target("sse4.2"))) std::uint32_t update_with_crc_instruction(
    const std::uint8_t* bytes, std::size_t size, std::uint32_t state) {
  std::uint64_t crc = state;
  for (; size >= 8; bytes += 8, size -= 8) crc = _mm_crc32_u64(crc, word_at(bytes));
  auto low = static_cast<std::uint32_t>(crc);
  for (; size > 0; ++bytes, --size) low = _mm_crc32_u8(low, *bytes);
  return low;
}

// Longer stretches are folded with carry-less multiplication: 16 bytes that
// are followed by others are replaced by bytes congruent to them, modulo the
// polynomial, at a given distance further on, added to the bytes there; so
// that, all folded into the last 16, the CRC instruction reduces those. The
// CRC instruction alone waits for each step before the next.
//
// x^power mod the polynomial (x^32 + 0x1EDC6F41, highest power first), bit
// reversed into the reflected order and moved up one bit, as the carry-less
// products of reflected operands come out one bit short: the constant that
// folds the first eight bytes of 16 forward by power - 32 - 64 bits, or the
// last eight by power + 32 - 64.
constexpr std::uint64_t folding_constant(int power) {
  std::uint64_t remainder = 1;
  for (int i = 0; i < power; ++i) {
    remainder <<= 1;
    if ((remainder >> 32) != 0) remainder ^= 0x11EDC6F41u;
  }
  std::uint64_t reflected = 0;
  for (int bit = 0; bit < 32; ++bit) reflected |= ((remainder >> bit) & 1u) << (31 - bit);
  return reflected << 1;
}

// The constants that fold 16 bytes forward by distance bytes: for the first
// eight bytes, and for the last.
constexpr std::uint64_t fold_first(int distance) {
  return folding_constant(8 * distance + 32);
}
constexpr std::uint64_t fold_last(int distance) {
  return folding_constant(8 * distance - 32);
}

__attribute__((target("sse4.2,pclmul"))) __m128i fold(__m128i block, __m128i constants) {
  return _mm_xor_si128(_mm_clmulepi64_si128(block, constants, 0x00),
                       _mm_clmulepi64_si128(block, constants, 0x11));
}

__attribute__((target("sse4.2,pclmul"))) __m128i load_16(const std::uint8_t* bytes) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}

// The CRC register after block, the last 16 bytes folded, and then the size
// bytes (fewer than 16) that follow it.
__attribute__((target("sse4.2,pclmul"))) std::uint32_t reduce(__m128i block,
                                                              const std::uint8_t* bytes,
                                                              std::size_t size) {
  static constexpr std::uint64_t by_16_first = fold_first(16);
  static constexpr std::uint64_t by_16_last = fold_last(16);
  const __m128i by_16 =
      _mm_set_epi64x(static_cast<long long>(by_16_last), static_cast<long long>(by_16_first));
  for (; size >= 16; bytes += 16, size -= 16) {
    block = _mm_xor_si128(fold(block, by_16), load_16(bytes));
  }
  std::uint64_t crc = _mm_crc32_u64(0, static_cast<std::uint64_t>(_mm_cvtsi128_si64(block)));
  crc = _mm_crc32_u64(crc, static_cast<std::uint64_t>(_mm_extract_epi64(block, 1)));
  return update_with_crc_instruction(bytes, size, static_cast<std::uint32_t>(crc));
}

// Four blocks of 16 bytes side by side, folded 64 bytes forward a step.
__attribute__((target("sse4.2,pclmul"))) std::uint32_t update_by_folding(const std::uint8_t* bytes,
                                                                         std::size_t size,
                                                                         std::uint32_t state) {
  if (size < 64) return update_with_crc_instruction(bytes, size, state);
  static constexpr std::uint64_t by_64_first = fold_first(64);
  static constexpr std::uint64_t by_64_last = fold_last(64);
  static constexpr std::uint64_t by_16_first = fold_first(16);
  static constexpr std::uint64_t by_16_last = fold_last(16);
  const __m128i by_64 =
      _mm_set_epi64x(static_cast<long long>(by_64_last), static_cast<long long>(by_64_first));
  const __m128i by_16 =
      _mm_set_epi64x(static_cast<long long>(by_16_last), static_cast<long long>(by_16_first));
  // The register's state goes into the first four bytes.
  __m128i x0 = _mm_xor_si128(load_16(bytes), _mm_cvtsi32_si128(static_cast<int>(state)));
  __m128i x1 = load_16(bytes + 16);
  __m128i x2 = load_16(bytes + 32);
  __m128i x3 = load_16(bytes + 48);
  for (bytes += 64, size -= 64; size >= 64; bytes += 64, size -= 64) {
    x0 = _mm_xor_si128(fold(x0, by_64), load_16(bytes));
    x1 = _mm_xor_si128(fold(x1, by_64), load_16(bytes + 16));
    x2 = _mm_xor_si128(fold(x2, by_64), load_16(bytes + 32));
    x3 = _mm_xor_si128(fold(x3, by_64), load_16(bytes + 48));
  }
  __m128i x = _mm_xor_si128(fold(x0, by_16), x1);
  x = _mm_xor_si128(fold(x, by_16), x2);
  x = _mm_xor_si128(fold(x, by_16), x3);
  return reduce(x, bytes, size);
}

#define VUVUDAVA_CRC32C_WIDE_TARGET "sse4.2,pclmul,avx512f,vpclmulqdq"

__attribute__((target(VUVUDAVA_CRC32C_WIDE_TARGET))) __m512i fold_wide(__m512i blocks,
                                                                       __m512i constants) {
  return _mm512_xor_si512(_mm512_clmulepi64_epi128(blocks, constants, 0x00),
                          _mm512_clmulepi64_epi128(blocks, constants, 0x11));
}

__attribute__((target(VUVUDAVA_CRC32C_WIDE_TARGET))) __m512i constants_wide(std::uint64_t first,
                                                                            std::uint64_t last) {
  return _mm512_set_epi64(static_cast<long long>(last), static_cast<long long>(first),
                          static_cast<long long>(last), static_cast<long long>(first),
                          static_cast<long long>(last), static_cast<long long>(first),
                          static_cast<long long>(last), static_cast<long long>(first));
}

// The same with sixteen blocks side by side, four to a 64-byte register,
// folded 256 bytes forward a step.
__attribute__((target(VUVUDAVA_CRC32C_WIDE_TARGET))) std::uint32_t update_by_wide_folding(
    const std::uint8_t* bytes, std::size_t size, std::uint32_t state) {
  if (size < 256) return update_by_folding(bytes, size, state);
  static constexpr std::uint64_t by_256_first = fold_first(256);
  static constexpr std::uint64_t by_256_last = fold_last(256);
  static constexpr std::uint64_t by_64_first = fold_first(64);
  static constexpr std::uint64_t by_64_last = fold_last(64);
  static constexpr std::uint64_t by_16_first = fold_first(16);
  static constexpr std::uint64_t by_16_last = fold_last(16);
  const __m512i by_256 = constants_wide(by_256_first, by_256_last);
  const __m512i by_64 = constants_wide(by_64_first, by_64_last);
  const __m128i by_16 =
      _mm_set_epi64x(static_cast<long long>(by_16_last), static_cast<long long>(by_16_first));
  __m512i x0 = _mm512_xor_si512(_mm512_loadu_si512(bytes),
                                _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(state))));
  __m512i x1 = _mm512_loadu_si512(bytes + 64);
  __m512i x2 = _mm512_loadu_si512(bytes + 128);
  __m512i x3 = _mm512_loadu_si512(bytes + 192);
  for (bytes += 256, size -= 256; size >= 256; bytes += 256, size -= 256) {
    x0 = _mm512_xor_si512(fold_wide(x0, by_256), _mm512_loadu_si512(bytes));
    x1 = _mm512_xor_si512(fold_wide(x1, by_256), _mm512_loadu_si512(bytes + 64));
    x2 = _mm512_xor_si512(fold_wide(x2, by_256), _mm512_loadu_si512(bytes + 128));
    x3 = _mm512_xor_si512(fold_wide(x3, by_256), _mm512_loadu_si512(bytes + 192));
  }
  __m512i x = _mm512_xor_si512(fold_wide(x0, by_64), x1);
  x = _mm512_xor_si512(fold_wide(x, by_64), x2);
  x = _mm512_xor_si512(fold_wide(x, by_64), x3);
  for (; size >= 64; bytes += 64, size -= 64) {
    x = _mm512_xor_si512(fold_wide(x, by_64), _mm512_loadu_si512(bytes));
  }
  // Its four blocks, folded into one as above.
  alignas(64) std::array<std::uint8_t, 64> blocks{};
  _mm512_store_si512(blocks.data(), x);
  __m128i block = load_16(blocks.data());
  for (std::size_t at = 16; at < blocks.size(); at += 16) {
    block = _mm_xor_si128(fold(block, by_16), load_16(blocks.data() + at));
  }
  return reduce(block, bytes, size);
}

#endif

using Update = std::uint32_t (*)(const std::uint8_t*, std::size_t, std::uint32_t);

struct Way {
  std::string_view name;
  Update update;
};

// The ways this processor has, the fastest last.
std::vector<Way> ways_here() {
  std::vector<Way> ways = {{"portable", &update_portable}};
#ifdef VUVUDAVA_CRC32C_X86
  if (!__builtin_cpu_supports("sse4.2")) return ways;
  ways.push_back({"CRC instruction", &update_with_crc_instruction});
  if (!__builtin_cpu_supports("pclmul")) return ways;
  ways.push_back({"folding", &update_by_folding});
  if (!__builtin_cpu_supports("avx512f") || !__builtin_cpu_supports("vpclmulqdq")) return ways;
  ways.push_back({"wide folding", &update_by_wide_folding});
#endif
  return ways;
}

Update chosen_update() {
  static const Update update = ways_here().back().update;
  return update;
}

}  // namespace

std::uint32_t crc32c(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
  return ~chosen_update()(bytes.data(), bytes.size(), ~crc);
}

std::uint32_t crc32c_portable(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
  return ~update_portable(bytes.data(), bytes.size(), ~crc);
}

std::vector<Crc32cWay> crc32c_ways() {
  std::vector<Crc32cWay> ways;
  for (const Way& way : ways_here()) {
    ways.push_back(
        {way.name, [update = way.update](std::span<const std::uint8_t> bytes, std::uint32_t crc) {
           return ~update(bytes.data(), bytes.size(), ~crc);
         }});
  }
  return ways;
}

}  // namespace vuvudava
