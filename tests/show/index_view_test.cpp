#include "show/index_view.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "control/control_file.h"
#include "os/host_names.h"
#include "support/temp_dir.h"

namespace vuvudava {
namespace {

// A failure of the view is marked as the work set-up marks its steps: the
// input file is step 1, its key fields step 2, and what is read after them
// stands at step 2 too.
TEST(IndexView, AFailureIsMarkedWithTheSetUpStepItMeets) {
  struct Case {
    const char* name;
    std::string control;
    const char* input;  // nullptr: no input file
    std::string index;
    FailureKind kind;
    std::uint32_t step;
  };
  const std::string index = "000002\r\n000001\r\n\x1A";
  const std::vector<Case> cases = {
      {"no input file", "DATA.DAT\r\n10\r\nIDX.TXT\r\n1\r\n5\r\nC\r\nA\r\n0\r\nA\r\n1\r\n", nullptr,
       index, FailureKind::file_not_found, 1},
      {"a key past the record", "DATA.DAT\r\n10\r\nIDX.TXT\r\n8\r\n5\r\nC\r\nA\r\n0\r\nA\r\n1\r\n",
       "0123456789abcdefghij", index, FailureKind::field_overflow, 2},
      {"a damaged index", "DATA.DAT\r\n10\r\nIDX.TXT\r\n1\r\n5\r\nC\r\nA\r\n0\r\nA\r\n1\r\n",
       "0123456789abcdefghij", "00000x\r\n\x1A", FailureKind::bad_index_file, 2},
  };
  for (const Case& c : cases) {
    testing::TempDir dir;
    testing::write_file(dir / "TRAVU.DAT", c.control);
    if (c.input != nullptr) testing::write_file(dir / "DATA.DAT", std::string(c.input));
    testing::write_file(dir / "IDX.TXT", c.index);
    DriveMap drives;
    drives.set_job_directory(dir.path());
    const ControlValues control = read_control_file(drives, "TRAVU.DAT");
    try {
      write_index_view(control, drives, std::nullopt, std::nullopt, [](std::string_view) {});
      ADD_FAILURE() << c.name << ": no failure";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.kind(), c.kind) << c.name;
      EXPECT_EQ(failure.marked_item(), c.step) << c.name;
    }
  }
}

}  // namespace
}  // namespace vuvudava
