#pragma once

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "job/job_options.h"
#include "support/temp_dir.h"

namespace vuvudava::testing {

struct JobRun {
  int exit_status = -1;
  std::string screen;          // the final screen as text rows
  std::string standard_error;  // what the job wrote as its diagnostic
};

// Runs a job in this process with directory as the job's directory (where
// TRAVU.DAT is read and names without a drive lead); the screen and the
// diagnostic go to files and are returned.
JobRun run_job_in(const std::filesystem::path& directory, JobOptions options = {});

// The same for another command of the program (a plan, a view of the index):
// command gets the options, the screen's and the diagnostic's descriptors.
using JobCommand = std::function<int(const JobOptions&, int, int)>;
JobRun run_command_in(const std::filesystem::path& directory, const JobCommand& command,
                      JobOptions options = {});

// What a job left, for comparing runs: its exit status, screen and
// diagnostic, and the bytes of IDX.TXT and $$$.TMP in its directory (none
// where there is no such file).
struct JobOutcome {
  int exit_status = -1;
  std::string screen;
  std::string standard_error;
  Bytes index;
  Bytes work_file;

  friend bool operator==(const JobOutcome&, const JobOutcome&) = default;
};

// Runs a job as run_job_in does and takes what it left.
JobOutcome job_outcome_in(const std::filesystem::path& directory, JobOptions options = {});

// The last row of a screen that holds anything.
std::string last_row(const std::string& screen);

// The names of the entries of a directory.
std::set<std::string> file_names(const std::filesystem::path& directory);

// The rows of a screen's text, without their line ends.
std::vector<std::string> text_rows(const std::string& text);

// The first row of every screen.
inline const std::string banner_row = std::string(32, ' ') + "V U V U D A V A";

// Expects the report of a failed job: exit status 1, the banner, and
// screen_message ("Disk full at address 0006:0000") on the last row written;
// on standard error one line that begins with "vuvudava: " and the message
// without its address.
void expect_failure_report(const JobRun& run, std::string_view screen_message);

}  // namespace vuvudava::testing
