#include "fileio/host_names.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "fileio/failure.h"

namespace vuvudava {
namespace {

bool is_ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char ascii_upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  }
  return true;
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

// The host path of the name as written, under its drive's directory.
std::filesystem::path as_given(const StoredName& name, const DriveMap& drives) {
  const std::filesystem::path directory = drives.directory_for(name.drive);
  if (!name.drive || directory == ".") return std::filesystem::path(name.rest);
  return directory / name.rest;
}

// True when something of that host name exists, or when the host cannot even
// look it up for a reason that opening it will report better.
bool exists_or_unclear(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0) return true;
  return errno != ENOENT;
}

// The one file (not directory) of the path's directory whose name matches its
// last component when case is ignored; nothing when there is none or more than
// one. A directory that cannot be listed has no match.
std::optional<std::filesystem::path> unique_case_match(const std::filesystem::path& path) {
  const std::string wanted = path.filename().string();
  const std::filesystem::path parent = path.parent_path();
  std::error_code error;
  std::filesystem::directory_iterator entries(parent.empty() ? "." : parent, error);
  std::optional<std::filesystem::path> found;
  for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    const std::string candidate = entries->path().filename().string();
    if (!same_ignoring_case(candidate, wanted)) continue;
    std::error_code ignored;
    if (entries->is_directory(ignored)) continue;
    if (found) return std::nullopt;
    found = parent / candidate;
  }
  if (error) return std::nullopt;
  return found;
}

// The existing file a stored name leads to, if any.
std::optional<std::filesystem::path> find_file(const std::filesystem::path& path) {
  if (exists_or_unclear(path)) return path;
  return unique_case_match(path);
}

}  // namespace

void DriveMap::map(char letter, std::filesystem::path directory) {
  if (!is_ascii_letter(letter)) {
    throw Failure(FailureKind::bad_file_number,
                  "mapping drive \"" + std::string(1, letter) + "\": not a letter A-Z");
  }
  directories_[static_cast<std::size_t>(ascii_upper(letter) - 'A')] = std::move(directory);
}

std::filesystem::path DriveMap::directory_for(std::optional<char> letter) const {
  if (!letter || !is_ascii_letter(*letter)) return ".";
  const char drive = ascii_upper(*letter);
  const std::optional<std::filesystem::path>& directory =
      directories_[static_cast<std::size_t>(drive - 'A')];
  if (!directory) return ".";
  struct stat status {};
  int error = 0;
  if (::stat(directory->c_str(), &status) != 0) {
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

std::filesystem::path find_existing_file(std::string_view stored_name, const DriveMap& drives) {
  const std::filesystem::path path = as_given(parse_stored_name(stored_name), drives);
  if (std::optional<std::filesystem::path> found = find_file(path)) return *found;
  std::string context = "finding " + path.string();
  if (path.string() != stored_name) context += " for " + std::string(stored_name);
  throw Failure(FailureKind::file_not_found, std::move(context), ENOENT);
}

std::filesystem::path path_for_new_file(std::string_view stored_name, const DriveMap& drives) {
  const std::filesystem::path path = as_given(parse_stored_name(stored_name), drives);
  return find_file(path).value_or(path);
}

}  // namespace vuvudava
