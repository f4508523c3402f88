/*
 * Builds the names of the files kept beside a target and removes staged files whose process is
 * gone. Every name comes from one helper that shortens the target's name, not the suffix, to fit.
 * Parsing a staged name runs the other way: it takes the process number from the end, then
 * rebuilds the name and compares. The cleanup relies on that parse to choose what to unlink, so a
 * change to the staged format must be made in both the building and the parsing.
 */
#include "fileio/staging_names.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <string>
#include <vector>

namespace vuvudava {
namespace {

// The longest file name the host's directories take.
constexpr std::size_t longest_file_name = 255;

constexpr std::string_view staged_marker = ".new-";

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

}  // namespace

std::filesystem::path lock_file_path(const std::filesystem::path& target) {
  return with_suffix(target, ".lock");
}

std::filesystem::path swap_record_path(const std::filesystem::path& target) {
  return with_suffix(target, ".swap");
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
  // For "IDX.TXT.new-412-0", before is "IDX.TXT.new-412" and digits is 12, where "412" starts. If
  // before is all digits or empty, npos + 1 wraps to 0 and the size test below rejects the name.
  const std::size_t digits = before.find_last_not_of("0123456789") + 1;
  const std::string_view process_text = before.substr(digits);
  if (process_text.empty() || digits < staged_marker.size() ||
      before.substr(digits - staged_marker.size(), staged_marker.size()) != staged_marker) {
    return std::nullopt;
  }
  pid_t process = 0;
  const auto [end, error] =
      std::from_chars(process_text.data(), process_text.data() + process_text.size(), process);
  // A number too large for pid_t gives an error here, and 0 is refused because kill() takes it as
  // the caller's process group.
  if (error != std::errc() || process <= 0) return std::nullopt;
  const std::size_t stem = digits - staged_marker.size();
  // Rebuilding from the suffix applies the same cut as when the name was made, so shortened names
  // match too, while staged files of a differently named target do not.
  if (with_suffix(target, name.substr(stem)).filename().string() != name) return std::nullopt;
  return process;
}

void remove_leftovers(const std::filesystem::path& target, SystemCalls& calls) noexcept {
  try {
    const std::filesystem::path directory = target.parent_path();
    std::vector<std::string> names;
    // A target without a directory part has an empty parent, so the current directory is listed.
    if (calls.list_directory(directory.empty() ? "." : directory.c_str(), names) != 0) return;
    for (const std::string& name : names) {
      const std::optional<pid_t> process = staged_file_process(target, name);
      if (!process) continue;
      // This process has staged nothing yet; a name with its number is older.
      const bool gone = *process == ::getpid() || (calls.kill(*process, 0) != 0 && errno == ESRCH);
      // Signal 0 only tests for existence. A process that exists but may not be signalled gives
      // EPERM, not ESRCH, and keeps its file.
      if (gone) calls.unlink((directory / name).c_str());
    }
  } catch (...) {
    // A leftover that stays is no failure of the job.
  }
}

}  // namespace vuvudava
