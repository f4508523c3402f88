// The invalid decimal fields counted by the class byte of each PD and ZD
// key's part of an entry, the record number read from the entry's suffix.

#include "scan/invalid_field_tally.h"

#include <algorithm>
#include <cassert>
#include <iterator>

namespace vuvudava {

// Keeps one count per decimal key at the index of its part, so tallies filled on separate threads
// can be merged by position and then reported.
InvalidFieldTally::InvalidFieldTally(const EntryBuilder& builder)
    : parts_(builder.decimal_parts()),
      suffix_(builder.suffix()),
      entry_length_(builder.entry_length()) {
  for (const EntryBuilder::DecimalPart& part : parts_) counts_.push_back({part.key_index, 0, 0});
}

void InvalidFieldTally::count(std::span<const std::uint8_t> entries) {
  // A default-constructed tally has entry_length_ 0, with which the loop below would never
  // advance.
  if (parts_.empty()) return;
  assert(entries.size() % entry_length_ == 0);
  for (std::size_t at = 0; at < entries.size(); at += entry_length_) {
    const std::span<const std::uint8_t> entry = entries.subspan(at, entry_length_);
    for (std::size_t p = 0; p < parts_.size(); ++p) {
      if (entry[parts_[p].entry_offset] != parts_[p].invalid_class) continue;
      InvalidFieldCount& count = counts_[p];
      const std::uint64_t number = suffix_.record_number_of(entry);
      // While records is 0, first_record is only a placeholder 0 that would win every minimum;
      // records 12 then 7 give 12, then 7.
      count.first_record = count.records == 0 ? number : std::min(count.first_record, number);
      ++count.records;
    }
  }
}

void InvalidFieldTally::add(const InvalidFieldTally& other) {
  assert(other.counts_.size() == counts_.size());
  for (std::size_t p = 0; p < counts_.size(); ++p) {
    const InvalidFieldCount& theirs = other.counts_[p];
    // An untouched count's first_record of 0 must not reach the minimum.
    if (theirs.records == 0) continue;
    InvalidFieldCount& ours = counts_[p];
    // Must precede the addition, as it tests the old count: 3 records from 40 and 2 from 25 become
    // 5 from 25.
    ours.first_record =
        ours.records == 0 ? theirs.first_record : std::min(ours.first_record, theirs.first_record);
    ours.records += theirs.records;
  }
}

void InvalidFieldTally::clear() {
  // key_index stays, so the tally can count the next room.
  for (InvalidFieldCount& count : counts_) count.records = count.first_record = 0;
}

std::vector<InvalidFieldCount> InvalidFieldTally::found() const {
  std::vector<InvalidFieldCount> found;
  std::copy_if(counts_.begin(), counts_.end(), std::back_inserter(found),
               [](const InvalidFieldCount& count) { return count.records != 0; });
  return found;
}

}  // namespace vuvudava
