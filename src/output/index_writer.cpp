// The making of an index line two digits at a time, and its writing: one by
// one, in the file's own buffer, or in batches made by the pool while a
// thread of its own writes the batch before.

#include "output/index_writer.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <exception>
#include <thread>

#include "files/file_buffer.h"

namespace vuvudava {

namespace {

// "00" .. "99": two digits of a line at a time.
constexpr std::array<char, 200> digit_pairs = [] {
  std::array<char, 200> pairs{};
  for (std::size_t i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// Lines fewer than this are made by one thread.
constexpr std::size_t least_shared_lines = 16384;
// The lines made at a time when a thread writes them out meanwhile.
constexpr std::size_t batch_bytes = std::size_t{4} << 20;

}  // namespace

IndexWriter::IndexWriter(SequentialOutput& file, RecordNumberSuffix suffix, std::size_t digits)
    : file_(file), suffix_(suffix), digits_(digits) {
  assert(digits_ >= 6 && digits_ <= max_digits);
}

void IndexWriter::make_line(std::span<const std::uint8_t> entry, std::uint8_t* out) const {
  std::uint32_t number = suffix_.record_number_of(entry);
  // The ten digit places are filled from the right, two at a time, over
  // zeros; the line is the last digits_ of them, then CR LF.
  std::array<std::uint8_t, max_digits + 2> text{'0', '0', '0', '0', '0',  '0',
                                                '0', '0', '0', '0', 0x0D, 0x0A};
  for (std::size_t place = max_digits; number != 0; place -= 2) {
    const std::uint32_t pair = number % 100;
    number /= 100;
    text[place - 2] = static_cast<std::uint8_t>(digit_pairs[2 * pair]);
    text[place - 1] = static_cast<std::uint8_t>(digit_pairs[2 * pair + 1]);
  }
  std::memcpy(out, text.data() + (max_digits - digits_), digits_ + 2);
}

void IndexWriter::write_index_line(std::span<const std::uint8_t> entry) {
  // The digits and CR LF go out in one write.
  std::array<std::uint8_t, max_digits + 2> line;
  make_line(entry, line.data());
  file_.write(std::span<const std::uint8_t>(line.data(), digits_ + 2));
  ++lines_written_;
}

void IndexWriter::write_entries(EntryAddresses entries, std::size_t entry_length) {
  const std::size_t line = line_length();
  while (!entries.empty()) {
    // The line that does not fit any more is where the buffer goes out, as
    // with a write of each line.
    const std::span<std::uint8_t> room = file_.record_room(line);
    const std::size_t lines = std::min(room.size() / line, entries.size());
    make_lines(entries.first(lines), entry_length, room.data());
    file_.commit(lines * line);
    lines_written_ += lines;
    entries = entries.subspan(lines);
  }
}

void IndexWriter::make_lines(EntryAddresses entries, std::size_t entry_length,
                             std::uint8_t* out) const {
  for (const std::uint8_t* const entry : entries) {
    make_line({entry, entry_length}, out);
    out += line_length();
  }
}

void IndexWriter::write_contiguous_entries(std::span<const std::uint8_t> entries,
                                           std::size_t entry_length, WorkerPool& pool) {
  const std::size_t count = entries.size() / entry_length;
  const std::size_t batch = batch_bytes / line_length();
  if (pool.threads() == 1 || count <= batch) {
    write_lines_in_place(entries, entry_length, pool);
    return;
  }
  // Two batches of lines: the pool makes the next while a thread of its own
  // hands the last to the file, which alone touches the file meanwhile, and
  // marks what the file throws.
  std::array<FileBytes, 2> batches;
  for (FileBytes& bytes : batches)
    bytes = allocate_file_buffer(batch * line_length(), file_.host_file());
  auto make_batch = [&](std::size_t which, std::size_t first) {
    make_lines_on(pool, entries, entry_length, first, std::min(batch, count - first),
                  batches[which].data());
  };
  make_batch(0, 0);
  for (std::size_t first = 0, which = 0; first < count; first += batch, which = 1 - which) {
    const std::size_t lines = std::min(batch, count - first);
    std::exception_ptr failure;
    std::jthread writer = start_worker_thread([&] {
      try {
        write_made_lines_from(std::span(batches[which].data(), lines * line_length()), first);
      } catch (...) {
        failure = std::current_exception();
      }
    });
    if (first + batch < count) make_batch(1 - which, first + batch);
    writer.join();
    if (failure) std::rethrow_exception(failure);
  }
}

void IndexWriter::make_lines_on(WorkerPool& pool, std::span<const std::uint8_t> entries,
                                std::size_t entry_length, std::size_t first, std::size_t lines,
                                std::uint8_t* out) const {
  pool.run_ranges(lines, least_shared_lines, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      make_line(entries.subspan((first + i) * entry_length, entry_length), out + i * line_length());
    }
  });
}

void IndexWriter::write_lines_in_place(std::span<const std::uint8_t> entries,
                                       std::size_t entry_length, WorkerPool& pool) {
  const std::size_t line = line_length();
  const std::size_t count = entries.size() / entry_length;
  std::size_t done = 0;
  try {
    while (done < count) {
      // The line that does not fit any more is where the buffer goes out.
      const std::span<std::uint8_t> room = file_.record_room(line);
      const std::size_t lines = std::min(room.size() / line, count - done);
      make_lines_on(pool, entries, entry_length, done, lines, room.data());
      file_.commit(lines * line);
      done += lines;
      lines_written_ += lines;
    }
  } catch (...) {
    rethrow_at_item(static_cast<std::uint32_t>(done + 1));
  }
}

void IndexWriter::write_made_lines_from(std::span<const std::uint8_t> lines, std::size_t done) {
  const std::size_t line = line_length();
  try {
    while (!lines.empty()) {
      const std::span<std::uint8_t> room = file_.record_room(line);
      const std::size_t bytes = std::min(room.size(), lines.size());
      std::memcpy(room.data(), lines.data(), bytes);
      file_.commit(bytes);
      done += bytes / line;
      lines_written_ += bytes / line;
      lines = lines.subspan(bytes);
    }
  } catch (...) {
    rethrow_at_item(static_cast<std::uint32_t>(done + 1));
  }
}

void IndexWriter::write_made_lines(std::span<const std::uint8_t> lines) {
  file_.write_records(lines, line_length());
  lines_written_ += lines.size() / line_length();
}

}  // namespace vuvudava
