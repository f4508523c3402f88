#include "keys/entry_builder.h"

#include <algorithm>
#include <cassert>
#include <string>

#include "fileio/failure.h"
#include "keys/encodings.h"

namespace vuvudava {

EntryBuilder::EntryBuilder(const KeyTable& keys, std::int32_t record_length)
    : record_length_(static_cast<std::size_t>(record_length)) {
  assert(record_length >= 1);
  views_.reserve(keys.keys.size());
  std::size_t key_bytes = 0;
  for (std::size_t k = 0; k < keys.keys.size(); ++k) {
    const KeyField& key = keys.keys[k];
    const std::int32_t skip = std::int32_t{key.start} - 1;
    if (skip < 0 || key.length < 0) {
      throw Failure(FailureKind::illegal_function_call,
                    "key " + std::to_string(k + 1) + " starts at " + std::to_string(key.start) +
                        " with length " + std::to_string(key.length));
    }
    if (skip + std::int32_t{key.length} > record_length) {
      throw Failure(FailureKind::field_overflow,
                    "key " + std::to_string(k + 1) + " (bytes " + std::to_string(key.start) +
                        " to " + std::to_string(skip + key.length) + ") reaches beyond the " +
                        std::to_string(record_length) + "-byte record");
    }
    const auto encoded = static_cast<std::size_t>(encoded_length(key));
    views_.push_back({static_cast<std::size_t>(skip), static_cast<std::size_t>(key.length), encoded,
                      key.type, keys.descending(k)});
    key_bytes += encoded;
  }
  entry_length_ = key_bytes + 2;
}

void EntryBuilder::build_entry(std::span<const std::uint8_t> record, std::uint16_t record_number,
                               std::span<std::uint8_t> out) const {
  assert(record.size() == record_length_);
  assert(out.size() == entry_length_);
  std::uint8_t* part = out.data();
  for (const FieldView& view : views_) {
    const std::span<const std::uint8_t> field = record.subspan(view.offset, view.length);
    const std::span<std::uint8_t> encoded(part, view.encoded_length);
    switch (view.type) {
      case KeyType::integer:
        encode_integer_key(field, encoded);
        break;
      case KeyType::binary_float:
        encode_float_key(field, encoded);
        break;
      case KeyType::number_text:
        encode_number_text_key(field, encoded);
        break;
      case KeyType::characters:
        std::copy(field.begin(), field.end(), part);
        break;
    }
    if (view.descending) {
      for (std::uint8_t& byte : encoded) byte = static_cast<std::uint8_t>(byte ^ 0xFFu);
    }
    part += view.encoded_length;
  }
  part[0] = static_cast<std::uint8_t>(record_number & 0xFFu);
  part[1] = static_cast<std::uint8_t>(record_number >> 8);
}

}  // namespace vuvudava
