// The program on a real terminal: a detached tmux session of 80 x 25.

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace vuvudava {
namespace {

using namespace std::chrono_literals;

struct CommandResult {
  // Stays -1 when no pipe could be made, and is set to -1 again when the child ends by a signal.
  int exit_status = -1;
  std::string output;
};

// Runs a command (no shell) and collects its standard output; standard error
// is dropped.
CommandResult run_command(const std::vector<std::string>& arguments) {
  int ends[2];
  if (::pipe(ends) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(ends[1], STDOUT_FILENO);
    ::close(ends[0]);
    ::close(ends[1]);
    ::freopen("/dev/null", "w", stderr);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    // execvp finds the end of the list by this null pointer. The other entries point into the
    // strings of arguments, which stay alive until the call.
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(ends[1]);
  CommandResult result;
  char buffer[4096];
  ssize_t got;
  // Reads until every write end is closed, which is why the parent closes its own first. Waiting
  // for the child before reading could hang: a child that fills the pipe blocks until someone
  // reads.
  while ((got = ::read(ends[0], buffer, sizeof buffer)) > 0) {
    result.output.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // A command that cannot be executed gives 127, from _exit in the child.
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A final newline adds no row, but empty lines in between are kept: "a\n\nb\n" gives three rows.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// For the shell that tmux starts. The text must hold no single quote, which would end the quoting
// early.
std::string quoted(const std::string& text) {
  return "'" + text + "'";
}

// A tmux server of its own for one test, killed at the end. Its socket lies
// in the test's directory, so that nothing of it stays behind.
class TmuxServer {
 public:
  explicit TmuxServer(const std::filesystem::path& socket) : socket_(socket.string()) {}
  ~TmuxServer() { run({"kill-server"}); }
  TmuxServer(const TmuxServer&) = delete;
  TmuxServer& operator=(const TmuxServer&) = delete;

  CommandResult run(std::vector<std::string> arguments) const {
    // The socket option has to stand before the tmux command: {"kill-server"} becomes tmux -S
    // socket kill-server.
    arguments.insert(arguments.begin(), {"tmux", "-S", socket_});
    return run_command(arguments);
  }

 private:
  std::string socket_;
};

TEST(TerminalTest, MissingControlFileIsReportedBelowTheBanner) {
  if (run_command({"tmux", "-V"}).exit_status != 0) GTEST_SKIP() << "tmux is not installed";

  const testing::TempDir directory;  // no TRAVU.DAT in it
  testing::write_file(directory / "tmux.conf", "set -g status off\n");
  // Declared after the directory, so destroyed before it: the server is gone when its socket's
  // directory is removed.
  const TmuxServer tmux(directory / "tmux.socket");
  // The semicolon makes DONE appear even when the program fails, as it does here. The sleep keeps
  // the session open long enough to capture the pane.
  const std::string job = "cd " + quoted(directory.path().string()) + " && " +
                          quoted(VUVUDAVA_PROGRAM) + "; echo DONE; sleep 5";
  ASSERT_EQ(tmux.run({"-f", (directory / "tmux.conf").string(), "new-session", "-d", "-x", "80",
                      "-y", "25", "-s", "job", job})
                .exit_status,
            0)
      << "tmux did not start the session";

  std::vector<std::string> rows;
  bool done = false;
  for (const auto deadline = std::chrono::steady_clock::now() + 20s;
       !done && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(100ms);
    rows = lines_of(tmux.run({"capture-pane", "-p", "-t", "job"}).output);
    // Only a row that starts with DONE counts.
    for (const std::string& row : rows) done = done || row.rfind("DONE", 0) == 0;
  }
  std::string pane;
  for (const std::string& row : rows) pane += row + "\n";
  ASSERT_TRUE(done) << "the program did not end in time; the pane:\n" << pane;

  ASSERT_GE(rows.size(), 3u) << pane;
  // 32 spaces and the 15 characters of the banner make 47; the next check allows nothing but
  // spaces after them.
  EXPECT_EQ(rows[0].substr(0, 47), std::string(32, ' ') + "V U V U D A V A") << pane;
  EXPECT_EQ(rows[0].find_first_not_of(' ', 47), std::string::npos) << pane;
  EXPECT_EQ(rows[2].rfind("File not found", 0), 0u) << pane;
}

}  // namespace
}  // namespace vuvudava
