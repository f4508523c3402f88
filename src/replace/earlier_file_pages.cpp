// Which earlier output files have their cached pages dropped ahead of their
// removal: a large one that nothing else names and the job does not read.

#include "replace/earlier_file_pages.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <utility>

namespace vuvudava {

void drop_earlier_file_pages(const StagedOutput& output, std::span<const FileInUse> files_read,
                             BackgroundRelease& release) {
  // Judged first by what the output found, so that a small, shared or read
  // file costs no call at all; then again as opened, the same file still.
  const std::optional<struct stat>& found = output.earlier_file();
  if (!found || found->st_nlink != 1 ||
      static_cast<std::uint64_t>(found->st_size) < pages_dropped_from_bytes) {
    return;
  }
  const FileIdentity identity{found->st_dev, found->st_ino};
  if (std::any_of(files_read.begin(), files_read.end(),
                  [&](const FileInUse& file) { return file.identity == identity; })) {
    return;
  }
  std::optional<HostFile> earlier = output.open_earlier_file();
  if (!earlier || earlier->link_count() != 1 ||
      earlier->size_at_open() < pages_dropped_from_bytes) {
    return;
  }
  release.drop_cached_pages(std::move(*earlier));
}

}  // namespace vuvudava
