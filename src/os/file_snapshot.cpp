// The changes between two snapshots of a file in words (times in UTC), a
// read that does not fit the size a file had, and the failure they lead to.

#include "os/file_snapshot.h"

#include <array>
#include <cstdio>
#include <vector>

namespace vuvudava {

namespace {

// A time as a person reads it, in UTC so that it does not depend on where the
// job runs: "2026-12-22 10:31:05.123456789 UTC".
std::string time_text(const struct timespec& time) {
  struct tm parts {};
  const time_t seconds = time.tv_sec;
  if (::gmtime_r(&seconds, &parts) == nullptr) {
    return std::to_string(time.tv_sec) + "." + std::to_string(time.tv_nsec) + " s";
  }
  std::array<char, 64> text{};
  std::snprintf(text.data(), text.size(), "%04d-%02d-%02d %02d:%02d:%02d.%09ld UTC",
                parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min,
                parts.tm_sec, static_cast<long>(time.tv_nsec));
  return text.data();
}

std::string identity_text(const FileIdentity& identity) {
  return "device " + std::to_string(identity.device) + ", inode " + std::to_string(identity.inode);
}

}  // namespace

FileSnapshot snapshot_of(const struct stat& status) {
  return {FileIdentity{status.st_dev, status.st_ino}, static_cast<std::uint64_t>(status.st_size),
          status.st_mtim};
}

std::string changes_between(const FileSnapshot& then, const FileSnapshot& now) {
  std::vector<std::string> changes;
  if (now.identity != then.identity) {
    changes.push_back("it is another file (" + identity_text(now.identity) + ", not " +
                      identity_text(then.identity) + ")");
  }
  if (now.size != then.size) {
    changes.push_back("its size went from " + std::to_string(then.size) + " to " +
                      std::to_string(now.size) + " bytes");
  }
  if (now.modified.tv_sec != then.modified.tv_sec ||
      now.modified.tv_nsec != then.modified.tv_nsec) {
    changes.push_back("its modification time went from " + time_text(then.modified) + " to " +
                      time_text(now.modified));
  }
  std::string text;
  for (const std::string& change : changes) {
    if (!text.empty()) text += "; ";
    text += change;
  }
  return text;
}

std::string read_against_size(std::uint64_t offset, std::size_t wanted, std::size_t got,
                              std::uint64_t size) {
  const bool short_of_size = offset + got < size;
  return "a read of " + std::to_string(wanted) + " bytes at byte " + std::to_string(offset) +
         " found " + std::to_string(got) + ": the file " +
         (short_of_size ? "ends before" : "holds more than") + " the " + std::to_string(size) +
         " bytes it held when the job began";
}

Failure input_changed(const std::filesystem::path& host_path, std::string_view how) {
  return Failure(FailureKind::disk_media_error, "the input file changed while the job read it: " +
                                                    host_path.string() + ": " + std::string(how));
}

}  // namespace vuvudava
