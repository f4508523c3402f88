#include "fileio/link_target.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <optional>
#include <string>

#include "fileio/failure.h"
#include "fileio/host_file.h"
#include "fileio/host_names.h"
#include "fileio/os_error.h"

namespace vuvudava {
namespace {

// As many links in a row as the host follows itself.
constexpr int most_links = 40;

// The path a symbolic link holds, taken from the link's directory when relative.
std::filesystem::path link_destination(const std::filesystem::path& link, std::string_view role,
                                       SystemCalls& calls) {
  std::array<char, PATH_MAX> buffer{};
  const ssize_t length = calls.readlink(link.c_str(), buffer.data(), buffer.size());
  if (length < 0) throw os_failure(FileAction::creating, role, link, errno);
  if (static_cast<std::size_t>(length) >= buffer.size()) {
    throw os_failure(FileAction::creating, role, link, ENAMETOOLONG);
  }
  const std::filesystem::path destination(
      std::string(buffer.data(), static_cast<std::size_t>(length)));
  return destination.is_absolute() ? destination : link.parent_path() / destination;
}

// The directory a path's file is in, and the file's name there.
struct Place {
  std::optional<FileIdentity> directory;
  std::filesystem::path name;
};

Place place_of(const std::filesystem::path& path, SystemCalls& calls) {
  const std::filesystem::path parent = path.parent_path();
  return {identity_of(parent.empty() ? "." : parent, calls), path.filename()};
}

}  // namespace

std::filesystem::path final_target(const std::filesystem::path& host_path, std::string_view role,
                                   SystemCalls& calls) {
  std::filesystem::path path = host_path;
  for (int links = 0; links <= most_links; ++links) {
    struct stat status {};
    // What cannot be looked up is left for opening it to report.
    if (calls.lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
    path = link_destination(path, role, calls);
  }
  throw os_failure(FileAction::creating, role, host_path, ELOOP);
}

bool same_file_or_place(const std::filesystem::path& a, const std::optional<FileIdentity>& entry_a,
                        const std::filesystem::path& b, SystemCalls& calls) {
  const std::optional<FileIdentity> entry_b = entry_identity_of(b, calls);
  if (entry_a || entry_b) return entry_a == entry_b;
  const Place place_a = place_of(a, calls);
  const Place place_b = place_of(b, calls);
  return place_a.directory && place_a.directory == place_b.directory &&
         same_ignoring_case(place_a.name.string(), place_b.name.string());
}

}  // namespace vuvudava
