// The count of invalid PD and ZD fields among the entries a scan hands over:
// for each such key, the records whose field is invalid and the first of
// them, for the note at the job's end.

#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "keys/entry_builder.h"

namespace vuvudava {

// Records whose field of one PD or ZD key is invalid.
struct InvalidFieldCount {
  std::size_t key_index = 0;  // from 0
  std::uint64_t records = 0;
  std::uint64_t first_record = 0;  // the lowest record number among them
};

// Counts invalid decimal fields in built entries by their class byte. A job
// without PD or ZD keys watches nothing, and count() returns at once.
class InvalidFieldTally {
 public:
  InvalidFieldTally() = default;
  explicit InvalidFieldTally(const EntryBuilder& builder);

  bool watching() const { return !parts_.empty(); }

  // Counts the entries of entries (a whole number of entry_length bytes).
  void count(std::span<const std::uint8_t> entries);
  // Adds the counts of another tally of the same keys.
  void add(const InvalidFieldTally& other);
  void clear();

  // The keys with at least one invalid field, in key order.
  std::vector<InvalidFieldCount> found() const;

 private:
  std::vector<EntryBuilder::DecimalPart> parts_;
  std::vector<InvalidFieldCount> counts_;  // one per part
  RecordNumberSuffix suffix_;
  std::size_t entry_length_ = 0;
};

}  // namespace vuvudava
