#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>

namespace vuvudava {

// Where each drive letter A..Z leads on the host. Every drive is the current
// directory unless it is mapped to another directory.
class DriveMap {
 public:
  // letter is A..Z of either case.
  void map(char letter, std::filesystem::path directory);
  // The directory for a drive, or "." for no drive prefix. Throws Failure
  // disk_not_ready when a mapped directory does not exist.
  std::filesystem::path directory_for(std::optional<char> letter) const;

 private:
  std::array<std::optional<std::filesystem::path>, 26> directories_{};
};

// Finds an existing file by a stored name (optional drive prefix "X:", "/" or
// "\" as separators): the exact name first, then a unique case-insensitive match
// in the same directory. Throws Failure bad_file_number for a name the host
// cannot use, disk_not_ready for a missing mapped directory, file_not_found when
// no file matches.
std::filesystem::path find_existing_file(std::string_view stored_name, const DriveMap& drives);

// The host path at which a file of that stored name is to be created: an
// existing file found as above, so that it is replaced rather than joined by a
// second file whose name differs only in case; otherwise the name as given.
// Throws like find_existing_file, except that a missing file is no failure.
std::filesystem::path path_for_new_file(std::string_view stored_name, const DriveMap& drives);

}  // namespace vuvudava
