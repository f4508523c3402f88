#pragma once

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

// The path of the built program.
std::filesystem::path program_path();

}  // namespace vuvudava::testing
