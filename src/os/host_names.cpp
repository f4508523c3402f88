// The taking apart of a stored name (drive prefix, either separator), the
// drive directories, and the search for a unique case-insensitive match.

#include "os/host_names.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "base/failure.h"

namespace vuvudava {
namespace {

bool is_ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char ascii_upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

[[noreturn]] void refuse_name(std::string_view stored_name, std::string_view why) {
  std::string shown(stored_name);
  for (char& c : shown) {
    if (c == '\0') c = '?';
  }
  throw Failure(FailureKind::bad_file_number,
                "using file name \"" + shown + "\": " + std::string(why));
}

// A stored name taken apart: the drive letter, if any, and the rest with "/" as
// the only separator.
struct StoredName {
  std::optional<char> drive;
  std::string rest;
};

StoredName parse_stored_name(std::string_view stored_name) {
  if (stored_name.find('\0') != std::string_view::npos) refuse_name(stored_name, "a NUL byte");
  StoredName parsed;
  std::string_view rest = stored_name;
  if (rest.size() >= 2 && rest[1] == ':' && is_ascii_letter(rest[0])) {
    parsed.drive = ascii_upper(rest[0]);
    rest.remove_prefix(2);
  }
  if (rest.find(':') != std::string_view::npos) refuse_name(stored_name, "bad drive prefix");
  // The root of a drive is its directory.
  if (parsed.drive) {
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  }
  if (rest.empty()) refuse_name(stored_name, "no file name");
  parsed.rest.assign(rest);
  for (char& c : parsed.rest) {
    if (c == '\\') c = '/';
  }
  if (parsed.rest.back() == '/') refuse_name(stored_name, "no file name after the directory");
  return parsed;
}

// The host path of the name as written, under its drive's directory (an
// absolute name stands for itself).
std::filesystem::path as_given(const StoredName& name, const DriveMap& drives) {
  const std::filesystem::path directory = drives.directory_for(name.drive);
  if (directory == ".") return std::filesystem::path(name.rest);
  return directory / name.rest;
}

// True when something of that host name exists, or when the host cannot even
// look it up for a reason that opening it will report better.
bool exists_or_unclear(const std::filesystem::path& path, SystemCalls& calls) {
  struct stat status {};
  if (calls.stat(path.c_str(), &status) == 0) return true;
  return errno != ENOENT;
}

// The one file (not directory) of the path's directory whose name matches its
// last component when case is ignored; nothing when there is none or more than
// one. A directory that cannot be listed has no match.
std::optional<std::filesystem::path> unique_case_match(const std::filesystem::path& path,
                                                       SystemCalls& calls) {
  const std::string wanted = path.filename().string();
  const std::filesystem::path parent = path.parent_path();
  std::vector<std::string> names;
  if (calls.list_directory(parent.empty() ? "." : parent.c_str(), names) != 0) return std::nullopt;
  std::optional<std::filesystem::path> found;
  for (const std::string& candidate : names) {
    if (!same_ignoring_case(candidate, wanted)) continue;
    const std::filesystem::path candidate_path = parent / candidate;
    struct stat status {};
    if (calls.stat(candidate_path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) continue;
    if (found) return std::nullopt;
    found = candidate_path;
  }
  return found;
}

// The existing file a stored name leads to, if any.
std::optional<std::filesystem::path> find_file(const std::filesystem::path& path,
                                               SystemCalls& calls) {
  if (exists_or_unclear(path, calls)) return path;
  return unique_case_match(path, calls);
}

}  // namespace

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  }
  return true;
}

void DriveMap::map(char letter, std::filesystem::path directory) {
  if (!is_ascii_letter(letter)) {
    throw Failure(FailureKind::bad_file_number,
                  "mapping drive \"" + std::string(1, letter) + "\": not a letter A-Z");
  }
  directories_[static_cast<std::size_t>(ascii_upper(letter) - 'A')] = std::move(directory);
}

void DriveMap::set_job_directory(std::filesystem::path directory) {
  job_directory_ = std::move(directory);
}

bool DriveMap::is_mapped(char letter) const {
  return is_ascii_letter(letter) &&
         directories_[static_cast<std::size_t>(ascii_upper(letter) - 'A')].has_value();
}

std::filesystem::path DriveMap::directory_for(std::optional<char> letter) const {
  if (!letter || !is_ascii_letter(*letter)) return job_directory_;
  const char drive = ascii_upper(*letter);
  const std::optional<std::filesystem::path>& directory =
      directories_[static_cast<std::size_t>(drive - 'A')];
  if (!directory) return job_directory_;
  struct stat status {};
  int error = 0;
  if (calls_->stat(directory->c_str(), &status) != 0) {
    error = errno;
  } else if (!S_ISDIR(status.st_mode)) {
    error = ENOTDIR;
  }
  if (error != 0) {
    throw Failure(FailureKind::disk_not_ready,
                  "using drive " + std::string(1, drive) + ": directory " + directory->string(),
                  error);
  }
  return *directory;
}

HostPath find_existing_file(std::string_view stored_name, const DriveMap& drives) {
  const std::filesystem::path path = as_given(parse_stored_name(stored_name), drives);
  if (std::optional<std::filesystem::path> found = find_file(path, drives.system_calls())) {
    return HostPath(std::move(*found), drives.system_calls());
  }
  std::string context = "finding " + path.string();
  if (path.string() != stored_name) context += " for " + std::string(stored_name);
  throw Failure(FailureKind::file_not_found, std::move(context), ENOENT);
}

LookupPlace lookup_place(std::string_view stored_name, const DriveMap& drives) {
  const StoredName name = parse_stored_name(stored_name);
  const std::filesystem::path parent = as_given(name, drives).parent_path();
  return {parent.empty() ? std::filesystem::path(".") : parent, name.drive,
          name.drive && drives.is_mapped(*name.drive)};
}

HostPath path_for_new_file(std::string_view stored_name, const DriveMap& drives) {
  const std::filesystem::path path = as_given(parse_stored_name(stored_name), drives);
  return HostPath(find_file(path, drives.system_calls()).value_or(path), drives.system_calls());
}

}  // namespace vuvudava
