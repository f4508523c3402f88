// Symbolic links followed one by one, at most 40 in a row, each checked
// against its directory and owner; and names compared as files or places.

#include "os/link_target.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <optional>
#include <string>

#include "base/failure.h"
#include "os/host_file.h"
#include "os/host_names.h"
#include "os/os_error.h"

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

// Refuses the link at link (its own status given), met on the way from
// host_path, where the kernel would not follow it for this process: a link in
// a directory that is sticky and writable by all is followed only when it
// belongs to the job's user or to the directory's owner. Elsewhere anyone who
// could plant the link could as well replace the file itself.
void refuse_link_of_another_user(const std::filesystem::path& host_path,
                                 const std::filesystem::path& link, const struct stat& link_status,
                                 std::string_view role, SystemCalls& calls) {
  const std::filesystem::path parent = link.parent_path();
  const std::filesystem::path directory = parent.empty() ? "." : parent;
  struct stat directory_status {};
  if (calls.stat(directory.c_str(), &directory_status) != 0) {
    throw os_failure(FileAction::creating, role, host_path, errno);
  }
  constexpr mode_t shared = S_ISVTX | S_IWOTH;
  if ((directory_status.st_mode & shared) != shared) return;
  if (link_status.st_uid == ::geteuid() || link_status.st_uid == directory_status.st_uid) return;
  const std::string which = link == host_path ? "it" : "the link " + link.string() + " on its way";
  throw Failure(FailureKind::bad_file_number,
                file_context(FileAction::creating, role, host_path) + ": " + which +
                    " is a symbolic link of another user in a shared directory, which is not "
                    "followed");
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
    refuse_link_of_another_user(host_path, path, status, role, calls);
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
