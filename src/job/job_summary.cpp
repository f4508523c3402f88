#include "job/job_summary.h"

#include <array>
#include <cstdio>

namespace vuvudava {

namespace {

std::string plural(std::uint64_t count, const char* one, const char* more) {
  return std::to_string(count) + " " + (count == 1 ? one : more);
}

std::string merge_text(const JobSummary& summary) {
  if (!summary.merge) return "index written from memory";
  switch (*summary.merge) {
    case MergeStrategy::buffered:
      return "buffered merge";
    case MergeStrategy::direct:
      return "direct merge";
    case MergeStrategy::in_passes:
      return "merged in " + plural(summary.merge_passes, "pass", "passes");
  }
  return {};
}

}  // namespace

std::string summary_line(const JobSummary& summary) {
  std::array<char, 32> seconds{};
  std::snprintf(seconds.data(), seconds.size(), "%.3f", summary.elapsed_seconds);
  const std::string ended = summary.ended_at_file_end ? "ended by the end of the file"
                                                      : "ended by the all-zero record " +
                                                            std::to_string(summary.scan.end_record);
  return plural(summary.records_read(), "record", "records") + " read, " +
         std::to_string(summary.sorted_records) + " sorted, " +
         std::to_string(summary.scan.deleted_records) + " deleted, " + ended + "; " +
         plural(summary.runs_written, "run", "runs") + " written, " + merge_text(summary) +
         "; index file " + summary.index_file.string() +
         (summary.sorted_file ? "; sorted file " + summary.sorted_file->string() : "") + "; " +
         seconds.data() + " s";
}

}  // namespace vuvudava
