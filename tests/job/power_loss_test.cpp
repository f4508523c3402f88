// Power lost at any moment of a job, simulated at the system-call seam: the
// job's calls are recorded, and for every prefix of them the disk is rebuilt
// as it might be if the power failed right after it: a file's contents as of
// its last completed flush, a directory's names as of its last completed
// flush. The index found by its name is then the earlier one or the complete
// new one, never a mix, a torn or an empty file; after the job has ended it is
// the new one.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/job_modes.h"
#include "support/job_run.h"
#include "support/sample_job.h"
#include "support/temp_dir.h"

namespace vuvudava {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::TempDir;

const Bytes earlier_index = testing::to_bytes("000002\r\n000001\r\n\x1A");

// The names of a directory and the inodes they lead to.
using Names = std::map<std::string, ino_t>;

Names names_of(const fs::path& directory) {
  Names names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    struct stat status {};
    if (::lstat(entry.path().c_str(), &status) == 0) {
      names[entry.path().filename().string()] = status.st_ino;
    }
  }
  return names;
}

Bytes contents_of_descriptor(int fd) {
  const int copy = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC);
  if (copy < 0) return {};
  Bytes bytes;
  std::uint8_t buffer[65536];
  for (off_t offset = 0;;) {
    const ssize_t got = ::pread(copy, buffer, sizeof buffer, offset);
    if (got <= 0) break;
    bytes.insert(bytes.end(), buffer, buffer + got);
    offset += got;
  }
  ::close(copy);
  return bytes;
}

// The host's calls, counted, with a snapshot at every completed flush: of the
// job directory's names, or of the flushed file's contents.
class PowerLossRecorder final : public SystemCalls {
 public:
  struct Flush {
    int after_call;              // the flush was the call of this number, from 1
    std::optional<Names> names;  // a flush of the job directory
    ino_t inode = 0;             // otherwise a flush of this file
    Bytes contents;
  };

  explicit PowerLossRecorder(const fs::path& directory) : directory_(directory) {
    struct stat status {};
    ::stat(directory.c_str(), &status);
    directory_inode_ = status.st_ino;
  }

  int calls() const { return calls_; }
  const std::vector<Flush>& flushes() const { return flushes_; }

  int open(const char* path, int flags, mode_t mode) override {
    return counted(host_.open(path, flags, mode));
  }
  int close(int fd) override { return counted(host_.close(fd)); }
  ssize_t read(int fd, void* buffer, std::size_t count) override {
    return counted(host_.read(fd, buffer, count));
  }
  ssize_t pread(int fd, void* buffer, std::size_t count, off_t offset) override {
    return counted(host_.pread(fd, buffer, count, offset));
  }
  ssize_t write(int fd, const void* buffer, std::size_t count) override {
    return counted(host_.write(fd, buffer, count));
  }
  int fstat(int fd, struct stat* status) override { return counted(host_.fstat(fd, status)); }
  int stat(const char* path, struct stat* status) override {
    return counted(host_.stat(path, status));
  }
  int lstat(const char* path, struct stat* status) override {
    return counted(host_.lstat(path, status));
  }
  int fcntl(int fd, int command, int argument) override {
    return counted(host_.fcntl(fd, command, argument));
  }
  int flock(int fd, int operation) override { return counted(host_.flock(fd, operation)); }
  int ftruncate(int fd, off_t length) override { return counted(host_.ftruncate(fd, length)); }
  int dup(int fd) override { return counted(host_.dup(fd)); }
  int rename(const char* from, const char* to) override { return counted(host_.rename(from, to)); }
  int unlink(const char* path) override { return counted(host_.unlink(path)); }
  int list_directory(const char* path, std::vector<std::string>& names) override {
    return counted(host_.list_directory(path, names));
  }
  ssize_t readlink(const char* path, char* buffer, std::size_t size) override {
    return counted(host_.readlink(path, buffer, size));
  }
  int statx(int directory_fd, const char* path, int flags, unsigned mask,
            struct statx* status) override {
    return counted(host_.statx(directory_fd, path, flags, mask, status));
  }
  int fsync(int fd) override {
    const int result = counted(host_.fsync(fd));
    if (result == 0) record_flush(fd);
    return result;
  }
  int fchmod(int fd, mode_t mode) override { return counted(host_.fchmod(fd, mode)); }
  int fchown(int fd, uid_t owner, gid_t group) override {
    return counted(host_.fchown(fd, owner, group));
  }
  int linkat(int from_directory_fd, const char* from, int to_directory_fd, const char* to,
             int flags) override {
    return counted(host_.linkat(from_directory_fd, from, to_directory_fd, to, flags));
  }
  int renameat2(int from_directory_fd, const char* from, int to_directory_fd, const char* to,
                unsigned flags) override {
    return counted(host_.renameat2(from_directory_fd, from, to_directory_fd, to, flags));
  }
  // Started writes reach nothing durable: no snapshot.
  int sync_file_range(int fd, off_t offset, off_t bytes, unsigned flags) override {
    return counted(host_.sync_file_range(fd, offset, bytes, flags));
  }
  ssize_t preadv2(int fd, void* buffer, std::size_t count, off_t offset, int flags) override {
    return counted(host_.preadv2(fd, buffer, count, offset, flags));
  }
  off_t lseek(int fd, off_t offset, int whence) override {
    return counted(host_.lseek(fd, offset, whence));
  }
  // A hint changes nothing on the disk, and may come from a thread of its
  // own: not counted.
  int posix_fadvise(int fd, off_t offset, off_t length, int advice) override {
    return host_.posix_fadvise(fd, offset, length, advice);
  }
  int kill(pid_t process, int signal_number) override {
    return counted(host_.kill(process, signal_number));
  }

 private:
  template <typename Result>
  Result counted(Result result) {
    ++calls_;
    return result;
  }

  void record_flush(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return;
    if (S_ISDIR(status.st_mode)) {
      if (status.st_ino == directory_inode_) {
        flushes_.push_back({calls_, names_of(directory_), 0, {}});
      }
    } else if (S_ISREG(status.st_mode)) {
      flushes_.push_back({calls_, std::nullopt, status.st_ino, contents_of_descriptor(fd)});
    }
  }

  SystemCalls& host_ = host_system_calls();
  fs::path directory_;
  ino_t directory_inode_ = 0;
  int calls_ = 0;
  std::vector<Flush> flushes_;
};

// What the index name shows on the disk after a power loss that follows call
// number `after`: nothing, or the contents of the file it leads to.
std::optional<Bytes> durable_index(const PowerLossRecorder& recorder, int after,
                                   const Names& names_at_start,
                                   const std::map<ino_t, Bytes>& contents_at_start) {
  Names names = names_at_start;
  for (const PowerLossRecorder::Flush& flush : recorder.flushes()) {
    if (flush.after_call <= after && flush.names) names = *flush.names;
  }
  const auto named = names.find("IDX.TXT");
  if (named == names.end()) return std::nullopt;
  const ino_t inode = named->second;
  // A file never flushed may have lost all it was given.
  Bytes contents;
  if (const auto found = contents_at_start.find(inode); found != contents_at_start.end()) {
    contents = found->second;
  }
  for (const PowerLossRecorder::Flush& flush : recorder.flushes()) {
    if (flush.after_call <= after && !flush.names && flush.inode == inode) {
      contents = flush.contents;
    }
  }
  return contents;
}

TEST(PowerLoss, TheIndexOnTheDiskIsTheEarlierOrTheNewOneAfterEveryCall) {
  const testing::SampleJob job = testing::make_sample_job({3000, 8});
  for (const testing::JobMode& mode : testing::job_modes()) {
    for (const bool earlier : {false, true}) {
      SCOPED_TRACE(std::string(mode.name) + (earlier ? ", with an earlier index" : ""));
      TempDir dir;
      testing::write_sample_job(job, dir.path());
      std::map<ino_t, Bytes> contents_at_start;
      if (earlier) {
        testing::write_file(dir / "IDX.TXT", earlier_index);
        contents_at_start[names_of(dir.path()).at("IDX.TXT")] = earlier_index;
      }
      // What was there before the job is taken to be on the disk.
      const Names names_at_start = names_of(dir.path());

      PowerLossRecorder recorder(dir.path());
      JobOptions options;
      mode.apply(options);
      options.system_calls = &recorder;
      const testing::JobRun run = testing::run_job_in(dir.path(), options);
      ASSERT_EQ(run.exit_status, 0) << run.standard_error;
      ASSERT_EQ(testing::read_file(dir / "IDX.TXT"), job.index);

      bool showed_earlier = false;
      bool showed_new = false;
      for (int after = 0; after <= recorder.calls(); ++after) {
        const std::optional<Bytes> index =
            durable_index(recorder, after, names_at_start, contents_at_start);
        const bool is_new = index && *index == job.index;
        const bool is_earlier = earlier ? index && *index == earlier_index : !index;
        ASSERT_TRUE(is_new || is_earlier)
            << "power lost after call " << after << " of " << recorder.calls() << ": "
            << (index ? std::to_string(index->size()) + " bytes" : std::string("no index"));
        showed_earlier = showed_earlier || is_earlier;
        showed_new = showed_new || is_new;
        if (after == recorder.calls()) {
          EXPECT_TRUE(is_new) << "the job's index is not on the disk";
        }
      }
      EXPECT_TRUE(showed_earlier && showed_new);
    }
  }
}

}  // namespace
}  // namespace vuvudava
