// The input bytes are number text. Conversion either gives a value or fails
// with Overflow; the value must survive its own byte layout, convert the same
// way twice, round to the nearest integer, agree with the host's decimal
// reading where both read the same plain decimal text, and stay the same
// without the part that the text's extent calls ignored.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "fuzz_workspace.h"
#include "numbers/number_text.h"

namespace vuvudava::fuzzing {
namespace {

void check(bool holds, std::string_view what) {
  if (!holds) invariant_failed(what);
}

std::optional<LegacyDouble> convert_or_overflow(std::string_view text) {
  try {
    return convert_number_text(text);
  } catch (const Failure& failure) {
    check(failure.kind() == FailureKind::overflow, "conversion failure other than Overflow");
    return std::nullopt;
  }
}

// The exact value: the 56-bit mantissa fits the 64-bit long double mantissa.
long double exact_value(const LegacyDouble& value) {
  if (value.is_zero()) return 0.0L;
  const long double magnitude =
      std::ldexp(static_cast<long double>(value.mantissa()), value.exponent() - (128 + 56));
  return value.negative() ? -magnitude : magnitude;
}

void check_rounding(const LegacyDouble& value) {
  const long double exact = exact_value(value);
  // roundl rounds halves away from zero, as the conversion must.
  const long double nearest = std::round(exact);
  const bool in_range = nearest >= -32768.0L && nearest <= 32767.0L;
  try {
    const std::int16_t rounded = round_to_int16(value);
    check(in_range, "rounded a value outside -32768..32767");
    check(static_cast<long double>(rounded) == nearest, "rounding to the nearest integer");
  } catch (const Failure& failure) {
    check(failure.kind() == FailureKind::overflow, "rounding failure other than Overflow");
    check(!in_range, "Overflow for a value inside -32768..32767");
  }
}

// The text without the characters the conversion skips, upper-cased, when it
// is a plain decimal the host reads the same way: a sign, at most 19 digits
// with at most one point, and an optional exponent of at most two digits.
std::optional<std::string> plain_decimal(std::string_view text) {
  std::string plain;
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == '\n') continue;
    plain.push_back(c == 'e' ? 'E' : c);
  }
  std::size_t at = 0;
  if (at < plain.size() && (plain[at] == '+' || plain[at] == '-')) ++at;
  int digits = 0;
  bool point = false;
  for (; at < plain.size(); ++at) {
    const char c = plain[at];
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0 || digits > 19) return std::nullopt;
  if (at < plain.size() && plain[at] == 'E') {
    ++at;
    if (at < plain.size() && (plain[at] == '+' || plain[at] == '-')) ++at;
    int exponent_digits = 0;
    for (; at < plain.size() && plain[at] >= '0' && plain[at] <= '9'; ++at) ++exponent_digits;
    if (exponent_digits == 0 || exponent_digits > 2) return std::nullopt;
  }
  if (at != plain.size()) return std::nullopt;
  return plain;
}

// Within half a unit in the 56th bit, with room for the host's own rounding,
// wherever both are far from the ends of the value range.
void check_against_host(std::string_view text, const std::optional<LegacyDouble>& value) {
  const std::optional<std::string> plain = plain_decimal(text);
  if (!plain) return;
  const long double host = std::strtold(plain->c_str(), nullptr);
  const long double magnitude = std::fabs(host);
  if (magnitude == 0.0L) {
    // All-zero digits with an exponent above 38 are still Overflow.
    if (value) check(value->is_zero(), "zero text gave a nonzero value");
    return;
  }
  if (magnitude < 1e-37L || magnitude > 1e37L) return;
  check(value.has_value(), "Overflow for a value well inside the range");
  const long double difference = std::fabs(exact_value(*value) - host);
  check(difference <= std::ldexp(magnitude, -55), "value differs from the decimal text");
}

// The part after the number plays no part in its value, and text without
// digits is 0.
void check_extent(std::string_view text, const LegacyDouble& value) {
  NumberTextExtent extent;
  try {
    extent = number_text_extent(text);
  } catch (const Failure&) {
    invariant_failed("the extent of text that converts failed");
  }
  check(text.size() >= extent.ignored.size() &&
            text.substr(text.size() - extent.ignored.size()) == extent.ignored,
        "the ignored part is not the end of the text");
  if (!extent.has_digits) check(value.is_zero(), "text without digits gave a nonzero value");
  const std::optional<LegacyDouble> read =
      convert_or_overflow(text.substr(0, text.size() - extent.ignored.size()));
  check(read.has_value() && read->bytes() == value.bytes(),
        "the text without its ignored part converts otherwise");
}

}  // namespace
}  // namespace vuvudava::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vuvudava;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<LegacyDouble> value = fuzzing::convert_or_overflow(text);
  const std::optional<LegacyDouble> again = fuzzing::convert_or_overflow(text);
  fuzzing::check(value.has_value() == again.has_value(), "a second conversion failed differently");
  fuzzing::check_against_host(text, value);
  if (!value) return 0;
  fuzzing::check(value->bytes() == again->bytes(), "a second conversion gave other bytes");
  fuzzing::check(LegacyDouble::from_bytes(value->bytes()) == *value, "bytes do not round-trip");
  if (!value->is_zero()) {
    fuzzing::check((value->mantissa() >> 55) == 1, "mantissa not normalised");
  } else {
    fuzzing::check(value->bytes() == std::array<std::uint8_t, 8>{}, "zero with nonzero bytes");
  }
  fuzzing::check(std::isfinite(value->to_double()), "value not finite as a host double");
  fuzzing::check_rounding(*value);
  fuzzing::check_extent(text, *value);
  return 0;
}
