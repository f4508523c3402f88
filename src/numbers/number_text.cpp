// Number text read into the 56-bit layout: plain decimal text in one pass over
// its bytes, anything else a character at a time (signs, "&H" and "&O",
// exponents, type marks); the layout's bytes, and rounding to 16 bits.

#include "numbers/number_text.h"

#include <cmath>
#include <cstddef>

#include "base/failure.h"
#include "numbers/decimal_scaling.h"
#include "numbers/number_text_readings.h"

namespace vuvudava {
namespace {

constexpr std::uint64_t kLeadingBit = std::uint64_t{1} << 55;
constexpr std::uint64_t kMantissaMask = (std::uint64_t{1} << 56) - 1;
// value = mantissa * 2^(exponent - kExponentBias)
constexpr int kExponentBias = 128 + 56;

// Significant digits kept; 10^19 - 1 still fits in 64 bits.
constexpr int kMaxSignificantDigits = 19;
// Decimal exponents beyond these limits give Overflow or 0 outright.
constexpr int kMaxExponent10 = 38;
constexpr int kMinExponent10 = -55;
// Exponent digits stop adding up here; anything this large is out of range.
constexpr std::int64_t kExponentDigitCap = 1'000'000;

// Blanks, TAB and LF are invisible in number text.
bool is_skipped(char c) {
  constexpr std::uint64_t kSkipped =
      (std::uint64_t{1} << ' ') | (std::uint64_t{1} << '\t') | (std::uint64_t{1} << '\n');
  const auto byte = static_cast<unsigned char>(c);
  return byte <= ' ' && ((kSkipped >> byte) & 1) != 0;
}

// Reads number text one significant character at a time: blanks, TAB and LF
// are invisible and letters come out upper-cased; the end reads as '\0'.
class NumberCursor {
 public:
  explicit NumberCursor(std::string_view text) : text_(text) {}

  char peek() {
    while (position_ < text_.size() && is_skipped(text_[position_])) ++position_;
    if (position_ == text_.size()) return '\0';
    const char c = text_[position_];
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  void advance() { ++position_; }
  // The text from the next significant character on.
  std::string_view rest() {
    peek();
    return text_.substr(position_);
  }

 private:
  std::string_view text_;
  std::size_t position_ = 0;
};

bool is_decimal_digit(char c) {
  return c >= '0' && c <= '9';
}

// The value of c as a digit of base 8 or 16, or -1.
int digit_value(char c, int base) {
  if (c >= '0' && c <= '9' && c - '0' < base) return c - '0';
  if (base == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The digits, sign and decimal shift read before any exponent part.
struct NumberDigits {
  bool any = false;
  bool negative = false;
  std::uint64_t digits = 0;
  std::int64_t shift = 0;
};

// "&H" hexadecimal or "&O" / "&" octal digits, as a 16-bit two's-complement
// value; the cursor stands on the '&'.
NumberDigits read_radix_digits(NumberCursor& cursor) {
  cursor.advance();
  int base = 8;
  const char marker = cursor.peek();
  if (marker == 'H') {
    base = 16;
    cursor.advance();
  } else if (marker == 'O') {
    cursor.advance();
  }
  NumberDigits result;
  std::uint32_t value = 0;
  for (int digit = digit_value(cursor.peek(), base); digit >= 0;
       digit = digit_value(cursor.peek(), base)) {
    cursor.advance();
    result.any = true;
    value = value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digit);
    if (value > 0xFFFF) throw Failure(FailureKind::overflow);
  }
  result.negative = value >= 0x8000;
  result.digits = result.negative ? 0x10000 - value : value;
  return result;
}

// Takes one more decimal digit. Only the first significant digits are kept;
// later integer digits scale by ten each and later fraction digits are dropped.
void add_decimal_digit(NumberDigits& result, int& significant, bool point, int digit) {
  result.any = true;
  if (significant < kMaxSignificantDigits) {
    if (significant > 0 || digit != 0) {
      result.digits = result.digits * 10 + static_cast<std::uint64_t>(digit);
      ++significant;
    }
    if (point) --result.shift;
  } else if (!point) {
    ++result.shift;
  }
}

// An optional sign, then digits with at most one point.
NumberDigits read_decimal_digits(NumberCursor& cursor) {
  NumberDigits result;
  const char sign = cursor.peek();
  if (sign == '+' || sign == '-') {
    result.negative = sign == '-';
    cursor.advance();
  }
  bool point = false;
  int significant = 0;
  for (char c = cursor.peek();; c = cursor.peek()) {
    if (c == '.') {
      if (point) break;
      point = true;
      cursor.advance();
      continue;
    }
    if (!is_decimal_digit(c)) break;
    cursor.advance();
    add_decimal_digit(result, significant, point, c - '0');
  }
  return result;
}

// The digits of plain decimal text in one pass over its bytes, with the
// outcome add_decimal_digit gives; false for text that needs the cursor
// (anything but blanks, one leading sign, digits and one point). Fewer than 19
// significant digits so far is the same as digits below 10^18, which text of
// at most 19 bytes always keeps to (kShort).
template <bool kShort>
bool read_plain_decimal_digits(const char* next, const char* const end, NumberDigits& result) {
  constexpr std::uint64_t kKeepBelow = 1'000'000'000'000'000'000ULL;
  while (next != end && is_skipped(*next)) ++next;
  if (next != end && (*next == '+' || *next == '-')) {
    result.negative = *next == '-';
    ++next;
  }
  std::uint64_t digits = 0;
  std::int64_t shift = 0;
  // The integer digits, up to the point.
  for (; next != end; ++next) {
    const unsigned digit = static_cast<unsigned char>(*next) - unsigned{'0'};
    if (digit < 10) {
      if (kShort || digits < kKeepBelow) {
        digits = digits * 10 + digit;
      } else {
        ++shift;
      }
    } else if (*next == '.') {
      ++next;
      break;
    } else if (!is_skipped(*next)) {
      return false;
    }
  }
  // The fraction digits; leading zeros among them count as decimals too.
  for (; next != end; ++next) {
    const unsigned digit = static_cast<unsigned char>(*next) - unsigned{'0'};
    if (digit < 10) {
      if (kShort || digits < kKeepBelow) {
        digits = digits * 10 + digit;
        --shift;
      }
    } else if (!is_skipped(*next)) {
      return false;
    }
  }
  result.digits = digits;
  result.shift = shift;
  return true;
}

bool read_plain_decimal_digits(std::string_view text, NumberDigits& result) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  return text.size() <= kMaxSignificantDigits
             ? read_plain_decimal_digits<true>(begin, end, result)
             : read_plain_decimal_digits<false>(begin, end, result);
}

// What follows the digits: a type mark "%", "#" or "!" (ignored), or "E" / "D"
// with an optional sign and digits. Returns the decimal exponent it gives.
std::int64_t read_exponent_part(NumberCursor& cursor) {
  const char c = cursor.peek();
  if (c == '%' || c == '#' || c == '!') {
    cursor.advance();
    return 0;
  }
  if (c != 'E' && c != 'D') return 0;
  cursor.advance();
  bool negative = false;
  const char sign = cursor.peek();
  if (sign == '+' || sign == '-') {
    negative = sign == '-';
    cursor.advance();
  }
  std::int64_t exponent = 0;
  for (char digit = cursor.peek(); is_decimal_digit(digit); digit = cursor.peek()) {
    cursor.advance();
    if (exponent < kExponentDigitCap) exponent = exponent * 10 + (digit - '0');
  }
  return negative ? -exponent : exponent;
}

// Rounds the scaled value to 56 bits, to nearest with ties to even.
LegacyDouble round_to_layout(bool negative, const ScaledBinary& scaled) {
  std::uint64_t mantissa = scaled.top >> 8;
  const bool guard = ((scaled.top >> 7) & 1) != 0;
  const bool rest = (scaled.top & 0x7F) != 0 || scaled.sticky;
  // top * 2^exponent2 = 0.1... * 2^(64 + exponent2)
  int exponent = 64 + scaled.exponent2 + 128;
  if (guard && (rest || (mantissa & 1) != 0)) {
    ++mantissa;
    if (mantissa > kMantissaMask) {
      mantissa >>= 1;
      ++exponent;
    }
  }
  if (exponent > 255) throw Failure(FailureKind::overflow);
  if (exponent < 1) return {};
  return LegacyDouble(negative, mantissa, static_cast<std::uint8_t>(exponent));
}

// The digits read, times 10^exponent10, in the layout.
LegacyDouble layout_value(const NumberDigits& digits, std::int64_t exponent10) {
  if (exponent10 > kMaxExponent10) throw Failure(FailureKind::overflow);
  if (digits.digits == 0 || exponent10 < kMinExponent10) return {};
  return round_to_layout(digits.negative,
                         scale_decimal(digits.digits, static_cast<int>(exponent10)));
}

}  // namespace

LegacyDouble::LegacyDouble(bool negative, std::uint64_t mantissa, std::uint8_t exponent) {
  if (exponent == 0) return;
  negative_ = negative;
  mantissa_ = (mantissa & kMantissaMask) | kLeadingBit;
  exponent_ = exponent;
}

LegacyDouble LegacyDouble::from_bytes(const std::array<std::uint8_t, 8>& bytes) {
  std::uint64_t mantissa = 0;
  for (int i = 0; i < 6; ++i) mantissa |= std::uint64_t{bytes[i]} << (8 * i);
  mantissa |= std::uint64_t{bytes[6] & 0x7Fu} << 48;
  return LegacyDouble((bytes[6] & 0x80) != 0, mantissa, bytes[7]);
}

std::array<std::uint8_t, 8> LegacyDouble::bytes() const {
  std::array<std::uint8_t, 8> result{};
  if (is_zero()) return result;
  for (int i = 0; i < 6; ++i) result[i] = static_cast<std::uint8_t>(mantissa_ >> (8 * i));
  result[6] = static_cast<std::uint8_t>((negative_ ? 0x80 : 0x00) | ((mantissa_ >> 48) & 0x7F));
  result[7] = exponent_;
  return result;
}

double LegacyDouble::to_double() const {
  if (is_zero()) return 0.0;
  // The cast rounds 56 to 53 bits once; the scaling is exact in double range.
  const double magnitude =
      std::ldexp(static_cast<double>(mantissa_), static_cast<int>(exponent_) - kExponentBias);
  return negative_ ? -magnitude : magnitude;
}

std::optional<LegacyDouble> convert_plain_decimal_text(std::string_view text) {
  NumberDigits digits;
  if (!read_plain_decimal_digits(text, digits)) return std::nullopt;
  // Text without digits leaves 0 digits and no shift, which give 0 like no
  // number at all.
  return layout_value(digits, digits.shift);
}

LegacyDouble convert_number_text(std::string_view text) {
  NumberDigits digits;
  if (read_plain_decimal_digits(text, digits)) return layout_value(digits, digits.shift);
  return convert_number_text_by_cursor(text);
}

LegacyDouble convert_number_text_by_cursor(std::string_view text) {
  NumberCursor cursor(text);
  const NumberDigits digits =
      cursor.peek() == '&' ? read_radix_digits(cursor) : read_decimal_digits(cursor);
  if (!digits.any) return {};
  return layout_value(digits, digits.shift + read_exponent_part(cursor));
}

NumberTextExtent number_text_extent(std::string_view text) {
  NumberCursor cursor(text);
  const NumberDigits digits =
      cursor.peek() == '&' ? read_radix_digits(cursor) : read_decimal_digits(cursor);
  NumberTextExtent extent;
  extent.has_digits = digits.any;
  if (digits.any) read_exponent_part(cursor);
  extent.ignored = cursor.rest();
  return extent;
}

std::int16_t round_to_int16(const LegacyDouble& value) {
  if (value.is_zero()) return 0;
  // value = mantissa / 2^shift, the mantissa in [2^55, 2^56)
  const int shift = kExponentBias - value.exponent();
  if (shift < 40) throw Failure(FailureKind::overflow);  // at least 2^16
  if (shift > 56) return 0;                              // below one half
  const std::uint64_t whole = value.mantissa() >> shift;
  const std::uint64_t half = (value.mantissa() >> (shift - 1)) & 1;
  const std::uint64_t magnitude = whole + half;
  if (magnitude > (value.negative() ? 32768u : 32767u)) throw Failure(FailureKind::overflow);
  const auto signed_magnitude = static_cast<std::int32_t>(magnitude);
  return static_cast<std::int16_t>(value.negative() ? -signed_magnitude : signed_magnitude);
}

}  // namespace vuvudava
