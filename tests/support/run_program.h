#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vuvudava::testing {

struct ProgramResult {
  int exit_status = -1;
  std::string standard_output;
  std::string standard_error;
};

// Runs the built program with arguments in directory, standard input closed,
// and collects its output and exit status.
ProgramResult run_program(const std::vector<std::string>& arguments,
                          const std::filesystem::path& directory);

// The path of the built program.
std::filesystem::path program_path();

}  // namespace vuvudava::testing
