/*
 * Holds the table that at_every_thread_count crosses with test rows, and the storage behind the
 * joined names.
 */
#include "support/thread_counts.h"

#include <deque>

namespace vuvudava::testing {

const std::vector<ThreadCount>& thread_counts() {
  static const std::vector<ThreadCount> counts = {
      {"OneThread", {"--threads=1"}, 1u},
      {"TwoThreads", {"--threads=2"}, 2u},
      {"ThreeThreads", {"--threads=3"}, 3u},
      {"DefaultThreads", {}, std::nullopt},
  };
  return counts;
}

const char* lasting_name(std::string name) {
  // A deque because growth at the end never moves existing strings; in a vector, pointers returned
  // earlier could dangle.
  static std::deque<std::string> names;
  return names.emplace_back(std::move(name)).c_str();
}

}  // namespace vuvudava::testing
