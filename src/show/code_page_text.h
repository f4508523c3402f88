// C key fields of another code page (an EBCDIC file's names, say) shown as
// UTF-8 text for --show --text=CODEPAGE, through the C library's iconv.

#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vuvudava {

// The characters of one code page, converted to UTF-8 for a person to read.
// Owns the iconv conversion.
class CodePageText {
 public:
  // Opens the conversion from code_page (a name iconv knows: "cp037",
  // "IBM1047", ...) to UTF-8. Throws Failure illegal_function_call naming
  // the code page when iconv does not know it.
  explicit CodePageText(std::string_view code_page);
  ~CodePageText();
  CodePageText(const CodePageText&) = delete;
  CodePageText& operator=(const CodePageText&) = delete;

  // Whether iconv can convert from code_page to UTF-8.
  static bool known(std::string_view code_page);

  // The field's characters in UTF-8. A byte that does not convert, and the
  // bytes of a character that is no printable one (a control character of
  // U+0000..U+001F or U+007F..U+009F, or the backslash), are shown as \xNN,
  // as a C field's other bytes are without a code page.
  std::string text(std::span<const std::uint8_t> field);

 private:
  void* conversion_;  // iconv_t
};

}  // namespace vuvudava
