/*
 * Builds a job's control text and random records together with the index bytes it must give,
 * worked out here by sorting in memory rather than by running the program. The same shape, seed
 * included, gives the same job.
 */
#include "support/sample_job.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace vuvudava::testing {

SampleJob make_sample_job(const SampleShape& shape) {
  const std::size_t record_length = static_cast<std::size_t>(shape.key_length) + 8;
  SampleJob job;
  job.control = "DATA.DAT\r\n" + std::to_string(record_length) + "\r\n" + shape.index_name +
                "\r\n1\r\n" + std::to_string(shape.key_length) + "\r\nC\r\nA\r\n0\r\n" +
                std::string(1, shape.work_drive) + "\r\n1\r\n";

  std::mt19937 random(shape.seed);
  std::vector<Bytes> entries;
  for (int r = 1; r <= shape.records; ++r) {
    Bytes record(record_length, '.');
    for (int i = 0; i < shape.key_length; ++i) {
      record[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>('A' + random() % 26);
    }
    job.data.insert(job.data.end(), record.begin(), record.end());
    Bytes entry(record.begin(), record.begin() + shape.key_length);
    // The record number follows the key, low byte first: 300 becomes 0x2C, 0x01. Two bytes hold
    // numbers up to 65535. Equal keys therefore sort by the low byte first, with record 256 before
    // record 1.
    entry.push_back(static_cast<std::uint8_t>(r & 0xFF));
    entry.push_back(static_cast<std::uint8_t>(r >> 8));
    entries.push_back(std::move(entry));
  }
  job.data.insert(job.data.end(), record_length, 0);

  std::sort(entries.begin(), entries.end());
  for (const Bytes& entry : entries) {
    const int number = entry[entry.size() - 2] | (entry[entry.size() - 1] << 8);
    char line[16];
    std::snprintf(line, sizeof line, "%06d\r\n", number);
    job.index.insert(job.index.end(), line, line + 8);
  }
  // At least one 0x1A is added: 16 records fill 128 bytes, so their index grows to 256.
  job.index.push_back(0x1A);
  while (job.index.size() % 128 != 0) job.index.push_back(0x1A);
  return job;
}

void write_sample_job(const SampleJob& job, const std::filesystem::path& directory) {
  write_file(directory / "TRAVU.DAT", job.control);
  write_file(directory / "DATA.DAT", job.data);
}

}  // namespace vuvudava::testing
