// JobSummary: what a job did (the scan, the ordering, its files and time),
// for the one summary line of --verbose.

#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "ordering/entry_ordering.h"
#include "scan/record_scan.h"

namespace vuvudava {

// What a job did, for the summary line of --verbose: the scan, the sort and the
// merge fill their parts, the driver the rest.
struct JobSummary {
  ScanTally scan;
  // The end record lay wholly past the end of the input file.
  bool ended_at_file_end = false;
  // The sort's and the merge's part.
  OrderingTally ordering;
  std::filesystem::path index_file;
  // The sorted file, when the job wrote one.
  std::optional<std::filesystem::path> sorted_file;
  double elapsed_seconds = 0;

  // Records taken from the file: those before the end record, and the end
  // record itself when the file holds it.
  std::uint64_t records_read() const {
    return ended_at_file_end ? scan.end_record - 1 : scan.end_record;
  }
};

// The summary as one line of text, without the program's prefix.
std::string summary_line(const JobSummary& summary);

}  // namespace vuvudava
