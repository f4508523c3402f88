// The views of the key fields over a record, checked once when the builder is
// made, and the building of an entry with every field's rewrite and
// descending flip in one pass.

#include "keys/entry_builder.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <string>

#include "base/failure.h"
#include "base/short_copy.h"
#include "keys/decimal_fields.h"
#include "keys/encodings.h"

namespace vuvudava {

namespace {

// Complements bytes in place: the part of a descending key.
void flip_bytes(std::uint8_t* bytes, std::size_t count) {
  // XOR with 0xFF maps each byte b to 255 - b, so the order of parts of equal length is exactly
  // reversed.
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(bytes[i] ^ 0xFFu);
}

}  // namespace

// Settles everything that depends only on the key table, so that build_entry can index records
// without checking bounds again. A Failure here names the key counted from 1, while k counts from
// 0.
EntryBuilder::EntryBuilder(const KeyTable& keys, std::int32_t record_length,
                           RecordNumberSuffix suffix)
    : record_length_(static_cast<std::size_t>(record_length)), suffix_(suffix) {
  assert(record_length >= 1);
  views_.reserve(keys.keys.size());
  std::size_t key_bytes = 0;
  for (std::size_t k = 0; k < keys.keys.size(); ++k) {
    const KeyField& key = keys.keys[k];
    const std::int32_t skip = std::int32_t{key.start} - 1;
    // Tested before the casts to size_t below, where a negative skip or length would turn into a
    // huge offset. A length of 0 passes here.
    if (skip < 0 || key.length < 0) {
      throw Failure(FailureKind::illegal_function_call,
                    "key " + std::to_string(k + 1) + " starts at " + std::to_string(key.start) +
                        " with length " + std::to_string(key.length));
    }
    // A field may end exactly at the record's end: start 5 and length 4 give skip 4 and end 8,
    // which fits a record of 8 bytes but not one of 7.
    if (skip + std::int32_t{key.length} > record_length) {
      throw Failure(FailureKind::field_overflow,
                    "key " + std::to_string(k + 1) + " (bytes " + std::to_string(key.start) +
                        " to " + std::to_string(skip + key.length) + ") reaches beyond the " +
                        std::to_string(record_length) + "-byte record");
    }
    const auto encoded = static_cast<std::size_t>(encoded_length(key));
    std::optional<BinaryKeyEncoder> binary;
    // The encoder only asserts its size and shifts by 8 * size - 1, so the length has to be
    // checked before it is made. It also receives the descending flag, which is why build_entry
    // doesn't flip binary parts.
    if (is_sized_binary(key.type)) {
      if (key.length != 1 && key.length != 2 && key.length != 4 && key.length != 8) {
        throw Failure(FailureKind::illegal_function_call,
                      "key " + std::to_string(k + 1) + " is a binary field of " +
                          std::to_string(key.length) + " bytes");
      }
      binary.emplace(key.type, static_cast<std::size_t>(key.length), key.byte_order,
                     keys.descending(k));
    }
    // Worked out for every key but read only when the type is PD or ZD.
    const std::int16_t longest =
        key.type == KeyType::packed_decimal ? longest_packed_decimal : longest_zoned_decimal;
    if (is_decimal(key.type) && (key.length < 1 || key.length > longest)) {
      throw Failure(FailureKind::illegal_function_call, "key " + std::to_string(k + 1) + " is a " +
                                                            key_type_name(key) + " field of " +
                                                            std::to_string(key.length) + " bytes");
    }
    views_.push_back({static_cast<std::size_t>(skip), static_cast<std::size_t>(key.length), encoded,
                      key.type, keys.descending(k), binary});
    key_bytes += encoded;
  }
  entry_length_ = key_bytes + suffix_.width;
}

std::vector<EntryBuilder::DecimalPart> EntryBuilder::decimal_parts() const {
  std::vector<DecimalPart> parts;
  std::size_t offset = 0;
  for (std::size_t k = 0; k < views_.size(); ++k) {
    const FieldView& view = views_[k];
    if (is_decimal(view.type)) {
      // The complement is computed as an int, and the cast keeps its low byte: 0x03 becomes 0xFC.
      parts.push_back({k, offset,
                       static_cast<std::uint8_t>(view.descending ? ~decimal_invalid_class
                                                                 : decimal_invalid_class)});
    }
    offset += view.encoded_length;
  }
  return parts;
}

void EntryBuilder::build_entry(std::span<const std::uint8_t> record, std::uint32_t record_number,
                               std::span<std::uint8_t> out) const {
  assert(record.size() == record_length_);
  assert(out.size() == entry_length_);
  std::uint8_t* part = out.data();
  for (const FieldView& view : views_) {
    const std::uint8_t* const field = record.data() + view.offset;
    const std::uint8_t flip = view.descending ? 0xFF : 0x00;
    switch (view.type) {
      case KeyType::characters:
        copy_short_bytes(part, field, view.length);
        if (flip != 0) flip_bytes(part, view.length);
        break;
      case KeyType::integer:
        // The offset-binary rewrite and the descending flip in one step.
        if (view.length < 2) encode_integer_key({field, view.length}, {part, 2});
        // A field of one byte doesn't get here, since encode_integer_key throws for it. The value
        // 1, stored as 01 00, gives 80 01, and -1, stored as FF FF, gives 7F FF and sorts first;
        // descending, they become 7F FE and 80 00.
        part[0] = static_cast<std::uint8_t>(field[1] ^ 0x80u ^ flip);
        part[1] = static_cast<std::uint8_t>(field[0] ^ flip);
        break;
      case KeyType::binary_float:
        encode_float_key({field, view.length}, {part, view.encoded_length});
        // The encoder writes ascending bytes only, so the descending order is applied here, over
        // the whole part.
        if (flip != 0) flip_bytes(part, view.encoded_length);
        break;
      case KeyType::number_text:
        encode_number_text_key({field, view.length}, {part, view.encoded_length});
        if (flip != 0) flip_bytes(part, view.encoded_length);
        break;
      default:
        // The binary types, last: with four named cases the compiler keeps a
        // chain of compares for the older types instead of an indirect jump.
        // The descending flip is part of the encoder. PD and ZD, which have
        // no encoder of their own, after them.
        if (view.binary) [[likely]] {
          // No flip follows: the encoder already holds the descending mask, and a second
          // complement would restore ascending order.
          view.binary->encode(field, part);
          break;
        }
        encode_decimal_key(view.type, {field, view.length}, {part, view.encoded_length});
        if (flip != 0) flip_bytes(part, view.encoded_length);
        break;
    }
    // Moves by the encoded length, not the field's: a PD field of 4 bytes takes 5 here.
    part += view.encoded_length;
  }
  // The suffix is not complemented, even when keys are descending, so ties between equal keys are
  // ordered the same way in either direction.
  suffix_.write(part, record_number);
}

}  // namespace vuvudava
