/*
 * Exercises HostFile on real files in a new temporary directory for each test: reading by offset
 * and in order, writing, locking, identity, and the turning of host errors into a Failure. Tests
 * of errors mostly run the action through failure_of, then compare the kind and the exact text,
 * which callers see. The later tests write a file, close it and reopen it from the same object,
 * which must find that very file with all its bytes. The test that runs out of descriptors changes
 * a limit of the whole process and has to restore it before anything else opens a file. The last
 * table asks failure_kind_for directly, without touching a file.
 */
#include "os/host_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "os/os_error.h"
#include "support/temp_dir.h"

namespace vuvudava {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::TempDir;

// The failure an action throws; fails the test when it throws none.
std::optional<Failure> failure_of(const std::function<void()>& action) {
  // Returns a copy of the failure, or nothing after marking the test as failed, so callers assert
  // on the result before dereferencing it. Exceptions of other types pass through.
  try {
    action();
  } catch (const Failure& failure) {
    return failure;
  }
  ADD_FAILURE() << "no failure";
  return std::nullopt;
}

TEST(HostFile, ReadsWhatWasWritten) {
  TempDir dir;
  HostFile out = HostFile::create_for_writing(dir / "f.bin", "work file");
  // The size is taken at the open and is not a running count of what is written.
  EXPECT_EQ(out.size_at_open(), 0u);
  out.write_all(testing::to_bytes("hello, world"));
  out.close();
  EXPECT_FALSE(out.is_open());

  HostFile in = HostFile::open_for_reading(dir / "f.bin", "work file");
  EXPECT_EQ(in.size_at_open(), 12u);
  Bytes buffer(8);
  // Byte 7 is the w of world, and only 5 of the 12 bytes are left from there, so the count is
  // short of the buffer. The end of the file is no failure.
  EXPECT_EQ(in.read_at(7, buffer), 5u);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 5), "world");
  // Starts at byte 0: the read by offset before it did not move the position for reads in order.
  // The 12 bytes then come as 8, 4 and 0.
  EXPECT_EQ(in.read_next(buffer), 8u);
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "hello, w");
  EXPECT_EQ(in.read_next(buffer), 4u);
  EXPECT_EQ(in.read_next(buffer), 0u);
  EXPECT_EQ(in.read_at(100, buffer), 0u);
}

TEST(HostFile, TruncatesAnExistingFile) {
  TempDir dir;
  testing::write_file(dir / "f.bin", "old contents");
  HostFile out = HostFile::create_for_writing(dir / "f.bin", "index file");
  // The old 12 bytes are gone by the time the size is taken, so it is 0 here, while
  // open_for_writing below reports 12.
  EXPECT_EQ(out.size_at_open(), 0u);
  out.close();
  EXPECT_EQ(fs::file_size(dir / "f.bin"), 0u);
}

TEST(HostFile, OpenForWritingKeepsTheContentsUntilTruncated) {
  TempDir dir;
  testing::write_file(dir / "f.bin", "old contents");
  // Opening leaves the contents alone, so a caller that gives up before truncate has destroyed
  // nothing.
  HostFile out = HostFile::open_for_writing(dir / "f.bin", "work file");
  EXPECT_EQ(out.size_at_open(), 12u);
  EXPECT_EQ(fs::file_size(dir / "f.bin"), 12u);
  out.truncate();
  EXPECT_EQ(fs::file_size(dir / "f.bin"), 0u);
}

// The lock lives on its own descriptor: the file can be closed and opened
// again without another writer getting in between.
TEST(HostFile, LockOutlivesTheFileItWasTakenOn) {
  TempDir dir;
  HostFile first = HostFile::open_for_writing(dir / "$$$.TMP", "work file");
  FileLock lock = first.lock();
  // The lock has to survive this close. A POSIX record lock would not: it ends as soon as the
  // process closes any descriptor of the file.
  first.close();
  HostFile second = HostFile::open_for_writing(dir / "$$$.TMP", "work file");
  // Both attempts come from one process, so the lock must also exclude a second opening within the
  // same process, not just other processes.
  const auto refused = failure_of([&] { second.lock(); });
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->kind(), FailureKind::file_already_open);
  EXPECT_EQ(refused->diagnostic(), "File already open: locking work file " +
                                       (dir / "$$$.TMP").string() + ": another job holds it");
  lock.release();
  // The object that was refused can take the lock once it is free; it need not be opened again.
  EXPECT_TRUE(second.lock().is_held());
}

TEST(HostFile, CreateNewRefusesAnExistingName) {
  TempDir dir;
  testing::write_file(dir / "a", "x");
  // An existing name is an empty result and not a thrown Failure, so a caller can go on to another
  // name. The file found there keeps its contents, as the last line checks.
  EXPECT_FALSE(HostFile::create_new(dir / "a", "index file").has_value());
  EXPECT_TRUE(HostFile::create_new(dir / "b", "index file").has_value());
  EXPECT_EQ(testing::read_file(dir / "a"), testing::to_bytes("x"));
}

TEST(HostFile, IdentityFollowsTheFileNotTheName) {
  TempDir dir;
  testing::write_file(dir / "a", "x");
  testing::write_file(dir / "b", "x");
  // The link is a second name for the same file and must compare equal, while b has the same byte
  // but is a file of its own. A missing name gives no identity instead of a failure.
  fs::create_hard_link(dir / "a", dir / "a-link");
  const HostFile a = HostFile::open_for_reading(dir / "a", "input record file");
  EXPECT_EQ(identity_of(dir / "a-link"), a.identity());
  EXPECT_NE(identity_of(dir / "b"), a.identity());
  EXPECT_EQ(identity_of(dir / "none"), std::nullopt);
}

TEST(HostFile, MovedFileKeepsItsDescriptor) {
  TempDir dir;
  testing::write_file(dir / "a", "abc");
  HostFile first = HostFile::open_for_reading(dir / "a", "control file");
  HostFile second = std::move(first);
  // The object moved from must give up the descriptor, or both would close it and the second close
  // could hit a descriptor since given to another file.
  EXPECT_FALSE(first.is_open());
  ASSERT_TRUE(second.is_open());
  Bytes buffer(3);
  EXPECT_EQ(second.read_next(buffer), 3u);
  second.close();
  // Closing twice is allowed; the second call finds nothing to close.
  second.close();
}

TEST(HostFile, MissingFile) {
  TempDir dir;
  const auto failure =
      failure_of([&] { HostFile::open_for_reading(dir / "TRAVU.DAT", "control file"); });
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind(), FailureKind::file_not_found);
  EXPECT_EQ(failure->os_error(), ENOENT);
  // The diagnostic is the kind's words, then the context (action, role and path), then the host's
  // error text. The context alone, as compared in the next test, has neither the kind nor the
  // error text.
  EXPECT_EQ(failure->diagnostic(), "File not found: opening control file " +
                                       (dir / "TRAVU.DAT").string() +
                                       ": No such file or directory");
}

TEST(HostFile, CreatingInAMissingDirectory) {
  TempDir dir;
  const auto failure =
      failure_of([&] { HostFile::create_for_writing(dir / "none" / "IDX.TXT", "index file"); });
  ASSERT_TRUE(failure);
  // The missing directory gives the same kind as a missing file, though the file itself was to be
  // created.
  EXPECT_EQ(failure->kind(), FailureKind::file_not_found);
  EXPECT_EQ(failure->context(), "creating index file " + (dir / "none" / "IDX.TXT").string());
}

TEST(HostFile, DirectoryIsNoInput) {
  TempDir dir;
  fs::create_directory(dir / "DATA.DAT");
  // A plain open of a directory for reading succeeds on POSIX systems, so the refusal depends on a
  // look at the file type after the open. For writing, the open itself is refused.
  const auto failure =
      failure_of([&] { HostFile::open_for_reading(dir / "DATA.DAT", "input record file"); });
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind(), FailureKind::bad_file_number);
  EXPECT_EQ(failure->diagnostic(), "Bad file number: opening input record file " +
                                       (dir / "DATA.DAT").string() + ": Is a directory");
  const auto output =
      failure_of([&] { HostFile::create_for_writing(dir / "DATA.DAT", "index file"); });
  ASSERT_TRUE(output);
  EXPECT_EQ(output->kind(), FailureKind::bad_file_number);
}

// Opening a FIFO nobody writes to would wait for ever if the open blocked.
TEST(HostFile, FifoIsNoInputAndDoesNotHang) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  const auto failure =
      failure_of([&] { HostFile::open_for_reading(dir / "pipe", "control file"); });
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind(), FailureKind::bad_file_number);
  // The read side opens the FIFO without waiting and then refuses it for its type.
  EXPECT_NE(failure->context().find("not a regular file"), std::string::npos) << failure->context();
  // Nobody reads it either: creating it for output must not wait.
  const auto output = failure_of([&] { HostFile::create_for_writing(dir / "pipe", "index file"); });
  ASSERT_TRUE(output);
  // A non-blocking open for writing fails with ENXIO when a FIFO has no reader, hence another kind
  // than on the read side.
  EXPECT_EQ(output->kind(), FailureKind::disk_not_ready);
}

TEST(HostFile, DeviceWithNoSpaceIsDiskFull) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this host";
  // Every write to /dev/full fails with ENOSPC, while the open succeeds: an output may be a
  // device, unlike the inputs above.
  HostFile out = HostFile::create_for_writing("/dev/full", "work file");
  const auto failure = failure_of([&] { out.write_all(testing::to_bytes("x")); });
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind(), FailureKind::disk_full);
  EXPECT_EQ(failure->diagnostic(),
            "Disk full: writing work file /dev/full: No space left on device");
}

TEST(HostFile, NoDescriptorLeftIsTooManyFiles) {
  TempDir dir;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizers' own checks of virtual calls need a free descriptor.
  GTEST_SKIP() << "runs in the build without sanitizers";
#endif
  // Written before the limit is lowered, since this too needs a descriptor.
  testing::write_file(dir / "a", "x");
  // Lower the limit to the lowest free descriptor, so that the next open fails.
  const int probe = ::dup(0);
  ASSERT_GE(probe, 0);
  ::close(probe);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit lowered = saved;
  // Only the soft limit goes down. A process without privileges may raise it again up to the hard
  // limit, but could not raise a lowered hard limit.
  lowered.rlim_cur = static_cast<rlim_t>(probe);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  // Kept for after the limit is restored: an assertion that returned from inside the try would
  // leave the rest of the process without descriptors.
  std::optional<FailureKind> kind;
  try {
    HostFile::open_for_reading(dir / "a", "input record file");
  } catch (const Failure& failure) {
    kind = failure.kind();
  }
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_EQ(kind, FailureKind::too_many_files);
}

TEST(HostFile, RefusedPermission) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not hold for root";
  TempDir dir;
  testing::write_file(dir / "secret", "x");
  fs::permissions(dir / "secret", fs::perms::none);
  const auto reading =
      failure_of([&] { HostFile::open_for_reading(dir / "secret", "input record file"); });
  ASSERT_TRUE(reading);
  // Refused permission has a kind for each side: bad_file_number when reading, disk_write_protect
  // when creating.
  EXPECT_EQ(reading->kind(), FailureKind::bad_file_number);
  const auto writing =
      failure_of([&] { HostFile::create_for_writing(dir / "secret", "index file"); });
  ASSERT_TRUE(writing);
  EXPECT_EQ(writing->kind(), FailureKind::disk_write_protect);
}

// A file written, closed and opened again to be read back: what was done to
// its name in between decides whether it is still the file written.
struct ReopenCase {
  const char* name;
  // Runs after the file is closed and before it is reopened. The second path is a free name in the
  // same directory, for links, moves and replacements.
  std::function<void(const fs::path& written, const fs::path& other)> change;
  std::optional<FailureKind> failure;
  // Follows the path directly in the expected context. It is empty for the removed file too, as
  // the host's error text is not part of the context.
  const char* why;  // the end of the failure's context
};

// 20 bytes; the counts 19 and 20 in the expected texts here and in the read-back test rest on this
// length.
const Bytes written_bytes = testing::to_bytes("0123456789abcdefghij");

// The name must lead, without a symbolic link, to the same regular file, holding at least the
// bytes written. Bytes added at the end and further names for the file do no harm.
TEST(HostFile, ReopenFindsTheFileWrittenOrFails) {
  const std::vector<ReopenCase> cases = {
      {"left alone", [](const fs::path&, const fs::path&) {}, std::nullopt, ""},
      {"given a second name",
       [](const fs::path& written, const fs::path& other) { fs::create_hard_link(written, other); },
       std::nullopt, ""},
      {"grown",
       [](const fs::path& written, const fs::path&) {
         std::ofstream(written, std::ios::app) << "more";
       },
       std::nullopt, ""},
      {"cut short by one byte",
       [](const fs::path& written, const fs::path&) {
         fs::resize_file(written, written_bytes.size() - 1);
       },
       FailureKind::disk_media_error, ": it holds 19 of the 20 bytes written to it"},
      {"removed", [](const fs::path& written, const fs::path&) { fs::remove(written); },
       FailureKind::file_not_found, ""},
      {"replaced by another file of the same bytes",
       [](const fs::path& written, const fs::path& other) {
         // The same bytes under a new inode, so neither size nor contents can give the replacement
         // away, only the identity.
         testing::write_file(other, written_bytes);
         fs::rename(other, written);
       },
       FailureKind::bad_file_number, ": another file has taken its name since it was written"},
      {"replaced by a hard link to another file",
       [](const fs::path& written, const fs::path& other) {
         testing::write_file(other, written_bytes);
         fs::remove(written);
         fs::create_hard_link(other, written);
       },
       FailureKind::bad_file_number, ": another file has taken its name since it was written"},
      {"replaced by a symbolic link to itself moved away",
       [](const fs::path& written, const fs::path& other) {
         // The link leads to the very file written, so a comparison of identities that followed it
         // would pass. The link is refused all the same.
         fs::rename(written, other);
         fs::create_symlink(other, written);
       },
       FailureKind::bad_file_number, ": a symbolic link has taken its name since it was written"},
      {"replaced by a FIFO",
       [](const fs::path& written, const fs::path&) {
         fs::remove(written);
         // Inside the lambda the ASSERT returns from the lambda only, so the reopen would still be
         // tried.
         ASSERT_EQ(::mkfifo(written.c_str(), 0600), 0);
       },
       FailureKind::bad_file_number, ": a FIFO, not a regular file"},
  };
  for (const ReopenCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    HostFile out = HostFile::create_for_writing(dir / "$$$.TMP", "work file");
    out.write_all(written_bytes);
    // The written file stays in being, as the job's lock keeps it.
    FileLock lock = out.lock();
    // The lock's descriptor keeps the inode in use after this close. Without it, a file created
    // after the removal could be given the same inode number and pass for the one written.
    out.close();
    c.change(dir / "$$$.TMP", dir / "other");
    try {
      // Called on a closed object, which still knows the path and the identity of the file it
      // wrote. The argument is the number of bytes the file must hold.
      HostFile in = out.reopen_for_reading(written_bytes.size());
      EXPECT_FALSE(c.failure) << "reopened";
      Bytes buffer(written_bytes.size());
      EXPECT_EQ(in.read_at(0, buffer), written_bytes.size());
      EXPECT_EQ(buffer, written_bytes);
    } catch (const Failure& failure) {
      ASSERT_TRUE(c.failure) << failure.diagnostic();
      EXPECT_EQ(failure.kind(), *c.failure);
      EXPECT_EQ(failure.context(), "opening work file " + (dir / "$$$.TMP").string() + c.why);
    }
  }
}

// Cut short after the reopen: a read that ends within the bytes written is a
// failure, never zero bytes; reads past them may come up short as ever.
TEST(HostFile, ReadBackEndingShortOfTheBytesWrittenFails) {
  TempDir dir;
  HostFile out = HostFile::create_for_writing(dir / "$$$.TMP", "work file");
  out.write_all(written_bytes);
  out.close();
  HostFile by_offset = out.reopen_for_reading(written_bytes.size());
  HostFile in_order = out.reopen_for_reading(written_bytes.size());
  Bytes buffer(8);
  // 16 + 8 runs past byte 20, but the 4 bytes found reach it, so the short count is no failure.
  EXPECT_EQ(by_offset.read_at(16, buffer), 4u);
  EXPECT_EQ(by_offset.read_at(20, buffer), 0u);
  EXPECT_EQ(in_order.read_next(buffer), 8u);
  // Cuts the file below the 20 bytes promised at the reopen. Byte 10 then has 4 bytes left, byte
  // 16 none, and the read in order, standing at byte 8, finds 6; each ends before byte 20 and must
  // fail.
  fs::resize_file(dir / "$$$.TMP", 14);

  struct ReadCase {
    const char* name;
    std::function<void()> read;
    const char* found;
  };
  const std::vector<ReadCase> reads = {
      {"by offset, across the new end", [&] { by_offset.read_at(10, buffer); },
       "a read of 8 bytes at byte 10 found 4"},
      {"by offset, wholly past the new end", [&] { by_offset.read_at(16, buffer); },
       "a read of 8 bytes at byte 16 found 0"},
      {"in order", [&] { in_order.read_next(buffer); }, "a read of 8 bytes at byte 8 found 6"},
  };
  for (const ReadCase& r : reads) {
    SCOPED_TRACE(r.name);
    const auto failure = failure_of(r.read);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), FailureKind::disk_media_error);
    EXPECT_EQ(failure->diagnostic(), "Disk Media Error: reading work file " +
                                         (dir / "$$$.TMP").string() + ": " + r.found +
                                         ": the file ends before the 20 bytes written to it");
  }
  // Reads wholly past the bytes written are no failure.
  EXPECT_EQ(by_offset.read_at(20, buffer), 0u);
}

// Host errors that cannot be brought about here, by the side they occur on.
TEST(OsError, KindsOfErrorsNotProducedAbove) {
  struct KindCase {
    FileAction action;
    int os_error;
    FailureKind kind;
  };
  // The same errno can mean different kinds by action: EIO is device_io_error when writing or
  // closing an output but disk_media_error when reading, and EPERM is disk_write_protect when
  // creating but bad_file_number when opening.
  const std::vector<KindCase> cases = {
      {FileAction::writing, EIO, FailureKind::device_io_error},
      {FileAction::closing_output, EIO, FailureKind::device_io_error},
      {FileAction::reading, EIO, FailureKind::disk_media_error},
      {FileAction::writing, EDQUOT, FailureKind::disk_full},
      {FileAction::closing_output, ENOSPC, FailureKind::disk_full},
      {FileAction::creating, EROFS, FailureKind::disk_write_protect},
      {FileAction::creating, EPERM, FailureKind::disk_write_protect},
      {FileAction::opening, EPERM, FailureKind::bad_file_number},
      {FileAction::creating, ENFILE, FailureKind::too_many_files},
      {FileAction::opening, ENOMEM, FailureKind::out_of_memory},
      {FileAction::opening, ENAMETOOLONG, FailureKind::bad_file_number},
      {FileAction::opening, ELOOP, FailureKind::bad_file_number},
      {FileAction::opening, ENODEV, FailureKind::disk_not_ready},
      {FileAction::writing, EBADF, FailureKind::device_io_error},
      {FileAction::reading, EBADF, FailureKind::disk_media_error},
  };
  for (const KindCase& test_case : cases) {
    EXPECT_EQ(failure_kind_for(test_case.action, test_case.os_error), test_case.kind)
        << "errno " << test_case.os_error << " during action "
        << static_cast<int>(test_case.action);
  }
}

}  // namespace
}  // namespace vuvudava
