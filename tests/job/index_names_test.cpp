// Every kind of index name, and every way a job can end: a job that succeeds
// puts the new index where the name leads (a link stays a link, the earlier
// index's mode stays), and a job that fails, is interrupted or is refused
// leaves the earlier index, or its target, byte for byte as it was, with no
// other file left behind.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "replace/staged_output.h"
#include "support/child_job.h"
#include "support/faulty_system_calls.h"
#include "support/job_run.h"
#include "support/sample_job.h"
#include "support/temp_dir.h"

namespace vuvudava {
namespace {

using testing::banner_row;

namespace fs = std::filesystem;
using testing::Bytes;
using testing::FaultySystemCalls;
using testing::TempDir;

const Bytes earlier_index = testing::to_bytes("000002\r\n000001\r\n\x1A");

mode_t default_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

mode_t mode_of(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

// Where a job's index name leads, set up by a kind of index name.
struct Scene {
  TempDir dir;    // the job's directory, with IDX.TXT
  TempDir other;  // another directory
  // The regular file the index goes to; empty for a device or FIFO.
  fs::path target;
  bool earlier = false;  // target holds earlier_index
  mode_t mode = 0;       // target's mode after a successful job
  bool replaced = true;  // the target is replaced, not written in place
  // Files that must hold earlier_index after every job (other hard links).
  std::vector<fs::path> keep_earlier;
  // Names expected in each directory after any job ($$$.TMP aside).
  std::set<std::string> in_dir;
  std::set<std::string> in_other;
  // Read end of a FIFO index, and what a successful job must have sent.
  int fifo_reader = -1;
  // A file mounted over the index name, unmounted at the end.
  bool mounted = false;
  // Owner and group of an earlier index the job must keep.
  std::optional<std::pair<uid_t, gid_t>> owner;

  ~Scene() {
    if (fifo_reader >= 0) ::close(fifo_reader);
    if (mounted) ::umount2((dir / "IDX.TXT").c_str(), MNT_DETACH);
  }
};

void write_earlier(const fs::path& path, mode_t mode) {
  testing::write_file(path, earlier_index);
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

struct IndexKind {
  const char* name;
  // Sets up the scene; returns a reason when the host cannot give this kind.
  std::function<std::optional<std::string>(Scene&)> make;
};

const std::vector<IndexKind>& index_kinds() {
  static const std::vector<IndexKind> kinds = {
      {"no earlier index",
       [](Scene& s) -> std::optional<std::string> {
         s.target = s.dir / "IDX.TXT";
         s.mode = default_mode();
         return std::nullopt;
       }},
      {"plain file",
       [](Scene& s) -> std::optional<std::string> {
         s.target = s.dir / "IDX.TXT";
         write_earlier(s.target, 0640);
         s.earlier = true;
         s.mode = 0640;
         return std::nullopt;
       }},
      {"symbolic link to a file in another directory",
       [](Scene& s) -> std::optional<std::string> {
         s.target = s.other / "REAL.IDX";
         write_earlier(s.target, 0644);
         s.earlier = true;
         s.mode = 0644;
         fs::create_symlink(s.target, s.dir / "IDX.TXT");
         s.in_other = {"REAL.IDX"};
         return std::nullopt;
       }},
      {"chain of links, the last one relative",
       [](Scene& s) -> std::optional<std::string> {
         s.target = s.other / "REAL.IDX";
         write_earlier(s.target, 0644);
         s.earlier = true;
         s.mode = 0644;
         fs::create_symlink("LINK2", s.dir / "IDX.TXT");
         fs::create_symlink("../" + s.other.path().filename().string() + "/REAL.IDX",
                            s.dir / "LINK2");
         s.in_dir = {"LINK2"};
         s.in_other = {"REAL.IDX"};
         return std::nullopt;
       }},
      {"dangling link",
       [](Scene& s) -> std::optional<std::string> {
         s.target = s.other / "NEW.IDX";
         s.mode = default_mode();
         fs::create_symlink(s.target, s.dir / "IDX.TXT");
         return std::nullopt;
       }},
      {"hard-linked file",
       [](Scene& s) -> std::optional<std::string> {
         s.target = s.dir / "IDX.TXT";
         write_earlier(s.target, 0644);
         s.earlier = true;
         s.mode = 0644;
         fs::create_hard_link(s.target, s.other / "COPY.IDX");
         s.keep_earlier = {s.other / "COPY.IDX"};
         s.in_other = {"COPY.IDX"};
         return std::nullopt;
       }},
      {"read-only earlier index",
       [](Scene& s) -> std::optional<std::string> {
         s.target = s.dir / "IDX.TXT";
         write_earlier(s.target, 0444);
         s.earlier = true;
         s.mode = 0444;
         return std::nullopt;
       }},
      {"private earlier index",
       [](Scene& s) -> std::optional<std::string> {
         s.target = s.dir / "IDX.TXT";
         write_earlier(s.target, 0600);
         s.earlier = true;
         s.mode = 0600;
         return std::nullopt;
       }},
      {"earlier index of another owner",
       [](Scene& s) -> std::optional<std::string> {
         if (::geteuid() != 0) return "only root can give a file away";
         s.target = s.dir / "IDX.TXT";
         write_earlier(s.target, 0640);
         if (::chown(s.target.c_str(), 4321, 4322) != 0) return std::string(std::strerror(errno));
         s.earlier = true;
         s.mode = 0640;
         s.owner = std::pair<uid_t, gid_t>{4321, 4322};
         return std::nullopt;
       }},
      {"FIFO",
       [](Scene& s) -> std::optional<std::string> {
         if (::mkfifo((s.dir / "IDX.TXT").c_str(), 0600) != 0) return "no FIFO here";
         s.fifo_reader = ::open((s.dir / "IDX.TXT").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
         s.replaced = false;
         return std::nullopt;
       }},
      {"link to a device",
       [](Scene& s) -> std::optional<std::string> {
         if (!fs::exists("/dev/null")) return "no /dev/null";
         fs::create_symlink("/dev/null", s.dir / "IDX.TXT");
         s.replaced = false;
         return std::nullopt;
       }},
      {"file mounted over the name",
       [](Scene& s) -> std::optional<std::string> {
         s.target = s.dir / "IDX.TXT";
         write_earlier(s.other / "BOUND.IDX", 0644);
         testing::write_file(s.target, "");
         if (::mount((s.other / "BOUND.IDX").c_str(), s.target.c_str(), nullptr, MS_BIND,
                     nullptr) != 0) {
           return std::string("cannot bind a file: ") + std::strerror(errno);
         }
         s.mounted = true;
         s.earlier = true;
         s.mode = 0644;
         s.replaced = false;
         s.in_other = {"BOUND.IDX"};
         return std::nullopt;
       }},
  };
  return kinds;
}

enum class Ending { success, failed_in_the_scan, failed_at_the_end, interrupted, refused };

const char* name_of(Ending ending) {
  switch (ending) {
    case Ending::success:
      return "a successful job";
    case Ending::failed_in_the_scan:
      return "a job failing in the scan";
    case Ending::failed_at_the_end:
      return "a job failing at its last step";
    case Ending::interrupted:
      return "an interrupted job";
    case Ending::refused:
      return "a job refused for another one";
  }
  return "?";
}

// Runs the job of the scene's directory so that it ends as asked; returns its
// exit status, or nothing when that ending is not possible for the kind.
std::optional<int> run_ending(Scene& s, Ending ending) {
  FaultySystemCalls calls;
  JobOptions options;
  options.system_calls = &calls;
  switch (ending) {
    case Ending::success:
      return testing::run_job_in(s.dir.path(), options).exit_status;
    case Ending::failed_in_the_scan:
      calls.add({SystemCall::read, "DATA.DAT", 1, EIO});
      return testing::run_job_in(s.dir.path(), options).exit_status;
    case Ending::failed_at_the_end:
      // Once the new index has the name, the directory's flush fails; a file
      // written in place fails its own flush. A copy into a mount point that
      // fails halfway cannot keep the earlier contents.
      if (s.mounted) return std::nullopt;
      calls.add(s.replaced ? testing::on_directory(SystemCall::fsync, 1, EIO)
                           : FaultySystemCalls::Fault{SystemCall::fsync, "", 1, EIO});
      return testing::run_job_in(s.dir.path(), options).exit_status;
    case Ending::interrupted: {
      if (!testing::forked_jobs_see_signals) return std::nullopt;
      testing::ChildJob child(s.dir.path(), {SystemCall::read, "DATA.DAT", 1});
      if (!child.wait_for_pause()) return -1;
      ::kill(child.pid(), SIGTERM);
      return child.wait();
    }
    case Ending::refused: {
      // Names written in place as the job goes have no lock.
      if (s.target.empty()) return std::nullopt;
      StagedOutput other_job =
          StagedOutput::create(HostPath(s.dir / "IDX.TXT", host_system_calls()), "index file");
      const int status = testing::run_job_in(s.dir.path()).exit_status;
      other_job.abandon();
      return status;
    }
  }
  return std::nullopt;
}

Bytes drained(int fd) {
  Bytes bytes;
  std::uint8_t buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) return bytes;
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
}

TEST(IndexNames, EveryKindOfNameKeepsItsPromisesWhateverTheEnding) {
  const testing::SampleJob job = testing::make_sample_job({100, 8});
  for (const IndexKind& kind : index_kinds()) {
    for (const Ending ending : {Ending::success, Ending::failed_in_the_scan,
                                Ending::failed_at_the_end, Ending::interrupted, Ending::refused}) {
      SCOPED_TRACE(std::string(kind.name) + ", " + name_of(ending));
      Scene s;
      if (const std::optional<std::string> reason = kind.make(s)) {
        std::cout << "skipped " << kind.name << ": " << *reason << "\n";
        break;
      }
      testing::write_sample_job(job, s.dir.path());
      const fs::path name = s.dir / "IDX.TXT";
      const std::optional<fs::path> link =
          fs::is_symlink(name) ? std::optional(fs::read_symlink(name)) : std::nullopt;
      struct stat before {};
      const bool name_existed = ::lstat(name.c_str(), &before) == 0;

      const std::optional<int> status = run_ending(s, ending);
      if (!status) continue;
      const bool succeeded = ending == Ending::success;
      const int expected_status = succeeded ? 0 : ending == Ending::interrupted ? 128 + SIGTERM : 1;
      EXPECT_EQ(*status, expected_status);

      // The name itself: the same link, or the same kind of file.
      if (link) {
        ASSERT_TRUE(fs::is_symlink(name));
        EXPECT_EQ(fs::read_symlink(name), *link);
      }
      struct stat after {};
      const bool name_exists = ::lstat(name.c_str(), &after) == 0;
      EXPECT_EQ(name_exists, name_existed || succeeded);
      if (name_existed) {
        EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
      }

      if (!s.target.empty()) {
        if (succeeded) {
          EXPECT_EQ(testing::read_file(s.target), job.index);
          EXPECT_EQ(mode_of(s.target), s.mode);
        } else if (s.earlier) {
          EXPECT_EQ(testing::read_file(s.target), earlier_index);
          EXPECT_EQ(mode_of(s.target), s.mode);
        } else {
          EXPECT_FALSE(fs::exists(s.target));
        }
        if (s.owner && fs::exists(s.target)) {
          struct stat status {};
          ASSERT_EQ(::stat(s.target.c_str(), &status), 0);
          EXPECT_EQ(status.st_uid, s.owner->first);
          EXPECT_EQ(status.st_gid, s.owner->second);
        }
        // A file mounted over the name is written in place: the bound file
        // is the same one.
        if (s.mounted) {
          EXPECT_EQ(after.st_ino, before.st_ino);
        }
      }
      if (s.fifo_reader >= 0 && succeeded) {
        EXPECT_EQ(drained(s.fifo_reader), job.index);
      }
      for (const fs::path& kept : s.keep_earlier) {
        EXPECT_EQ(testing::read_file(kept), earlier_index) << kept;
      }

      std::set<std::string> in_dir = testing::file_names(s.dir.path());
      in_dir.erase("$$$.TMP");
      std::set<std::string> expected_in_dir = s.in_dir;
      expected_in_dir.insert({"TRAVU.DAT", "DATA.DAT"});
      if (name_existed || succeeded) expected_in_dir.insert("IDX.TXT");
      EXPECT_EQ(in_dir, expected_in_dir);
      std::set<std::string> expected_in_other = s.in_other;
      if (succeeded && s.target.parent_path() == s.other.path()) {
        expected_in_other.insert(s.target.filename().string());
      }
      EXPECT_EQ(testing::file_names(s.other.path()), expected_in_other);
      EXPECT_FALSE(fs::exists("/dev/null.lock"));
      EXPECT_EQ(testing::read_file(s.dir / "DATA.DAT"), job.data);
    }
  }
}

// An index name that leads to the control file, however it is spelt and
// whichever control file the job reads, is refused before anything is created
// or truncated; so is a work file that is the control file under another
// name.
TEST(IndexNames, IndexNamedLikeTheControlFileIsRefused) {
  struct Case {
    const char* index_name;
    const char* extra;  // a link to the control file made first ("" for none)
    bool hard;
    const char* location = "0002:0004";
    const char* role = "index file";
    const char* control = "TRAVU.DAT";  // another one is named by the command line
  };
  for (const Case& c : {Case{"TRAVU.DAT", "", false}, Case{"travu.dat", "", false},
                        Case{"Travu.Dat", "", false}, Case{"TRAVU.dat", "", false},
                        Case{"a:travu.DAT", "", false}, Case{"./TRAVU.DAT", "", false},
                        Case{"JOB.LNK", "JOB.LNK", false}, Case{"JOB.HRD", "JOB.HRD", true},
                        Case{"IDX.TXT", "$$$.TMP", true, "0002:0005", "work file"},
                        Case{"job.ctl", "", false, "0002:0004", "index file", "JOB.CTL"},
                        Case{"JOB.LNK", "JOB.LNK", false, "0002:0004", "index file", "JOB.CTL"}}) {
    SCOPED_TRACE(std::string(c.index_name) + " " + c.extra + " " + c.control);
    testing::SampleShape shape{100, 8};
    shape.index_name = c.index_name;
    const testing::SampleJob job = testing::make_sample_job(shape);
    TempDir dir;
    testing::write_sample_job(job, dir.path());
    JobOptions options;
    if (std::string_view(c.control) != "TRAVU.DAT") {
      fs::rename(dir / "TRAVU.DAT", dir / c.control);
      options.control_file = c.control;
    }
    std::set<std::string> files = {c.control, "DATA.DAT"};
    if (*c.extra != '\0') {
      if (c.hard) {
        fs::create_hard_link(dir / c.control, dir / c.extra);
      } else {
        fs::create_symlink(c.control, dir / c.extra);
      }
      files.insert(c.extra);
    }
    const testing::JobRun run = testing::run_job_in(dir.path(), options);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(testing::text_rows(run.screen),
              (std::vector<std::string>{
                  banner_row, "", std::string("File already open at address ") + c.location}));
    EXPECT_EQ(run.standard_error.rfind(
                  std::string("vuvudava: File already open: creating ") + c.role + " ", 0),
              0u)
        << run.standard_error;
    EXPECT_NE(run.standard_error.find(": it is the control file\n"), std::string::npos)
        << run.standard_error;
    EXPECT_EQ(testing::read_file(dir / c.control), testing::to_bytes(job.control));
    EXPECT_EQ(testing::file_names(dir.path()), files);
  }
}

}  // namespace
}  // namespace vuvudava
