// A key field as the value that orders it, in text for a person: one decoder
// per key type, with the side of its column it keeps to.

#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "keys/key_table.h"

namespace vuvudava {

// Which side of its column a field's text keeps to.
enum class FieldAlignment : std::uint8_t { left, right };

// How the fields of one key type are shown to a person.
struct FieldDecoder {
  KeyType type;
  FieldAlignment alignment;
  // The field of key as the value that orders it: numbers in decimal, the
  // binary integers exactly, the IEEE floats in the fewest digits that read
  // back to the same value, characters as text with every byte outside
  // 0x20..0x7E (and the backslash) escaped as \xNN, PD and ZD as signed
  // integers of all their digits (an invalid field as "invalid X'...'" and
  // its bytes in hex). Throws the Failure that the field's encoding throws
  // for a field it cannot order.
  std::string (*text)(const KeyField& key, std::span<const std::uint8_t> field);
};

// The decoder of a key type; there is one for every type.
const FieldDecoder& field_decoder(KeyType type);

// Appends the escape of a byte that is not shown as it is: "\xNN".
void append_byte_escape(std::string& text, std::uint8_t byte);

// The field of key as its decoder shows it.
inline std::string key_field_text(const KeyField& key, std::span<const std::uint8_t> field) {
  return field_decoder(key.type).text(key, field);
}

}  // namespace vuvudava
