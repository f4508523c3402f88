// HostPath, a host path that carries the system calls it was found through,
// so that the file opened there is reached through the same calls.

#pragma once

#include <filesystem>
#include <utility>

#include "os/system_calls.h"

namespace vuvudava {

// A host path together with the system calls through which it was found, so
// that the file opened there is reached through the same calls. It is a path in
// every other respect.
class HostPath : public std::filesystem::path {
 public:
  HostPath(std::filesystem::path path, SystemCalls& calls)
      : std::filesystem::path(std::move(path)), calls_(&calls) {}

  SystemCalls& system_calls() const { return *calls_; }

 private:
  SystemCalls* calls_;
};

}  // namespace vuvudava
