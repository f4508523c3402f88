// The names beside a file, cut short to fit a directory entry; the staged
// name read back for its process number, and the leftovers removed when that
// process is gone.

#include "replace/staging_names.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <string>
#include <vector>

#include "base/failure.h"
#include "os/host_names.h"
#include "os/os_error.h"

namespace vuvudava {
namespace {

// The longest file name the host's directories take.
constexpr std::size_t longest_file_name = 255;

constexpr std::string_view staged_marker = ".new-";
constexpr std::string_view lock_suffix = ".lock";
constexpr std::string_view swap_record_suffix = ".swap";

// The endings of the names kept for the files that stand beside a job's
// output, and what each is kept for.
struct ReservedEnding {
  std::string_view suffix;
  std::string_view kept_for;
};
constexpr std::array<ReservedEnding, 2> reserved_endings = {{
    {lock_suffix, "lock files"},
    {swap_record_suffix, "the records of swaps"},
}};

// target's name with suffix, the name cut short where the whole would not fit.
std::filesystem::path with_suffix(const std::filesystem::path& target, std::string_view suffix) {
  const std::string name = target.filename().string();
  const std::size_t kept = std::min(name.size(), longest_file_name - suffix.size());
  return target.parent_path() / (name.substr(0, kept) + std::string(suffix));
}

bool all_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool ends_with_ignoring_case(std::string_view name, std::string_view suffix) {
  return name.size() >= suffix.size() &&
         same_ignoring_case(name.substr(name.size() - suffix.size()), suffix);
}

}  // namespace

std::filesystem::path lock_file_path(const std::filesystem::path& target) {
  return with_suffix(target, lock_suffix);
}

void refuse_reserved_name(const std::filesystem::path& target, std::string_view role,
                          const std::filesystem::path& host_path) {
  const std::string name = target.filename().string();
  for (const ReservedEnding& ending : reserved_endings) {
    if (!ends_with_ignoring_case(name, ending.suffix)) continue;
    std::string context = file_context(FileAction::creating, role, host_path) + ": ";
    if (target != host_path) context += "it leads to " + target.string() + ", ";
    throw Failure(FailureKind::file_already_open,
                  context + "a name ending in " + std::string(ending.suffix) +
                      ", which is kept for " + std::string(ending.kept_for));
  }
}

std::filesystem::path swap_record_path(const std::filesystem::path& target) {
  return with_suffix(target, swap_record_suffix);
}

std::filesystem::path staged_file_path(const std::filesystem::path& target, pid_t process, int n) {
  return with_suffix(
      target, std::string(staged_marker) + std::to_string(process) + "-" + std::to_string(n));
}

std::optional<pid_t> staged_file_process(const std::filesystem::path& target,
                                         std::string_view name) {
  // name: <kept part of target's name>.new-<process>-<n>
  const std::size_t dash = name.rfind('-');
  if (dash == std::string_view::npos || !all_digits(name.substr(dash + 1))) return std::nullopt;
  const std::string_view before = name.substr(0, dash);
  const std::size_t digits = before.find_last_not_of("0123456789") + 1;
  const std::string_view process_text = before.substr(digits);
  if (process_text.empty() || digits < staged_marker.size() ||
      before.substr(digits - staged_marker.size(), staged_marker.size()) != staged_marker) {
    return std::nullopt;
  }
  pid_t process = 0;
  const auto [end, error] =
      std::from_chars(process_text.data(), process_text.data() + process_text.size(), process);
  if (error != std::errc() || process <= 0) return std::nullopt;
  const std::size_t stem = digits - staged_marker.size();
  if (with_suffix(target, name.substr(stem)).filename().string() != name) return std::nullopt;
  return process;
}

void remove_leftovers(const std::filesystem::path& target, SystemCalls& calls) noexcept {
  try {
    const std::filesystem::path directory = target.parent_path();
    std::vector<std::string> names;
    if (calls.list_directory(directory.empty() ? "." : directory.c_str(), names) != 0) return;
    for (const std::string& name : names) {
      const std::optional<pid_t> process = staged_file_process(target, name);
      if (!process) continue;
      // This process has staged nothing yet; a name with its number is older.
      const bool gone = *process == ::getpid() || (calls.kill(*process, 0) != 0 && errno == ESRCH);
      if (gone) calls.unlink((directory / name).c_str());
    }
  } catch (...) {
    // A leftover that stays is no failure of the job.
  }
}

}  // namespace vuvudava
