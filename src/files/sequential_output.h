// SequentialOutput: a file written from start to end through one buffer,
// closed with the 0x1A end mark and filler to a whole 128-byte block, or with
// nothing added.

#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "files/file_buffer.h"
#include "os/host_file.h"

namespace vuvudava {

// How a sequential output file ends.
enum class OutputEnding : std::uint8_t {
  // The end mark 0x1A, then filler to the end of the last 128-byte block.
  end_mark,
  // Nothing: the file is the bytes written (the sorted records).
  none,
};

// A file written byte after byte (the index file, the work file while
// runs are written). Closing appends the end mark 0x1A and fills the last
// 128-byte block, so the file length is always a multiple of 128; a file of
// OutputEnding::none gets nothing added.
class SequentialOutput {
 public:
  static constexpr std::size_t block_size = 128;
  static constexpr std::uint8_t end_mark = 0x1A;
  static constexpr std::uint8_t filler = 0x1A;

  explicit SequentialOutput(HostFile file, std::size_t buffer_bytes = std::size_t{1} << 20,
                            OutputEnding ending = OutputEnding::end_mark);
  SequentialOutput(SequentialOutput&&) noexcept = default;
  SequentialOutput& operator=(SequentialOutput&&) noexcept = default;

  void write(std::span<const std::uint8_t> bytes);
  // Room in the buffer for one or more whole records of record_size bytes
  // (at most the buffer's size), to be written in place and taken by
  // commit(): the host gets the same bytes in the same calls as from write()
  // of each record, so what is buffered goes to it first when not one more
  // record fits.
  std::span<std::uint8_t> record_room(std::size_t record_size);
  // Takes the first bytes of the room record_room() gave as written.
  void commit(std::size_t bytes);
  // Writes bytes, whole records of record_size bytes, through the rooms: the
  // host gets what write() of each record would give it.
  void write_records(std::span<const std::uint8_t> bytes, std::size_t record_size);
  void write_text(std::string_view text);
  // CR LF.
  void write_line_end();
  // Hands what is buffered to the host, so that the file can be read back
  // while it is still being written.
  void flush();
  // End mark, filler (as the ending says) and the last block to the host; the
  // file stays open, to
  // be flushed to the disk or named. Later calls do nothing. Throws Failure
  // when the host refuses.
  void finish();
  // finish(), then close. Throws Failure when the host refuses.
  void close();
  // Closes the file without writing what is still buffered, ignoring what the
  // host says: for a file that is given up.
  void abandon() noexcept;
  // From now on, every buffer handed to the host is also started on its way
  // to the disk (HostFile::start_writeback): for a file that is flushed to the
  // disk at its end, so that the writing overlaps the job.
  void start_writeback_as_written() { writeback_ = true; }

  bool is_open() const { return file_.is_open(); }
  // Data bytes written so far, the end mark and filler not counted.
  std::uint64_t bytes_written() const { return bytes_written_; }
  // Bytes handed to the host so far: the file's length, for a new file.
  std::uint64_t bytes_in_file() const { return bytes_in_file_; }
  const HostFile& host_file() const { return file_; }
  HostFile& host_file() { return file_; }
  // Opens the file written here, once closed (or flushed, to read it while it
  // is still written), for reading: the same file, holding every byte handed
  // to the host (HostFile::reopen_for_reading).
  HostFile reopen_for_reading() const { return file_.reopen_for_reading(bytes_in_file_); }

 private:
  // Writes bytes to the file as they are, after everything before them.
  void hand_to_host(std::span<const std::uint8_t> bytes);

  HostFile file_;
  OutputEnding ending_ = OutputEnding::end_mark;
  bool finished_ = false;
  bool writeback_ = false;
  FileBytes buffer_;
  std::size_t buffered_ = 0;
  std::uint64_t bytes_written_ = 0;
  // Bytes the host has taken, the end mark and filler included.
  std::uint64_t bytes_in_file_ = 0;
};

}  // namespace vuvudava
