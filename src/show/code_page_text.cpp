// The conversion of a field a character at a time: iconv is given one more
// byte until a character converts, so that the bytes of every character are
// known and one that is no printable character is escaped byte by byte.

#include "show/code_page_text.h"

#include <iconv.h>

#include <cerrno>
#include <string>

#include "base/failure.h"
#include "show/key_field_text.h"

namespace vuvudava {

namespace {

constexpr const char* utf8 = "UTF-8";
// The most bytes one character of a code page takes.
constexpr std::size_t longest_character = 4;

iconv_t handle(void* conversion) {
  return static_cast<iconv_t>(conversion);
}

iconv_t open_conversion(std::string_view code_page) {
  return ::iconv_open(utf8, std::string(code_page).c_str());
}

bool failed(iconv_t conversion) {
  return conversion == reinterpret_cast<iconv_t>(-1);
}

// The first code point of UTF-8 text.
char32_t first_code_point(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return lead;
  if (lead < 0xE0 && text.size() >= 2) return (lead & 0x1Fu) << 6 | (byte(1) & 0x3Fu);
  if (lead < 0xF0 && text.size() >= 3) {
    return (lead & 0x0Fu) << 12 | (byte(1) & 0x3Fu) << 6 | (byte(2) & 0x3Fu);
  }
  if (text.size() >= 4) {
    return (lead & 0x07u) << 18 | (byte(1) & 0x3Fu) << 12 | (byte(2) & 0x3Fu) << 6 |
           (byte(3) & 0x3Fu);
  }
  return 0;
}

bool printable(char32_t code_point) {
  return code_point >= 0x20 && code_point != 0x7F && !(code_point >= 0x80 && code_point <= 0x9F) &&
         code_point != U'\\';
}

}  // namespace

CodePageText::CodePageText(std::string_view code_page) : conversion_(open_conversion(code_page)) {
  if (failed(handle(conversion_))) {
    throw Failure(FailureKind::illegal_function_call,
                  "iconv does not know the code page '" + std::string(code_page) + "'");
  }
}

CodePageText::~CodePageText() {
  ::iconv_close(handle(conversion_));
}

bool CodePageText::known(std::string_view code_page) {
  const iconv_t conversion = open_conversion(code_page);
  if (failed(conversion)) return false;
  ::iconv_close(conversion);
  return true;
}

std::string CodePageText::text(std::span<const std::uint8_t> field) {
  std::string text;
  // Back to the initial shift state: each field begins afresh.
  ::iconv(handle(conversion_), nullptr, nullptr, nullptr, nullptr);
  std::size_t at = 0;
  while (at < field.size()) {
    char converted[8 * longest_character];
    std::size_t taken = 0;
    std::size_t made = 0;
    // The fewest bytes from at that make a character (or a shift that makes
    // none); nothing when the byte at at begins no character.
    for (std::size_t length = 1; length <= longest_character && at + length <= field.size();
         ++length) {
      char* in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(field.data() + at));
      std::size_t in_left = length;
      char* out = converted;
      std::size_t out_left = sizeof converted;
      if (::iconv(handle(conversion_), &in, &in_left, &out, &out_left) != static_cast<size_t>(-1)) {
        taken = length;
        made = sizeof converted - out_left;
        break;
      }
      if (errno != EINVAL) break;  // no character begins with these bytes
    }
    const std::string_view character(converted, made);
    if (taken == 0 || made == 0 || !printable(first_code_point(character))) {
      // Escaped: a byte that does not convert, or the bytes of a character
      // that is not shown.
      const std::size_t escaped = taken == 0 ? 1 : taken;
      for (std::size_t i = 0; i < escaped; ++i) append_byte_escape(text, field[at + i]);
      at += escaped;
      if (taken == 0) ::iconv(handle(conversion_), nullptr, nullptr, nullptr, nullptr);
      continue;
    }
    text.append(character);
    at += taken;
  }
  return text;
}

}  // namespace vuvudava
