// The view of a job's index file for --show: its first records in index
// order as a table of record numbers and key values, for a person checking
// a sort.

#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "control/control_file.h"
#include "job/job_options.h"
#include "os/host_names.h"
#include "show/code_page_text.h"

namespace vuvudava {

// The rows shown when the command line asks for no number.
inline constexpr std::uint64_t default_shown_records = 20;

// The first count records of the job's index file (all of them without a
// count) in index order, as a table: the record number, then every key field
// as the value that orders it, under a heading row that names the keys
// ("K1 C 1-10 A"). Reads the control file, the input file and the index file,
// and writes nothing. width limits the lines (cells are cut with "…"). Throws
// Failure for a failed control-file check, a missing file, a key field the
// job cannot order and an index file that is not one of the input file
// (bad_index_file), marked as the work set-up marks its steps: 1 for the input
// file, 2 for its key fields and everything after them.
//
// The table goes to write a few lines at a time: the index file is read twice,
// once to check every line and measure the rows and once to write them, so
// that no more than a row is held however many records are shown. With a
// code page, C keys are shown as its text in UTF-8.
void write_index_view(const ControlValues& control, const DriveMap& drives,
                      std::optional<std::uint64_t> count, std::optional<std::size_t> width,
                      const std::function<void(std::string_view)>& write,
                      CodePageText* code_page = nullptr);

// Prints that table for the job that options name on out_fd, fitted to the
// width of a terminal, whole on anything else, C keys in the code page of
// options.text_code_page when set; returns exit_success. A failure is one
// line on error_fd and exit_failure.
int show_index(const JobOptions& options, std::optional<std::uint64_t> count, int out_fd,
               int error_fd);

}  // namespace vuvudava
