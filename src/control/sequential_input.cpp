// Large reads handed out byte by byte with 0x00 dropped, line items cut at
// CR (and a LF after it), and number items cut at a comma, blank or CR.

#include "control/sequential_input.h"

#include <utility>

#include "base/failure.h"
#include "files/file_buffer.h"
#include "numbers/number_text.h"
#include "os/os_error.h"

namespace vuvudava {
namespace {

// Reads a file in blocks of 64 KiB and gives out one text or number item per call. The item
// readers look at the data through peek_byte, which refills the block when it is used up, and step
// on with take_byte, which may only follow a peek that returned a byte. They share the block
// position and the line count, so the calls must follow the order of the items in the file.
constexpr std::size_t read_block_bytes = std::size_t{64} << 10;
constexpr std::size_t max_item_length = 255;
constexpr int no_byte = -1;
constexpr int end_of_data = 0x1A;
constexpr int dropped = 0x00;
constexpr int cr = 0x0D;
constexpr int lf = 0x0A;
constexpr int blank = ' ';
constexpr int comma = ',';

}  // namespace

SequentialInput::SequentialInput(HostFile file)
    : file_(std::move(file)), block_(allocate_file_buffer(read_block_bytes, file_)) {}

// The next data byte without taking it, or no_byte once the data have ended.
int SequentialInput::peek_byte() {
  while (!data_ended_) {
    if (block_position_ == block_filled_) {
      block_filled_ = file_.read_next(block_);
      block_position_ = 0;
      if (block_filled_ == 0) {
        data_ended_ = true;
        break;
      }
    }
    const int byte = block_[block_position_];
    if (byte == end_of_data) {
      // The flag stays set, so whatever follows the 0x1A is not read by later calls either.
      data_ended_ = true;
      break;
    }
    if (byte != dropped) return byte;
    ++block_position_;
  }
  return no_byte;
}

// Takes the byte peek_byte has just shown.
void SequentialInput::take_byte() {
  ++block_position_;
}

void SequentialInput::throw_input_past_end() const {
  throw Failure(FailureKind::input_past_end,
                file_context(FileAction::reading, file_.role(), file_.host_path()));
}

std::string SequentialInput::read_line_item() {
  // Only the lack of any byte is an error. A line holding just a CR is a valid, empty item.
  if (peek_byte() == no_byte) throw_input_past_end();
  std::string text;
  // An item that reaches 255 characters ends without looking for its CR; the next item begins with
  // what follows.
  while (text.size() < max_item_length) {
    const int byte = peek_byte();
    if (byte == no_byte) break;
    take_byte();
    if (byte == cr) {
      ++line_number_;
      if (peek_byte() == lf) take_byte();
      break;
    }
    text.push_back(static_cast<char>(byte));
  }
  return text;
}

std::int16_t SequentialInput::read_integer_item() {
  return integer_item_value(read_integer_item_text());
}

std::string SequentialInput::read_integer_item_text() {
  while (peek_byte() == blank) take_byte();
  if (peek_byte() == no_byte) throw_input_past_end();
  std::string text;
  while (text.size() < max_item_length) {
    const int byte = peek_byte();
    if (byte == no_byte) break;
    take_byte();
    if (byte == comma) break;
    if (byte == cr) {
      ++line_number_;
      if (peek_byte() == lf) take_byte();
      break;
    }
    if (byte == blank) {
      while (peek_byte() == blank) take_byte();
      // Blanks and one comma or CR after them end the item together: "80 ,12" gives 80 and 12 with
      // no empty item between. Any other byte is left for the next item.
      const int next = peek_byte();
      if (next == comma) {
        take_byte();
      } else if (next == cr) {
        take_byte();
        ++line_number_;
        if (peek_byte() == lf) take_byte();
      }
      break;
    }
    text.push_back(static_cast<char>(byte));
  }
  return text;
}

std::int16_t integer_item_value(std::string_view text) {
  return round_to_int16(convert_number_text(text));
}

void SequentialInput::close() {
  file_.close();
}

}  // namespace vuvudava
