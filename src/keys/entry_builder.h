// EntryBuilder: a record turned into its sort entry, the encoded key fields in
// key order followed by the record number.

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "keys/encodings.h"
#include "keys/key_table.h"
#include "keys/record_number_suffix.h"

namespace vuvudava {

// Turns a record into its sort entry: the encoded key parts in key order
// (complemented for descending keys), then the record number as the suffix
// lays it out (2 bytes, low byte first, unless the job chose otherwise).
class EntryBuilder {
 public:
  // Lays one view per key field over records of record_length bytes: key k
  // skips start - 1 bytes and covers length bytes. Keys are checked in order;
  // for each, a start below 1 (a negative skip) or a negative length throws
  // Failure illegal_function_call, and a field that reaches beyond the record
  // throws Failure field_overflow. A binary type's field must be 1, 2, 4 or 8
  // bytes (the control file sees to it), a PD field 1 to 16 and a ZD field 1
  // to 31; any other length throws Failure illegal_function_call. The record
  // number goes after the keys as suffix lays it out.
  EntryBuilder(const KeyTable& keys, std::int32_t record_length, RecordNumberSuffix suffix = {});

  // Total key length + the suffix width.
  std::size_t entry_length() const { return entry_length_; }

  // How the record number ends each entry.
  const RecordNumberSuffix& suffix() const { return suffix_; }

  // Where a PD or ZD key's class byte lies in an entry, and its value there
  // for an invalid field (complemented for a descending key).
  struct DecimalPart {
    std::size_t key_index;     // from 0
    std::size_t entry_offset;  // of its first byte, the class byte
    std::uint8_t invalid_class;
  };
  // The PD and ZD keys, in key order; none for a job without them.
  std::vector<DecimalPart> decimal_parts() const;

  // Writes the sort entry of record (record_length bytes) into out
  // (entry_length bytes). Throws Failure illegal_function_call for an I field of
  // length 1 or an O field of length 1 whose byte is not 0.
  void build_entry(std::span<const std::uint8_t> record, std::uint32_t record_number,
                   std::span<std::uint8_t> out) const;

 private:
  struct FieldView {
    std::size_t offset;          // bytes skipped in the record
    std::size_t length;          // bytes of the field
    std::size_t encoded_length;  // bytes of its part of the entry
    KeyType type;
    bool descending;
    std::optional<BinaryKeyEncoder> binary;  // for the binary types
  };
  std::vector<FieldView> views_;
  [[maybe_unused]] std::size_t record_length_ = 0;  // checked in debug builds
  RecordNumberSuffix suffix_;
  std::size_t entry_length_ = 2;
};

}  // namespace vuvudava
