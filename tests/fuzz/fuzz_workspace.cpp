/*
 * Gives a fuzzing process a scratch directory with a unique name. The constructor creates it,
 * clear empties it and the destructor deletes the tree. A path that cannot be opened comes back
 * from write_bytes as false, while a host that cannot make or list the directory, or take the
 * bytes, ends the process through invariant_failed.
 */
#include "fuzz_workspace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

namespace vuvudava::fuzzing {

Workspace::Workspace() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/vuvudava-fuzz-XXXXXX";
  // mkdtemp writes the unique name over the X's in pattern, so path_ may be set only after it
  // succeeds.
  if (::mkdtemp(pattern.data()) == nullptr) invariant_failed("cannot make the work directory");
  path_ = pattern;
}

Workspace::~Workspace() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void Workspace::clear() const {
  std::error_code error;
  for (std::filesystem::directory_iterator entry(path_, error), end; !error && entry != end;
       entry.increment(error)) {
    std::error_code ignored;
    std::filesystem::remove_all(entry->path(), ignored);
  }
  if (error) invariant_failed("cannot list the work directory");
}

bool write_bytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n <= 0) {
      ::close(fd);
      invariant_failed("cannot write a work file");
    }
    // write may accept fewer bytes than asked, so the next round starts after those already taken.
    written += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return true;
}

void invariant_failed(std::string_view what) {
  std::fprintf(stderr, "INVARIANT FAILED: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

}  // namespace vuvudava::fuzzing
