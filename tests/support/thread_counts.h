#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace vuvudava::testing {

// The thread counts whose jobs must give the same files, screen, diagnostics
// and exit status: one thread (everything on the job's own thread), two,
// three, and the default (the processors the program may run on).
struct ThreadCount {
  const char* name;
  // The program's extra arguments, and the same as a job option.
  std::vector<std::string> arguments;
  std::optional<unsigned> threads;
};

const std::vector<ThreadCount>& thread_counts();

inline void PrintTo(const ThreadCount& count, std::ostream* out) {
  *out << count.name;
}

// A name that lives as long as the program.
const char* lasting_name(std::string name);

// Each row of rows once for every thread count: its name followed by the
// count's, its arguments followed by the count's. Row needs a name (const
// char*) and arguments (std::vector<std::string>).
template <typename Row>
std::vector<Row> at_every_thread_count(const std::vector<Row>& rows) {
  std::vector<Row> combined;
  for (const Row& row : rows) {
    for (const ThreadCount& count : thread_counts()) {
      Row copy = row;
      copy.name = lasting_name(std::string(row.name) + count.name);
      copy.arguments.insert(copy.arguments.end(), count.arguments.begin(), count.arguments.end());
      combined.push_back(std::move(copy));
    }
  }
  return combined;
}

}  // namespace vuvudava::testing
