// The manual page, as the build makes it, renders cleanly, names the same
// options as --help and the README, and the files under the install prefix
// the build is configured for.

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace vuvudava {
namespace {

const std::filesystem::path source_dir = VUVUDAVA_SOURCE_DIR;
const std::filesystem::path manual_page = VUVUDAVA_MANUAL_PAGE;

std::string text_of(const std::filesystem::path& path) {
  const testing::Bytes bytes = testing::read_file(path);
  return std::string(bytes.begin(), bytes.end());
}

// Option names in a text: "-C", "--memory", ...
std::set<std::string> options_in(const std::string& text) {
  static const std::regex option(R"((^|[^A-Za-z0-9-])(--?[A-Za-z][A-Za-z-]*))");
  std::set<std::string> names;
  for (auto match = std::sregex_iterator(text.begin(), text.end(), option);
       match != std::sregex_iterator(); ++match) {
    names.insert((*match)[2]);
  }
  return names;
}

// The options --help describes: the first column of its indented lines.
std::set<std::string> help_options() {
  const testing::TempDir dir;
  const testing::ProgramResult help = testing::run_program({"--help"}, dir.path());
  EXPECT_EQ(help.exit_status, 0);
  std::string column;
  std::istringstream in(help.standard_output);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("  -", 0) == 0) column += line.substr(0, line.find("  ", 2)) + "\n";
  }
  return options_in(column);
}

// The man(7) source without its font escapes and with plain hyphens.
std::string plain_manual_text(std::string text) {
  text = std::regex_replace(text, std::regex(R"(\\f[BIRP])"), "");
  text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
  text = std::regex_replace(text, std::regex(R"(\\c)"), "");
  return text;
}

// The options the manual page's OPTIONS section lists: the tags of its items.
std::set<std::string> manual_options() {
  const std::string page = text_of(manual_page);
  const std::size_t start = page.find("\n.SH OPTIONS\n");
  const std::size_t end = page.find("\n.SH ", start + 1);
  EXPECT_NE(start, std::string::npos);
  std::string tags;
  std::istringstream in(page.substr(start, end - start));
  bool tag_next = false;
  for (std::string line; std::getline(in, line);) {
    if (tag_next) tags += line + "\n";
    tag_next = line == ".TP";
  }
  return options_in(plain_manual_text(tags));
}

TEST(ManualPageTest, RendersWithoutAWarning) {
  const std::string page = manual_page.string();
  const std::string command = "groff -man -ww -z '" + page + "' 2>&1";
  if (std::system("command -v groff > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "groff is not installed";
  FILE* output = ::popen(command.c_str(), "r");
  ASSERT_NE(output, nullptr);
  std::string warnings;
  char buffer[4096];
  while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, output))
    warnings.append(buffer, got);
  const int status = ::pclose(output);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(warnings, "");
}

TEST(ManualPageTest, ListsTheOptionsOfHelp) {
  const std::set<std::string> help = help_options();
  // Every option the program knows, as a check on the reading of --help.
  EXPECT_TRUE(help.contains("--memory") && help.contains("--version")) << help.size();
  EXPECT_EQ(manual_options(), help);
}

TEST(ManualPageTest, NamesTheFilesUnderTheInstallPrefix) {
  const std::string page = plain_manual_text(text_of(manual_page));
  const std::string docdir = VUVUDAVA_INSTALL_DOCDIR;
  // The sample job is copied from where an install put it, and the
  // completion file and the README are named where they are.
  EXPECT_NE(page.find("cp -r " + docdir + "/examples/customers /tmp/"), std::string::npos);
  EXPECT_NE(page.find(".I " + docdir + "/\n"), std::string::npos);
  const std::string prefix = docdir.substr(0, docdir.rfind("/share/doc/vuvudava"));
  EXPECT_NE(page.find(prefix + "/share/bash-completion/completions/vuvudava"), std::string::npos);
  if (prefix != "/usr") {
    EXPECT_EQ(page.find("/usr/share/doc"), std::string::npos);
  }
  EXPECT_FALSE(std::regex_search(page, std::regex("@[A-Z_]+@")));
  // Nor do the README's words of an install stand in the page.
  EXPECT_EQ(page.find("~/.local"), std::string::npos);
}

TEST(ManualPageTest, TheReadmeNamesEveryOption) {
  const std::set<std::string> readme = options_in(text_of(source_dir / "README.md"));
  for (const std::string& option : help_options()) {
    EXPECT_TRUE(readme.contains(option)) << option << " is not in the README";
  }
}

}  // namespace
}  // namespace vuvudava
