#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace vuvudava::fuzzing {

// A directory of this fuzzing process under $TMPDIR (or /tmp), emptied between
// inputs and removed when the process ends normally.
class Workspace {
 public:
  Workspace();
  ~Workspace();
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Removes everything in the directory.
  void clear() const;

 private:
  std::filesystem::path path_;
};

// Writes bytes to a new file at path; false when the host refuses the name.
bool write_bytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// Reports a broken invariant on standard error and aborts, so that the fuzzer
// keeps the input as a crash.
[[noreturn]] void invariant_failed(std::string_view what);

}  // namespace vuvudava::fuzzing
