// The reading of index lines in large blocks, a whole line in the block read
// at once and any other byte by byte, with the failures that quote the line.

#include "output/index_reader.h"

#include <string>
#include <utility>

#include "base/failure.h"

namespace vuvudava {

namespace {

constexpr std::size_t block_bytes = std::size_t{1} << 16;
constexpr std::size_t min_digits = 6;
// More digits than any record number has; the rest of a longer line is not
// quoted.
constexpr std::size_t max_digits = 19;
constexpr int end_mark = 0x1A;

bool is_digit(int byte) {
  return byte >= '0' && byte <= '9';
}

// A line's bytes as a person can read them, escaped where not printable.
std::string quoted_bytes(const std::string& bytes) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string text = "\"";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte <= 0x7E && byte != '"' && byte != '\\') {
      text += c;
    } else {
      text.append("\\x").append(1, hex[byte >> 4]).append(1, hex[byte & 0x0F]);
    }
  }
  return text + "\"";
}

}  // namespace

IndexReader::IndexReader(HostFile&& file, std::uint64_t record_count)
    : owned_(std::move(file)), file_(*owned_), record_count_(record_count) {
  block_ = allocate_file_buffer(block_bytes, file_);
}

IndexReader::IndexReader(HostFile& file, std::uint64_t record_count)
    : file_(file), record_count_(record_count) {
  block_ = allocate_file_buffer(block_bytes, file_);
}

int IndexReader::next_byte() {
  if (position_ == filled_) {
    filled_ = file_.read_at(offset_, {block_.data(), block_.size()});
    offset_ += filled_;
    position_ = 0;
    if (filled_ == 0) return -1;
  }
  return block_[position_++];
}

void IndexReader::refuse(const std::string& why) const {
  throw Failure(FailureKind::bad_index_file,
                "reading index file " + file_.host_path().string() + ": " + why);
}

std::optional<std::uint64_t> IndexReader::next() {
  if (ended_) return std::nullopt;
  // A whole line in the block, as nearly every line is, read at once; anything
  // out of the ordinary is left to the byte-by-byte reading below.
  if (filled_ - position_ >= max_digits + 2) {
    const std::uint8_t* const line = block_.data() + position_;
    std::size_t digits = 0;
    std::uint64_t number = 0;
    for (; digits < max_digits && is_digit(line[digits]); ++digits) {
      number = number * 10 + static_cast<std::uint64_t>(line[digits] - '0');
    }
    if (digits >= min_digits && line[digits] == '\r' && line[digits + 1] == '\n' && number >= 1 &&
        number <= record_count_) {
      position_ += digits + 2;
      ++lines_;
      return number;
    }
  }
  return next_byte_by_byte();
}

std::optional<std::uint64_t> IndexReader::next_byte_by_byte() {
  const std::string line_name = "line " + std::to_string(lines_ + 1);
  int byte = next_byte();
  if (byte == end_mark) {
    ended_ = true;
    return std::nullopt;
  }
  if (byte < 0) {
    refuse(lines_ == 0 ? "the file is empty, without the end mark 0x1A"
                       : "no end mark 0x1A after line " + std::to_string(lines_));
  }
  std::string digits;
  std::uint64_t number = 0;
  for (; is_digit(byte) && digits.size() < max_digits; byte = next_byte()) {
    digits += static_cast<char>(byte);
    number = number * 10 + static_cast<std::uint64_t>(byte - '0');
  }
  const bool line_ended = byte == '\r' || byte == '\n' || byte < 0;
  if (line_ended && digits.size() >= min_digits && byte != '\r') {
    refuse(line_name + " does not end in CR LF");
  }
  if (byte != '\r' || digits.size() < min_digits) {
    std::string shown = digits;
    // Some of the rest of the line, to show what stands there.
    for (; byte >= 0 && byte != '\r' && byte != '\n' && shown.size() < 24; byte = next_byte()) {
      shown += static_cast<char>(byte);
    }
    refuse(line_name + " " + quoted_bytes(shown) + " is not a record number of 6 or more digits");
  }
  if (next_byte() != '\n') refuse(line_name + " does not end in CR LF");
  if (number < 1 || number > record_count_) {
    refuse(line_name + ": record " + std::to_string(number) +
           " is not a record of the input file, which has " + std::to_string(record_count_) +
           (record_count_ == 1 ? " record" : " records"));
  }
  ++lines_;
  return number;
}

}  // namespace vuvudava
