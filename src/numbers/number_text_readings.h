// The two readings of number text that convert_number_text chooses between,
// the one-pass plain decimal and the character-at-a-time, for tests to hold
// against each other.

#pragma once

#include <optional>
#include <string_view>

#include "numbers/number_text.h"

namespace vuvudava {

// The two readings convert_number_text chooses between, callable apart so that
// tests can hold one against the other.

// Reads plain decimal text only: an optional sign as the first character that
// is not a blank, digits with at most one point, and blanks, TAB and LF
// anywhere. Returns nullopt for any other text (letters, a second point, a
// sign later on, "&", type marks); otherwise the value convert_number_text
// gives. Throws Failure overflow.
std::optional<LegacyDouble> convert_plain_decimal_text(std::string_view text);

// Reads any number text a character at a time: convert_number_text for text
// that is not plain decimal. Throws Failure overflow.
LegacyDouble convert_number_text_by_cursor(std::string_view text);

}  // namespace vuvudava
