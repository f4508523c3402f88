#include "os/host_names.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "support/faulty_system_calls.h"
#include "support/temp_dir.h"

namespace vuvudava {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// A current directory and a directory mapped as drive B, with a few files.
// The test runs inside the current directory and leaves it afterwards.
class HostNames : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    fs::create_directories(dir_ / "current" / "SUB");
    fs::create_directories(dir_ / "b" / "Work");
    fs::create_directories(dir_ / "other");
    testing::write_file(dir_ / "current" / "Data.Dat", "d");
    testing::write_file(dir_ / "current" / "SUB" / "Inner.txt", "i");
    testing::write_file(dir_ / "current" / "abc.txt", "1");
    testing::write_file(dir_ / "current" / "ABC.TXT", "2");
    fs::create_directories(dir_ / "current" / "Folder");
    testing::write_file(dir_ / "b" / "DATA.DAT", "b");
    testing::write_file(dir_ / "b" / "Work" / "Run.Tmp", "r");
    testing::write_file(dir_ / "other" / "X.DAT", "x");
    fs::current_path(dir_ / "current");
    drives_.map('b', dir_ / "b");
    drives_.map('M', dir_ / "missing");
  }
  void TearDown() override { fs::current_path(previous_); }

  // The result of looking the name up, or the failure kind.
  struct Outcome {
    std::optional<fs::path> path;
    std::optional<FailureKind> failure;
  };
  template <typename Lookup>
  Outcome lookup(Lookup&& resolve, std::string_view name) {
    Outcome outcome;
    try {
      outcome.path = resolve(name, drives_);
    } catch (const Failure& failure) {
      outcome.failure = failure.kind();
    }
    return outcome;
  }

  TempDir dir_;
  fs::path previous_;
  DriveMap drives_;
};

struct NameCase {
  std::string stored_name;
  std::optional<fs::path> existing;  // relative to the temporary directory
  std::optional<FailureKind> existing_failure;
  std::optional<fs::path> for_new;
  std::optional<FailureKind> new_failure;
};

TEST_F(HostNames, ResolvesStoredNames) {
  const std::string nul_name("DA\0TA", 5);
  const std::vector<NameCase> cases = {
      // Exact names and names differing only in case.
      {"Data.Dat", "current/Data.Dat", {}, "current/Data.Dat", {}},
      {"DATA.DAT", "current/Data.Dat", {}, "current/Data.Dat", {}},
      {"data.dat", "current/Data.Dat", {}, "current/Data.Dat", {}},
      {"NEW.DAT", {}, FailureKind::file_not_found, "current/NEW.DAT", {}},
      // Two files differ only in case: only an exact name finds one.
      {"abc.txt", "current/abc.txt", {}, "current/abc.txt", {}},
      {"Abc.Txt", {}, FailureKind::file_not_found, "current/Abc.Txt", {}},
      // Separators of both kinds; directories match by exact name only.
      {"SUB\\Inner.txt", "current/SUB/Inner.txt", {}, "current/SUB/Inner.txt", {}},
      {"SUB/INNER.TXT", "current/SUB/Inner.txt", {}, "current/SUB/Inner.txt", {}},
      {"sub\\Inner.txt", {}, FailureKind::file_not_found, "current/sub/Inner.txt", {}},
      {"..\\other\\X.DAT", "other/X.DAT", {}, "other/X.DAT", {}},
      // A directory is not found by a name that differs in case.
      {"FOLDER", {}, FailureKind::file_not_found, "current/FOLDER", {}},
      // A mapped drive, its letter in either case; its root is its directory.
      {"B:DATA.DAT", "b/DATA.DAT", {}, "b/DATA.DAT", {}},
      {"b:data.dat", "b/DATA.DAT", {}, "b/DATA.DAT", {}},
      {"B:\\DATA.DAT", "b/DATA.DAT", {}, "b/DATA.DAT", {}},
      {"B:Work\\run.tmp", "b/Work/Run.Tmp", {}, "b/Work/Run.Tmp", {}},
      {"B:$$$.TMP", {}, FailureKind::file_not_found, "b/$$$.TMP", {}},
      // A drive without a mapping is the current directory.
      {"C:DATA.DAT", "current/Data.Dat", {}, "current/Data.Dat", {}},
      // A mapped directory that is gone.
      {"M:DATA.DAT", {}, FailureKind::disk_not_ready, {}, FailureKind::disk_not_ready},
      // Names the host cannot use.
      {"", {}, FailureKind::bad_file_number, {}, FailureKind::bad_file_number},
      {"B:", {}, FailureKind::bad_file_number, {}, FailureKind::bad_file_number},
      {"1:X.DAT", {}, FailureKind::bad_file_number, {}, FailureKind::bad_file_number},
      {"AB:X.DAT", {}, FailureKind::bad_file_number, {}, FailureKind::bad_file_number},
      {"B:C:X.DAT", {}, FailureKind::bad_file_number, {}, FailureKind::bad_file_number},
      {":X.DAT", {}, FailureKind::bad_file_number, {}, FailureKind::bad_file_number},
      {"X.DAT:", {}, FailureKind::bad_file_number, {}, FailureKind::bad_file_number},
      {"SUB\\", {}, FailureKind::bad_file_number, {}, FailureKind::bad_file_number},
      {nul_name, {}, FailureKind::bad_file_number, {}, FailureKind::bad_file_number},
  };
  for (const NameCase& test_case : cases) {
    SCOPED_TRACE("stored name \"" + test_case.stored_name + "\"");
    const Outcome existing = lookup(find_existing_file, test_case.stored_name);
    EXPECT_EQ(existing.failure, test_case.existing_failure);
    if (test_case.existing) {
      ASSERT_TRUE(existing.path.has_value());
      std::error_code error;
      EXPECT_TRUE(fs::equivalent(*existing.path, dir_.path() / *test_case.existing, error))
          << existing.path->string();
      EXPECT_EQ(fs::absolute(*existing.path).lexically_normal().filename(),
                test_case.existing->filename());
    }
    const Outcome created = lookup(path_for_new_file, test_case.stored_name);
    EXPECT_EQ(created.failure, test_case.new_failure);
    if (test_case.for_new) {
      ASSERT_TRUE(created.path.has_value());
      EXPECT_EQ(fs::weakly_canonical(fs::absolute(*created.path)),
                fs::weakly_canonical(dir_.path() / *test_case.for_new));
    }
  }
}

TEST_F(HostNames, AcceptsAbsoluteHostPaths) {
  const std::string absolute = (dir_ / "other" / "x.dat").string();
  EXPECT_TRUE(fs::equivalent(find_existing_file(absolute, drives_), dir_ / "other" / "X.DAT"));
}

TEST_F(HostNames, MissingFileNamesWhereItWasLookedFor) {
  try {
    find_existing_file("B:NONE.DAT", drives_);
    FAIL() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.message(), "File not found");
    EXPECT_NE(failure.context().find((dir_ / "b" / "NONE.DAT").string()), std::string::npos)
        << failure.context();
  }
}

// A job directory stands for the current directory: names without a drive
// and drives without a mapping lead there, wherever the program runs.
TEST_F(HostNames, JobDirectoryIsTheBaseOfNamesWithoutADrive) {
  fs::current_path(dir_ / "other");
  drives_.set_job_directory(dir_ / "current");
  const std::vector<std::pair<std::string, fs::path>> existing = {
      {"data.dat", "current/Data.Dat"},
      {"C:DATA.DAT", "current/Data.Dat"},
      {"SUB/INNER.TXT", "current/SUB/Inner.txt"},
      {"..\\other\\X.DAT", "other/X.DAT"},
      {"B:DATA.DAT", "b/DATA.DAT"},
      {(dir_ / "b" / "DATA.DAT").string(), "b/DATA.DAT"},
  };
  for (const auto& [stored_name, expected] : existing) {
    SCOPED_TRACE(stored_name);
    EXPECT_TRUE(fs::equivalent(find_existing_file(stored_name, drives_), dir_.path() / expected));
  }
  EXPECT_EQ(path_for_new_file("NEW.DAT", drives_), dir_ / "current" / "NEW.DAT");
  EXPECT_EQ(path_for_new_file("C:$$$.TMP", drives_), dir_ / "current" / "$$$.TMP");
}

// Names are looked up through the map's system calls, and the path found
// carries them on to the open.
TEST_F(HostNames, LookupsGoThroughTheMapsSystemCalls) {
  testing::FaultySystemCalls calls;
  calls.add({SystemCall::list_directory, "", 1, EIO});
  drives_.use_system_calls(calls);
  const HostPath exact = find_existing_file("Data.Dat", drives_);
  EXPECT_EQ(&exact.system_calls(), &calls);
  // The directory cannot be listed: a name that differs in case finds nothing.
  EXPECT_EQ(lookup(find_existing_file, "DATA.DAT").failure, FailureKind::file_not_found);
  EXPECT_EQ(calls.faults_met(), 1);
  EXPECT_EQ(lookup(find_existing_file, "DATA.DAT").failure, std::nullopt);
}

TEST(DriveMap, MapsLettersOfEitherCase) {
  TempDir dir;
  DriveMap drives;
  EXPECT_EQ(drives.directory_for(std::nullopt), fs::path("."));
  EXPECT_EQ(drives.directory_for('q'), fs::path("."));
  drives.map('q', dir.path());
  EXPECT_EQ(drives.directory_for('Q'), dir.path());
  EXPECT_EQ(drives.directory_for('q'), dir.path());
  // A mapping to a plain file is a drive that is not ready.
  testing::write_file(dir / "plain", "p");
  drives.map('R', dir / "plain");
  try {
    drives.directory_for('R');
    FAIL() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind(), FailureKind::disk_not_ready);
  }
}

}  // namespace
}  // namespace vuvudava
