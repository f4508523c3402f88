// C fields of another code page as UTF-8 text: what converts is shown, and
// control characters, the backslash and bytes that do not convert are
// escaped byte for byte, in single-byte and multibyte code pages alike.

#include "show/code_page_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/failure.h"
#include "support/temp_dir.h"

namespace vuvudava {
namespace {

using testing::Bytes;

TEST(CodePageText, ShowsWhatConvertsAndEscapesTheRest) {
  struct Case {
    const char* code_page;
    Bytes field;
    std::string text;
  };
  const std::vector<Case> cases = {
      // EBCDIC: letters, digits, a blank, a comma, the cent sign and A umlaut.
      {"cp037", {0xC1, 0xC2, 0x40, 0xF1, 0x6B, 0x4A, 0x63}, "AB 1,\xC2\xA2\xC3\x84"},
      {"IBM037", {0x81, 0x89, 0x91}, "aij"},
      // LF, NUL and NEL are control characters; 0xE0 is the backslash.
      {"cp037", {0xC1, 0x25, 0x00, 0x15, 0xE0}, "A\\x25\\x00\\x15\\xE0"},
      // Where code pages 037 and 1047 differ: 0xBA and 0xAD.
      {"cp037", {0xBA, 0xAD}, "[\xC3\x9D"},
      {"cp1047", {0xBA, 0xAD}, "\xC3\x9D["},
      // Bytes that are no character of the code page.
      {"ASCII", {'o', 'k', 0x80, 0xFF, 0x7F}, "ok\\x80\\xFF\\x7F"},
      // Multibyte characters whole, a C1 control as its two bytes, a
      // character cut short at the end, and a stray byte.
      {"UTF-8",
       {'a', 0xC3, 0xA9, 0xC2, 0x85, 0xFF, 0xE2, 0x82},
       "a\xC3\xA9\\xC2\\x85\\xFF\\xE2\\x82"},
      {"UTF-8", {0xE2, 0x82, 0xAC, '\\'}, "\xE2\x82\xAC\\x5C"},
  };
  for (const Case& c : cases) {
    CodePageText code_page(c.code_page);
    EXPECT_EQ(code_page.text(c.field), c.text) << c.code_page;
    // The conversion starts afresh for each field.
    EXPECT_EQ(code_page.text(c.field), c.text) << c.code_page << ", again";
  }
}

TEST(CodePageText, ACodePageIconvDoesNotKnowIsRefused) {
  EXPECT_TRUE(CodePageText::known("cp037"));
  EXPECT_TRUE(CodePageText::known("ibm1047"));
  EXPECT_FALSE(CodePageText::known("cp99999"));
  try {
    CodePageText code_page("cp99999");
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.context(), "iconv does not know the code page 'cp99999'");
  }
}

}  // namespace
}  // namespace vuvudava
