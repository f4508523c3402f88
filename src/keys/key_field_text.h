#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "keys/key_table.h"

namespace vuvudava {

// Which side of its column a field's text keeps to.
enum class FieldAlignment : std::uint8_t { left, right };

// How the fields of one key type are shown to a person.
struct FieldDecoder {
  KeyType type;
  // The type as a control file writes it.
  std::string_view name;
  FieldAlignment alignment;
  // The field as the value that orders it: numbers in decimal, characters as
  // text with every byte outside 0x20..0x7E (and the backslash) escaped as
  // \xNN. Throws the Failure that the field's encoding throws for a field it
  // cannot order.
  std::string (*text)(std::span<const std::uint8_t> field);
};

// The decoder of a key type; there is one for every type.
const FieldDecoder& field_decoder(KeyType type);

// The type as a control file writes it ("I", "O", "N", "C").
inline std::string_view key_type_name(KeyType type) {
  return field_decoder(type).name;
}

}  // namespace vuvudava
