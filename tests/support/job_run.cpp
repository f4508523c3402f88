/*
 * Runs a command of the program inside the test's own process and turns what it wrote into strings
 * that tests can compare. run_command_in does the work: run_job_in hands it run_job, and
 * job_outcome_in adds the files left in the job's directory. text_rows splits a screen into rows,
 * on which last_row and expect_failure_report build.
 */
#include "support/job_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "job/driver.h"
#include "support/temp_dir.h"

namespace vuvudava::testing {
namespace {

// A file descriptor that is closed when the object goes.
class OpenFile {
 public:
  explicit OpenFile(const std::filesystem::path& path)
      : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) {
    if (fd_ < 0) throw std::runtime_error("cannot create " + path.string());
  }
  ~OpenFile() { ::close(fd_); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

std::string text_of(const std::filesystem::path& path) {
  const Bytes bytes = read_file(path);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

JobRun run_job_in(const std::filesystem::path& directory, JobOptions options) {
  return run_command_in(directory, run_job, std::move(options));
}

JobRun run_command_in(const std::filesystem::path& directory, const JobCommand& command,
                      JobOptions options) {
  // The captured output gets a directory of its own, so that file_names of the job's directory
  // does not list it.
  TempDir capture;
  options.drives.set_job_directory(directory);
  JobRun run;
  {
    // The command gets bare descriptors; the inner block closes both before the files are read
    // back.
    const OpenFile screen(capture / "screen");
    const OpenFile error(capture / "error");
    run.exit_status = command(options, screen.fd(), error.fd());
  }
  run.screen = text_of(capture / "screen");
  run.standard_error = text_of(capture / "error");
  return run;
}

JobOutcome job_outcome_in(const std::filesystem::path& directory, JobOptions options) {
  const JobRun run = run_job_in(directory, std::move(options));
  JobOutcome outcome{run.exit_status, run.screen, run.standard_error, {}, {}};
  // Each file is read only if it exists, so a missing one leaves empty bytes and compares equal to
  // an empty file.
  if (std::filesystem::exists(directory / "IDX.TXT"))
    outcome.index = read_file(directory / "IDX.TXT");
  if (std::filesystem::exists(directory / "$$$.TMP")) {
    outcome.work_file = read_file(directory / "$$$.TMP");
  }
  return outcome;
}

std::string last_row(const std::string& screen) {
  const std::vector<std::string> rows = text_rows(screen);
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
    if (!row->empty()) return *row;
  }
  return {};
}

std::set<std::string> file_names(const std::filesystem::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

std::vector<std::string> text_rows(const std::string& text) {
  std::vector<std::string> rows;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    // "a\n\nb" gives "a", "" and "b", while "a\n" gives only "a". When no line end is left, end is
    // npos and substr stops at the end of the text.
    rows.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return rows;
}

void expect_failure_report(const JobRun& run, std::string_view screen_message) {
  EXPECT_EQ(run.exit_status, 1);
  const std::vector<std::string> rows = text_rows(run.screen);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front(), banner_row);
  // The report stands on the last row written, followed by the empty line of
  // the program's end.
  const auto last =
      std::find_if(rows.rbegin(), rows.rend(), [](const std::string& row) { return !row.empty(); });
  ASSERT_NE(last, rows.rend());
  EXPECT_EQ(*last, screen_message) << run.screen;

  // The diagnostic carries no address: "Disk full at address 0006:0000" is cut to "Disk full", and
  // standard error must start with "vuvudava: Disk full: ". A message without " at " is kept
  // whole, since substr then gets npos.
  const std::string message(screen_message.substr(0, screen_message.find(" at ")));
  EXPECT_EQ(run.standard_error.rfind("vuvudava: " + message + ": ", 0), 0u) << run.standard_error;
  // One failure line; any more are the notes that say what to do.
  ASSERT_FALSE(run.standard_error.empty());
  const std::vector<std::string> lines = text_rows(run.standard_error);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) {
                            return !line.empty() && line.rfind("vuvudava: note: ", 0) != 0;
                          }),
            1)
      << run.standard_error;
  EXPECT_EQ(run.standard_error.back(), '\n') << run.standard_error;
}

}  // namespace vuvudava::testing
