// Writing text to a descriptor to its end, and a line to standard error,
// control bytes made printable, and counts with their singular or plural word.

#include "base/plain_output.h"

#include <unistd.h>

namespace vuvudava {

void write_text(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

void write_error_line(int error_fd, std::string_view line) {
  write_text(error_fd, printable(std::string(line)) + '\n');
}

std::string printable(std::string text) {
  for (char& c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  return text;
}

std::string plural(std::uint64_t count, std::string_view one, std::string_view more) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : more);
}

}  // namespace vuvudava
