// SequentialInput: the control file read item by item, a line or a number at
// a time, up to the 0x1A that ends its data; and the value of a number item.

#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "files/file_buffer.h"
#include "os/host_file.h"

namespace vuvudava {

// A text file read item by item (the control file). The byte 0x1A or the end of
// the file ends the data for good; bytes 0x00 are dropped.
class SequentialInput {
 public:
  explicit SequentialInput(HostFile file);

  // Everything up to the next CR (at most 255 characters); the CR and a LF right
  // after it are consumed. Throws Failure input_past_end when no data is left.
  std::string read_line_item();
  // A number item ending at a comma, blank or CR, rounded half away from zero.
  // Throws Failure input_past_end or overflow.
  std::int16_t read_integer_item();
  // The text of a number item as read_integer_item takes it, before it is
  // converted (integer_item_value). Throws Failure input_past_end.
  std::string read_integer_item_text();

  // The line the next item begins on, from 1: one more than the CRs taken so far.
  std::uint32_t line_number() const { return line_number_; }

  void close();
  // Which host file is read.
  FileIdentity identity() const { return file_.identity(); }

 private:
  // Large reads, handed out byte by byte.
  int peek_byte();
  void take_byte();
  // An item would begin after the end of the data.
  [[noreturn]] void throw_input_past_end() const;
  HostFile file_;
  FileBytes block_;
  std::size_t block_position_ = 0;
  std::size_t block_filled_ = 0;
  bool data_ended_ = false;
  std::uint32_t line_number_ = 1;
};

// The value of an integer item's text: number text rounded half away from
// zero. Throws Failure overflow outside -32768..32767.
std::int16_t integer_item_value(std::string_view text);

}  // namespace vuvudava
