// The absolute form of a host path, and its spelling for the plan and the
// summary line.

#include "os/absolute_path.h"

namespace vuvudava {

std::filesystem::path absolute_path(const std::filesystem::path& path, std::error_code& error) {
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute;
}

std::filesystem::path shown_path(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::path absolute = absolute_path(path, error);
  return error ? path : absolute.lexically_normal();
}

}  // namespace vuvudava
