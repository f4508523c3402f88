#pragma once

#include <cstdint>
#include <span>

namespace vuvudava {

// Order-preserving rewrites of numeric key fields: the unsigned byte order of
// the result is the numeric order of the field. Each writes into the caller's
// buffer and allocates nothing.

// An I field (16-bit two's complement, low byte first) as 2 bytes of big-endian
// offset binary: field[1] ^ 0x80, field[0]. Only the first two field bytes are
// read; out holds 2 bytes. Throws Failure illegal_function_call for a field
// shorter than 2 bytes.
void encode_integer_key(std::span<const std::uint8_t> field, std::span<std::uint8_t> out);

// An O field (legacy binary float: low mantissa bytes first, then sign and top
// mantissa bits, then the exponent byte) rewritten to exponent first, the sign
// folded in, negatives complemented. out holds field.size() bytes. A zero
// exponent gives 0x81 and then zeros. Throws Failure illegal_function_call for a
// field of one byte that is not 0, or an empty field.
void encode_float_key(std::span<const std::uint8_t> field, std::span<std::uint8_t> out);

// An N field (a number written as text) converted to the 8-byte legacy double
// and then float-encoded; out holds 8 bytes. Throws what the conversion throws
// (Failure overflow).
void encode_number_text_key(std::span<const std::uint8_t> field, std::span<std::uint8_t> out);

}  // namespace vuvudava
