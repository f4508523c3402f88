// A file held to what it was at open (the input record file): reads that do
// not fit its size at open, and a change of its identity, size or modification
// time, are the failure "the input file changed while the job read it"; a
// read that ends at the size at open is the end of the file, as ever.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "os/host_file.h"
#include "support/cached_input_calls.h"
#include "support/changing_file_calls.h"
#include "support/faulty_system_calls.h"
#include "support/temp_dir.h"

namespace vuvudava {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::TempDir;

// 1,000,000,000 s after the epoch: 2001-09-09 01:46:40 UTC.
constexpr time_t set_up_time = 1000000000;

// Sets the access time as well as the modification time, since utimensat takes both. The ASSERT
// returns from this helper alone, so a failed call marks the test as failed but the test itself
// runs on.
void set_modification_time(const fs::path& path, time_t seconds, long nanoseconds) {
  const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// 100 bytes of digits, last modified at the set-up time.
fs::path write_input(const TempDir& dir) {
  std::string text;
  // The byte at position i is the digit i % 10, so the text of a read tells where it began: the
  // skip test below expects a read at byte 45 to start with 5.
  for (int i = 0; i < 100; ++i) text += static_cast<char>('0' + i % 10);
  testing::write_file(dir / "DATA.DAT", text);
  // Must come after the write, which would move the time to the present. The fixed time is what
  // lets the expected failure texts spell out dates.
  set_modification_time(dir / "DATA.DAT", set_up_time, 0);
  return dir / "DATA.DAT";
}

// The hold is set straight after the open, before a test can change the file, so the state held is
// 100 bytes at the set-up time. The calls can be replaced so that a test can bend single system
// calls.
HostFile open_held(const fs::path& path, SystemCalls& calls = host_system_calls()) {
  HostFile file = HostFile::open_for_reading(path, "input record file", calls);
  file.hold_to_state_at_open();
  return file;
}

// The context of what read() threw, or nothing when it threw nothing.
std::optional<std::string> failure_of(const std::function<void()>& read) {
  // Also checks what these failures share: the kind, and an os_error of 0, because they come from
  // comparing the file with its state at open and not from a system call that failed. Exceptions
  // other than Failure pass through.
  try {
    read();
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind(), FailureKind::disk_media_error);
    EXPECT_EQ(failure.os_error(), 0);
    return failure.context();
  }
  return std::nullopt;
}

// The whole expected context, so that the tests compare it exactly and not by a part of it.
std::string changed(const fs::path& path, const std::string& how) {
  return "the input file changed while the job read it: " + path.string() + ": " + how;
}

// Each case opens 100 bytes, resizes the file under the open descriptor and reads once. A read
// fails when it comes up short before byte 100, or when it finds bytes beyond it, even if the part
// below 100 is intact.
TEST(HeldFile, AReadThatDoesNotFitTheSizeAtOpenFails) {
  struct Case {
    const char* name;
    std::uintmax_t size_now;  // the file is cut or grown to this before the read
    bool by_offset;           // read_at, else read_next after a first read of 40
    // Passed to read_at alone. The cases in order give 40 here because their first read leaves the
    // position there.
    std::uint64_t offset;
    std::size_t bytes;
    std::size_t found;  // what the read gives when it is no failure
    const char* how;    // the failure's words, or nullptr for none
  };
  // Two traces: cut to 50, a read of 20 at byte 40 finds 10 and stops at 50, short of 100. Grown
  // to 120, a read of 20 at byte 90 finds all 20 and reaches 110, past 100.
  const std::vector<Case> cases = {
      {"unchanged, ending at the size at open", 100, true, 90, 20, 10, nullptr},
      {"unchanged, wholly past it", 100, true, 100, 20, 0, nullptr},
      {"unchanged, in order", 100, false, 40, 64, 60, nullptr},
      {"cut, a read before the cut", 50, true, 0, 20, 20, nullptr},
      {"cut, a read across the cut", 50, true, 40, 20, 0,
       "a read of 20 bytes at byte 40 found 10: the file ends before the 100 bytes it held when "
       "the job began"},
      {"cut, a read wholly past the cut", 50, true, 60, 20, 0,
       "a read of 20 bytes at byte 60 found 0: the file ends before the 100 bytes it held when the "
       "job began"},
      {"cut, in order", 50, false, 40, 64, 0,
       "a read of 64 bytes at byte 40 found 10: the file ends before the 100 bytes it held when "
       "the job began"},
      {"grown, a read inside the size at open", 120, true, 0, 20, 20, nullptr},
      {"grown, a read across the size at open", 120, true, 90, 20, 0,
       "a read of 20 bytes at byte 90 found 20: the file holds more than the 100 bytes it held "
       "when the job began"},
      {"grown, a read past the size at open", 120, true, 100, 20, 0,
       "a read of 20 bytes at byte 100 found 20: the file holds more than the 100 bytes it held "
       "when the job began"},
      {"grown, in order", 120, false, 40, 64, 0,
       "a read of 64 bytes at byte 40 found 64: the file holds more than the 100 bytes it held "
       "when the job began"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path path = write_input(dir);
    HostFile file = open_held(path);
    Bytes buffer(c.bytes);
    if (!c.by_offset) {
      // Done before the resize, so this read meets the file as it was at open and only the next
      // one meets the change.
      Bytes first(40);
      ASSERT_EQ(file.read_next(first), 40u);
    }
    // Resizing by name keeps the same inode, so the open descriptor sees the new size at once.
    fs::resize_file(path, c.size_now);
    std::size_t got = 0;
    const std::optional<std::string> failure = failure_of(
        [&] { got = c.by_offset ? file.read_at(c.offset, buffer) : file.read_next(buffer); });
    if (c.how == nullptr) {
      // The failure is dereferenced only when the expectation does not hold, which is just when
      // there is one to print.
      EXPECT_FALSE(failure) << *failure;
      EXPECT_EQ(got, c.found);
    } else {
      EXPECT_EQ(failure, changed(path, c.how));
    }
  }
}

TEST(HeldFile, AFileNotHeldEndsWhereItEnds) {
  // The rule is the input's own: any other file's reads may end anywhere.
  TempDir dir;
  const fs::path path = write_input(dir);
  HostFile file = HostFile::open_for_reading(path, "control file");
  fs::resize_file(path, 50);
  // The same cut and growth as in the held cases: 10 bytes are left from byte 40 of 50, and 90 +
  // 20 = 110 fits within 120. Without the hold both are plain reads.
  Bytes buffer(20);
  EXPECT_EQ(file.read_at(40, buffer), 10u);
  fs::resize_file(path, 120);
  EXPECT_EQ(file.read_at(90, buffer), 20u);
}

TEST(HeldFile, ACheckTellsWhatChangedSinceTheOpen) {
  // The changes are made on the disk, or (for the identity, which no change of
  // an open file can give) told by fstat.
  struct Case {
    const char* name;
    // Empty when the case makes no change on the disk; tested before it is called.
    std::function<void(const fs::path&)> change;
    // Alters the status that the check's fstat returns; empty when the real status is to be used.
    std::function<void(struct stat&)> told;
    // Also null in the identity case, whose text holds device and inode numbers known only at run
    // time and is built in the loop.
    const char* how;  // nullptr: unchanged
  };
  const std::vector<Case> cases = {
      {"nothing", {}, {}, nullptr},
      {"read only", [](const fs::path& path) { testing::read_file(path); }, {}, nullptr},
      {"its modification time by a nanosecond",
       [](const fs::path& path) { set_modification_time(path, set_up_time, 1); },
       {},
       "its modification time went from 2001-09-09 01:46:40.000000000 UTC to 2001-09-09 "
       "01:46:40.000000001 UTC"},
      {"its size, with the time put back",
       [](const fs::path& path) {
         // The resize itself moves the modification time, so the time is put back after it. In the
         // other order the failure would name both changes.
         fs::resize_file(path, 50);
         set_modification_time(path, set_up_time, 0);
       },
       {},
       "its size went from 100 to 50 bytes"},
      {"its size and time",
       [](const fs::path& path) {
         fs::resize_file(path, 120);
         // 61 seconds after 01:46:40 is 01:47:41, and the 5 nanoseconds show as the last digit of
         // the fraction.
         set_modification_time(path, set_up_time + 61, 5);
       },
       {},
       "its size went from 100 to 120 bytes; its modification time went from 2001-09-09 "
       "01:46:40.000000000 UTC to 2001-09-09 01:47:41.000000005 UTC"},
      {"its identity, as fstat tells it",
       {},
       [](struct stat& status) { status.st_ino += 1; },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path path = write_input(dir);
    // Declared before the file and so destroyed after it, because the file goes on making its
    // calls through this object: the check's fstat is one of them.
    testing::ChangingFileCalls calls("DATA.DAT", host_system_calls());
    // The first fstat is the open's; the second the check's.
    if (c.told) calls.change_status_at_fstat(2, c.told);
    HostFile file = open_held(path, calls);
    if (c.change) c.change(path);
    const std::optional<std::string> failure = failure_of([&] { file.check_unchanged(); });
    // Asked first, since the identity case has a null text too and would otherwise be taken for an
    // unchanged file.
    if (c.told) {
      // The true inode number, read past the altered calls. The check was told this number plus
      // one, so the failure names the higher number as the one found and the true one as the one
      // expected.
      struct stat status {};
      ASSERT_EQ(::stat(path.c_str(), &status), 0);
      const std::string identity = "device " + std::to_string(status.st_dev) + ", inode ";
      EXPECT_EQ(failure, changed(path, "it is another file (" + identity +
                                           std::to_string(status.st_ino + 1) + ", not " + identity +
                                           std::to_string(status.st_ino) + ")"));
    } else if (c.how == nullptr) {
      EXPECT_FALSE(failure) << *failure;
    } else {
      EXPECT_EQ(failure, changed(path, c.how));
    }
  }
}

TEST(HeldFile, ACheckWhoseFstatFailsIsAFailureOfItsOwn) {
  TempDir dir;
  const fs::path path = write_input(dir);
  testing::FaultySystemCalls calls;
  // The open's own fstat is the first and succeeds; the second, made by the check, fails with EIO.
  // The failure must then carry the host's error and not claim that the file changed.
  calls.add({SystemCall::fstat, "DATA.DAT", 2, EIO});
  HostFile file = open_held(path, calls);
  try {
    file.check_unchanged();
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind(), FailureKind::disk_media_error);
    EXPECT_EQ(failure.diagnostic(), "Disk Media Error: reading input record file " + path.string() +
                                        ": Input/output error");
  }
}

// The try either gives all the bytes asked for or reports false, and false is never an exception
// here, even for a failed read. For a held file the bytes must also lie within the size at open:
// 80 + 20 = 100 is given, 90 + 20 = 110 is not, though the grown file has those bytes.
TEST(HeldFile, ATryFromTheCacheGivesOnlyEveryByteAsAtOpenAndLeavesTheFileAsItIs) {
  using Answer = testing::CachedInputCalls::Answer;
  struct Case {
    const char* name;
    Answer answer;
    bool held;
    std::uintmax_t size_now;  // the file is cut or grown to this before the try
    std::uint64_t offset;
    std::size_t bytes;
    bool used;  // whether the try gives the bytes
  };
  const std::vector<Case> cases = {
      {"cached", Answer::cached, true, 100, 10, 20, true},
      {"cached, ending at the size at open", Answer::cached, true, 100, 80, 20, true},
      {"cached, past the end of the file", Answer::cached, true, 100, 90, 20, false},
      {"cached, cut after open", Answer::cached, true, 50, 40, 20, false},
      {"cached, grown across the size at open", Answer::cached, true, 120, 90, 20, false},
      {"cached, grown, a file not held", Answer::cached, false, 120, 90, 20, true},
      {"not cached", Answer::not_cached, true, 100, 10, 20, false},
      {"no reads without waiting there", Answer::unsupported, true, 100, 10, 20, false},
      {"a kernel without the call", Answer::unknown_call, true, 100, 10, 20, false},
      {"a kernel without the flag", Answer::unknown_flag, true, 100, 10, 20, false},
      {"a failed read", Answer::failed, true, 100, 10, 20, false},
      {"half cached", Answer::half, true, 100, 10, 20, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path path = write_input(dir);
    testing::CachedInputCalls calls("DATA.DAT", c.answer);
    HostFile file = c.held ? open_held(path, calls)
                           : HostFile::open_for_reading(path, "input record file", calls);
    fs::resize_file(path, c.size_now);
    // 0xEE is neither a digit nor the zero that a grown file is filled with, so a buffer left
    // untouched cannot match the file.
    Bytes buffer(c.bytes, 0xEE);
    EXPECT_EQ(file.read_at_if_cached(c.offset, buffer), c.used);
    // One attempt whatever the answer: a refusal is not tried again.
    EXPECT_EQ(calls.tries(), 1);
    if (c.used) {
      // Read back from the disk because the grown file not held gives ten digits followed by ten
      // zero bytes, which are no part of the text first written.
      const Bytes on_disk = testing::read_file(path);
      const auto from = on_disk.begin() + static_cast<std::ptrdiff_t>(c.offset);
      EXPECT_EQ(buffer, Bytes(from, from + static_cast<std::ptrdiff_t>(c.bytes)));
    }
    // The reads in order still begin at the start.
    Bytes first(10);
    ASSERT_EQ(file.read_next(first), 10u);
    EXPECT_EQ(first, testing::to_bytes("0123456789"));
  }
}

TEST(HeldFile, BytesSkippedAreWhereTheReadsInOrderGoOnOrTheSkipsOwnFailure) {
  TempDir dir;
  const fs::path path = write_input(dir);
  {
    HostFile file = open_held(path);
    Bytes bytes(10);
    ASSERT_EQ(file.read_next(bytes), 10u);
    // 10 bytes read and 35 skipped put the next read at byte 45, whose digit is 5; ten more bytes
    // lead to 55.
    file.skip_next(35);
    EXPECT_EQ(file.next_read_position(), 45u);
    ASSERT_EQ(file.read_next(bytes), 10u);
    EXPECT_EQ(bytes, testing::to_bytes("5678901234"));
    EXPECT_EQ(file.next_read_position(), 55u);
  }
  testing::FaultySystemCalls calls;
  // The first lseek on the file is the one the skip makes, so the open goes through and the skip
  // fails.
  calls.add({SystemCall::lseek, "DATA.DAT", 1, EIO});
  HostFile file = open_held(path, calls);
  try {
    file.skip_next(40);
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.diagnostic(), "Disk Media Error: reading input record file " + path.string() +
                                        ": Input/output error");
  }
  // A skip that failed must leave the position alone; counting the 40 bytes anyway would put later
  // reads in order at the wrong place.
  EXPECT_EQ(file.next_read_position(), 0u);
}

}  // namespace
}  // namespace vuvudava
