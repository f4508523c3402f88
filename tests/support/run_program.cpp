/*
 * Starts the built program as a child process with its output going to files, then gives back
 * those files' text and the exit status. run starts a child and waits for it in one call, for the
 * run_program functions; RunningProgram leaves it running, so that a test can watch its standard
 * error or use its pid meanwhile. Both start it through start_capturing and spawn_program. A child
 * can be reaped only once, so RunningProgram keeps ended_ and status_ for the calls that come
 * after.
 */
#include "support/run_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/temp_dir.h"

extern char** environ;

namespace vuvudava::testing {

namespace {

// Starts argv_text[0] with argv_text as its arguments, standard input closed
// and its output into out_path and err_path.
pid_t start_capturing(std::vector<std::string> argv_text, const std::string& out_path,
                      const std::string& err_path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 0 is opened on /dev/null, so a read of standard input meets the end of the file at
  // once.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  // argv_text is passed as a copy, so its front is still there for the error message.
  const std::optional<pid_t> pid = spawn_program(argv_text, actions);
  posix_spawn_file_actions_destroy(&actions);
  if (!pid) throw std::runtime_error("cannot start " + argv_text.front());
  return *pid;
}

// Runs the program and waits for it, at most until limit when one is given;
// with measure, through the tool that measures its peak memory.
std::optional<ProgramResult> run(const std::vector<std::string>& arguments,
                                 const std::filesystem::path& directory,
                                 std::optional<std::chrono::milliseconds> limit,
                                 bool measure = false) {
  TempDir capture;
  const std::string out_path = (capture / "stdout").string();
  const std::string err_path = (capture / "stderr").string();

  const std::string rss_path = (capture / "peak_rss").string();
  const std::string program = measure ? VUVUDAVA_MEASURE_PEAK_MEMORY : program_path().string();
  const std::string directory_text = directory.string();
  std::vector<std::string> argv_text = {program, "-C", directory_text};
  // The measuring tool comes first, then the file for its figure, then the program with its own
  // arguments.
  if (measure) argv_text = {program, rss_path, program_path().string(), "-C", directory_text};
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  const pid_t pid = start_capturing(std::move(argv_text), out_path, err_path);

  int status = 0;
  if (limit) {
    const auto deadline = std::chrono::steady_clock::now() + *limit;
    // With WNOHANG, waitpid gives 0 while the child still runs, so the loop looks every 5 ms until
    // it ends or the deadline passes.
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        // SIGKILL cannot be caught, so this wait is short; it reaps the child, which would
        // otherwise stay as a zombie.
        waitpid(pid, &status, 0);
        return std::nullopt;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  } else if (waitpid(pid, &status, 0) != pid) {
    throw std::runtime_error("waitpid failed");
  }

  ProgramResult result;
  if (measure) {
    const Bytes rss = read_file(rss_path);
    result.peak_rss_kib = std::stol(std::string(rss.begin(), rss.end()));
  }
  // A death by signal is given as the shell does, 128 plus the signal's number: SIGKILL, 9,
  // becomes 137.
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  const Bytes out = read_file(out_path);
  const Bytes err = read_file(err_path);
  result.standard_output.assign(out.begin(), out.end());
  result.standard_error.assign(err.begin(), err.end());
  return result;
}

}  // namespace

std::optional<pid_t> spawn_program(std::vector<std::string> argv_text,
                                   const posix_spawn_file_actions_t& actions) {
  std::vector<char*> argv;
  // argv points into the strings of argv_text, which must stay unchanged until posix_spawn
  // returns. The list ends with a null pointer, as exec requires.
  for (std::string& argument : argv_text) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn takes argv.front() as a path and does not search PATH. It returns an error number,
  // so anything but 0 means that no child was started.
  if (posix_spawn(&pid, argv.front(), &actions, nullptr, argv.data(), environ) != 0) {
    return std::nullopt;
  }
  return pid;
}

RunningProgram::RunningProgram(const std::vector<std::string>& arguments,
                               const std::filesystem::path& directory) {
  // mkdtemp writes the chosen name over the X's, so the pattern must be a writable array.
  char pattern[] = "/tmp/vuvudava-program-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  capture_ = pattern;
  const std::string out_path = (capture_ / "stdout").string();
  const std::string err_path = (capture_ / "stderr").string();
  std::vector<std::string> argv_text = {program_path().string(), "-C", directory.string()};
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  pid_ = start_capturing(std::move(argv_text), out_path, err_path);
}

RunningProgram::~RunningProgram() {
  // Once the child has been reaped, its pid may belong to another process, so it is killed only
  // while ended_ is false.
  if (!ended_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
  }
  std::error_code error;
  // The overload with an error code reports a failure there instead of throwing out of the
  // destructor.
  std::filesystem::remove_all(capture_, error);
}

std::string RunningProgram::standard_error_so_far() const {
  const Bytes err = read_file(capture_ / "stderr");
  return std::string(err.begin(), err.end());
}

bool RunningProgram::has_ended() {
  // The call that finds the child ended also reaps it and fills status_, which wait reads later.
  if (!ended_ && waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
  return ended_;
}

bool RunningProgram::wait_for_standard_error(const std::string& text,
                                             std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (standard_error_so_far().find(text) == std::string::npos) {
    if (has_ended() || std::chrono::steady_clock::now() > deadline) {
      // One more look: the program may have written text after the last read and before it ended.
      return standard_error_so_far().find(text) != std::string::npos;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

ProgramResult RunningProgram::wait() {
  // After has_ended has reaped the child, a second waitpid would fail, so the stored status_ is
  // used.
  if (!ended_) {
    if (waitpid(pid_, &status_, 0) != pid_) throw std::runtime_error("waitpid failed");
    ended_ = true;
  }
  ProgramResult result;
  result.exit_status = WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
  const Bytes out = read_file(capture_ / "stdout");
  result.standard_output.assign(out.begin(), out.end());
  result.standard_error = standard_error_so_far();
  return result;
}

std::filesystem::path program_path() {
  return VUVUDAVA_PROGRAM;
}

ProgramResult run_program(const std::vector<std::string>& arguments,
                          const std::filesystem::path& directory) {
  // run gives nullopt only when a limit passes; with none given there is always a result to take.
  return *run(arguments, directory, std::nullopt);
}

ProgramResult run_program_measuring_memory(const std::vector<std::string>& arguments,
                                           const std::filesystem::path& directory) {
  return *run(arguments, directory, std::nullopt, true);
}

std::optional<ProgramResult> run_program_within(const std::vector<std::string>& arguments,
                                                const std::filesystem::path& directory,
                                                std::chrono::milliseconds limit) {
  return run(arguments, directory, limit);
}

}  // namespace vuvudava::testing
