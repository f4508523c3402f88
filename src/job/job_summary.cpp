// The summary line: the records read, sorted and deleted, how the scan ended,
// the runs and the merge, the files and the time taken.

#include "job/job_summary.h"

#include <array>
#include <cstdio>

#include "base/plain_output.h"

namespace vuvudava {

namespace {

// The merge is optional: unset, the index came straight from memory. Only a merge in passes tells
// its pass count.
std::string merge_text(const JobSummary& summary) {
  if (!summary.ordering.merge) return "index written from memory";
  switch (*summary.ordering.merge) {
    case MergeStrategy::buffered:
      return "buffered merge";
    case MergeStrategy::direct:
      return "direct merge";
    case MergeStrategy::in_passes:
      return "merged in " + plural(summary.ordering.merge_passes, "pass", "passes");
  }
  // Reached only by a value that matches no case; the line then has nothing between "written, "
  // and "; index file".
  return {};
}

}  // namespace

std::string summary_line(const JobSummary& summary) {
  // Three decimals, so 1.5 gives "1.500"; snprintf cuts the text at 31 characters and a
  // terminating null.
  std::array<char, 32> seconds{};
  std::snprintf(seconds.data(), seconds.size(), "%.3f", summary.elapsed_seconds);
  // With end record 101, a scan ended by the file's end reports 100 records read; one ended by an
  // all-zero record reports 101 and names that number.
  const std::string ended = summary.ended_at_file_end ? "ended by the end of the file"
                                                      : "ended by the all-zero record " +
                                                            std::to_string(summary.scan.end_record);
  return plural(summary.records_read(), "record", "records") + " read, " +
         std::to_string(summary.ordering.sorted_entries) + " sorted, " +
         std::to_string(summary.scan.deleted_records) + " deleted, " + ended + "; " +
         plural(summary.ordering.runs_written, "run", "runs") + " written, " + merge_text(summary) +
         "; index file " + summary.index_file.string() +
         (summary.sorted_file ? "; sorted file " + summary.sorted_file->string() : "") + "; " +
         seconds.data() + " s";
}

}  // namespace vuvudava
