// Stored file names turned into host paths: the drive letters and where they
// lead, and the lookup that finds a file by its name with case ignored.

#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>

#include "os/host_path.h"
#include "os/system_calls.h"

namespace vuvudava {

// Where each drive letter A..Z leads on the host, and the system calls through
// which names are looked up there. Every drive is the job's directory unless it
// is mapped to another directory; the job's directory is the current directory
// unless it is set.
class DriveMap {
 public:
  // letter is A..Z of either case.
  void map(char letter, std::filesystem::path directory);
  // The directory of names without a drive and of drives that are not mapped.
  void set_job_directory(std::filesystem::path directory);
  // The calls for looking names up and for opening what they lead to; the
  // host's own until set. calls must outlive every use of the map.
  void use_system_calls(SystemCalls& calls) { calls_ = &calls; }
  SystemCalls& system_calls() const { return *calls_; }

  // The directory for a drive, or the job's directory for no drive prefix.
  // Throws Failure disk_not_ready when a mapped directory does not exist.
  std::filesystem::path directory_for(std::optional<char> letter) const;
  // Whether the drive letter (either case) names a directory of its own.
  bool is_mapped(char letter) const;

 private:
  std::array<std::optional<std::filesystem::path>, 26> directories_{};
  std::filesystem::path job_directory_ = ".";
  SystemCalls* calls_ = &host_system_calls();
};

// Whether two names are the same when the letters a-z are taken as A-Z: the
// rule by which stored names find their files.
bool same_ignoring_case(std::string_view a, std::string_view b);

// Finds an existing file by a stored name (optional drive prefix "X:", "/" or
// "\" as separators): the exact name first, then a unique case-insensitive match
// in the same directory. Throws Failure bad_file_number for a name the host
// cannot use, disk_not_ready for a missing mapped directory, file_not_found when
// no file matches. The path carries the map's system calls.
HostPath find_existing_file(std::string_view stored_name, const DriveMap& drives);

// Where find_existing_file looks for a file of a stored name: the directory
// its name leads to (relative to the current directory unless the drive's
// directory or the name is absolute), and the drive of its prefix, if any.
// Throws like find_existing_file for a name the host cannot use.
struct LookupPlace {
  std::filesystem::path directory;
  std::optional<char> drive;  // upper case
  bool drive_mapped = false;
};
LookupPlace lookup_place(std::string_view stored_name, const DriveMap& drives);

// The host path at which a file of that stored name is to be created: an
// existing file found as above, so that it is replaced rather than joined by a
// second file whose name differs only in case; otherwise the name as given.
// Throws like find_existing_file, except that a missing file is no failure.
HostPath path_for_new_file(std::string_view stored_name, const DriveMap& drives);

}  // namespace vuvudava
