// The README's worked example of COBOL records runs as written: the script
// makes the records the repository holds, the control file its printf line
// writes is the one in examples/cobol, and the note, the table of --show
// --text=cp037 and the read-back script's output are what the README shows.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace vuvudava {
namespace {

const std::filesystem::path source_dir = VUVUDAVA_SOURCE_DIR;

std::string text_of(const std::filesystem::path& path) {
  const testing::Bytes bytes = testing::read_file(path);
  return std::string(bytes.begin(), bytes.end());
}

// The text of the README's first fenced block after the text after whose
// opening line is opening (```sh, ```python, ```), without its fences.
std::string block_after(const std::string& readme, const std::string& after,
                        const std::string& opening) {
  const std::size_t anchor = readme.find(after);
  EXPECT_NE(anchor, std::string::npos) << after;
  const std::size_t start = readme.find("\n" + opening + "\n", anchor + after.size());
  EXPECT_NE(start, std::string::npos) << opening << " after " << after;
  const std::size_t body = start + opening.size() + 2;
  const std::size_t end = readme.find("\n```\n", body - 1);
  return readme.substr(body, end + 1 - body);
}

// Runs a shell command in directory; its standard output, or nothing when it
// fails.
std::optional<std::string> shell_output(const std::string& command,
                                        const std::filesystem::path& directory) {
  const std::string line = "cd '" + directory.string() + "' && " + command;
  FILE* output = ::popen(line.c_str(), "r");
  if (output == nullptr) return std::nullopt;
  std::string text;
  char buffer[4096];
  while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, output)) {
    text.append(buffer, got);
  }
  if (::pclose(output) != 0) return std::nullopt;
  return text;
}

TEST(CobolExample, RunsAsTheReadmeShowsIt) {
  if (std::system("command -v python3 > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "python3 is not installed";
  }
  const std::string readme = text_of(source_dir / "README.md");
  const std::filesystem::path example = source_dir / "examples" / "cobol";
  const testing::TempDir dir;
  std::filesystem::copy_file(example / "make_accounts.py", dir / "make_accounts.py");

  // The commands of the README, with the program where this build has it.
  const std::string commands = block_after(readme, "A worked example:", "```sh");
  const std::size_t printf_line = commands.find("printf ");
  ASSERT_NE(printf_line, std::string::npos) << commands;
  ASSERT_NE(commands.find("python3 make_accounts.py\n"), std::string::npos) << commands;
  ASSERT_TRUE(shell_output("python3 make_accounts.py", dir.path()));
  ASSERT_TRUE(shell_output(
      commands.substr(printf_line, commands.find('\n', printf_line) - printf_line), dir.path()));
  EXPECT_EQ(testing::read_file(dir / "ACCOUNTS.DAT"), testing::read_file(example / "ACCOUNTS.DAT"));
  EXPECT_EQ(testing::read_file(dir / "TRAVU.DAT"), testing::read_file(example / "TRAVU.DAT"));

  const testing::ProgramResult run = testing::run_program({}, dir.path());
  ASSERT_EQ(run.exit_status, 0) << run.standard_error;
  EXPECT_EQ(run.standard_error,
            block_after(readme, "the same at every thread count and in every mode:", "```"));
  ASSERT_NE(commands.find("../../build/vuvudava --show --text=cp037\n"), std::string::npos);
  const testing::ProgramResult show = testing::run_program({"--show", "--text=cp037"}, dir.path());
  ASSERT_EQ(show.exit_status, 0) << show.standard_error;
  EXPECT_EQ(show.standard_output,
            block_after(readme, "../../build/vuvudava --show --text=cp037\n```", "```"));

  // The read-back script, and the first and the invalid records it prints.
  testing::write_file(
      dir / "read_back.py",
      block_after(readme, "Without `--text` the names show as their bytes", "```python"));
  const std::optional<std::string> read_back = shell_output("python3 read_back.py", dir.path());
  ASSERT_TRUE(read_back);
  EXPECT_EQ(read_back->substr(0, read_back->find('\n')), "3 VOGEL, PAUL 999999.99");
  EXPECT_NE(read_back->find("\n12 OTTO, SVEN no balance\n"), std::string::npos) << *read_back;
}

}  // namespace
}  // namespace vuvudava
