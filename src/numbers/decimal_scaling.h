// The exact binary value of decimal digits times a power of ten, cut to 64
// bits with a sticky bit, so that number text is rounded only once.

#pragma once

#include <cstdint>

namespace vuvudava {

// A positive binary value top * 2^exponent2 with top normalised (bit 63 set);
// sticky is true when the exact value lies strictly above that, i.e. nonzero
// bits were cut off below bit 0 of top.
struct ScaledBinary {
  std::uint64_t top = 0;
  int exponent2 = 0;
  bool sticky = false;
};

// The exact value digits * 10^exponent10, cut to 64 significant bits with a
// sticky bit for the rest. digits must be nonzero and exponent10 must lie in
// -55..38; no rounding happens here, so the caller can round once to any
// width up to 63 bits.
ScaledBinary scale_decimal(std::uint64_t digits, int exponent10);

// The same value worked out with the 256-bit arithmetic alone, skipping the
// shortcuts scale_decimal takes for small exponents; for tests that hold the
// shortcuts against it. Same preconditions.
ScaledBinary scale_decimal_by_limbs(std::uint64_t digits, int exponent10);

}  // namespace vuvudava
