#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vuvudava::testing {

struct ProgramResult {
  int exit_status = -1;
  std::string standard_output;
  std::string standard_error;
  // The program's peak resident memory, from run_program_measuring_memory.
  long peak_rss_kib = 0;
};

// Runs the built program with arguments in directory, standard input closed,
// and collects its output and exit status.
ProgramResult run_program(const std::vector<std::string>& arguments,
                          const std::filesystem::path& directory);

// The same, but a program that does not end within limit is killed and
// reported as hung (nullopt).
std::optional<ProgramResult> run_program_within(const std::vector<std::string>& arguments,
                                                const std::filesystem::path& directory,
                                                std::chrono::milliseconds limit);

// The same, with the program's peak resident memory measured.
ProgramResult run_program_measuring_memory(const std::vector<std::string>& arguments,
                                           const std::filesystem::path& directory);

// Starts the program argv_text[0] with argv_text as its arguments, the file
// actions and the tests' environment; nullopt when it cannot be started.
std::optional<pid_t> spawn_program(std::vector<std::string> argv_text,
                                   const posix_spawn_file_actions_t& actions);

// The path of the built program.
std::filesystem::path program_path();

// The built program started with arguments in directory and left to run, its
// standard input closed and its output collected; killed if it still runs
// when the object goes.
class RunningProgram {
 public:
  RunningProgram(const std::vector<std::string>& arguments, const std::filesystem::path& directory);
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  pid_t pid() const { return pid_; }
  // What it has written on standard error so far.
  std::string standard_error_so_far() const;
  // Waits until its standard error holds text; false when it ended first or
  // did not write it within limit.
  bool wait_for_standard_error(const std::string& text, std::chrono::milliseconds limit);
  // True once it has ended (without waiting for it).
  bool has_ended();
  // Waits for its end.
  ProgramResult wait();

 private:
  std::filesystem::path capture_;
  pid_t pid_ = -1;
  bool ended_ = false;
  int status_ = 0;
};

}  // namespace vuvudava::testing
