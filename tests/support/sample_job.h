#pragma once

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace vuvudava::testing {

// A job of records with one character key at their start, in random capital
// letters, then an all-zero end record; and the index file it must give.
struct SampleJob {
  std::string control;  // TRAVU.DAT
  Bytes data;           // DATA.DAT
  Bytes index;          // the index file of a successful job
};

struct SampleShape {
  int records = 100;   // records before the end record
  int key_length = 8;  // the record is 8 bytes longer
  std::string index_name = "IDX.TXT";
  char work_drive = 'B';
  unsigned seed = 1;
};

SampleJob make_sample_job(const SampleShape& shape);

// Writes TRAVU.DAT and DATA.DAT into directory.
void write_sample_job(const SampleJob& job, const std::filesystem::path& directory);

}  // namespace vuvudava::testing
