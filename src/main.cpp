// vuvudava: sorts a file of fixed-length records as its control file TRAVU.DAT
// describes and writes the index file of record numbers.

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "job/driver.h"

namespace {

constexpr std::string_view usage_text =
    "usage: vuvudava [-C DIR | --directory=DIR] [--large] [--stable] [--memory=BYTES]\n"
    "                [--drive X=DIR]... [--help] [--version]\n";

constexpr std::string_view help_text =
    "Sorts the records named by the control file TRAVU.DAT in the job's directory and\n"
    "writes the index file of sorted record numbers.\n"
    "\n"
    "  -C DIR, --directory=DIR  run the job in DIR instead of the current directory\n"
    "  --large                  sort files past the default limits (32,767 records, 999\n"
    "                           entries in memory): up to 4,294,967,295 records, as many\n"
    "                           entries as --memory holds, any number of runs; index lines\n"
    "                           get as many digits as the record count (a file of\n"
    "                           1,000,000 records: 7-digit lines such as 0000042)\n"
    "  --stable                 records with equal keys in record-number order (either mode)\n"
    "  --memory=BYTES           bytes for sort entries, or with K, M or G for KiB, MiB, GiB\n"
    "                           (--memory=64M); sets how many entries are held in memory\n"
    "                           before a run is spilled (default 65534, with --large 512M:\n"
    "                           entries of the key bytes + 4 and as much again to sort them)\n"
    "  --drive X=DIR            drive letter X (A-Z) names directory DIR; unmapped drives\n"
    "                           are the job's directory (repeatable)\n"
    "  --help                   show this text\n"
    "  --version                show the version\n"
    "\n"
    "Exit status: 0 after a successful job, 1 after a failed job, 2 for a usage error.\n";

struct CommandLine {
  vuvudava::JobOptions options;
  std::optional<std::string> directory;
  bool show_help = false;
  bool show_version = false;
};

[[noreturn]] void usage_error(const std::string& problem) {
  std::fprintf(stderr, "vuvudava: %s\n%.*s", problem.c_str(), static_cast<int>(usage_text.size()),
               usage_text.data());
  std::exit(vuvudava::exit_usage);
}

// A byte count, optionally with K, M or G (powers of 1,024); zero is refused.
std::int64_t parse_memory(std::string_view text) {
  auto refuse = [&]() {
    usage_error(
        "--memory takes a number of bytes above 0, with K, M or G for KiB, MiB or GiB, "
        "not '" +
        std::string(text) + "'");
  };
  std::string_view digits = text;
  int shift = 0;
  if (!digits.empty()) {
    switch (digits.back()) {
      case 'K':
      case 'k':
        shift = 10;
        break;
      case 'M':
      case 'm':
        shift = 20;
        break;
      case 'G':
      case 'g':
        shift = 30;
        break;
      default:
        break;
    }
    if (shift != 0) digits.remove_suffix(1);
  }
  std::int64_t count = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
  if (digits.empty() || digits.front() == '-' || digits.front() == '+' || error != std::errc() ||
      end != digits.data() + digits.size() || count <= 0 ||
      count > (std::numeric_limits<std::int64_t>::max() >> shift)) {
    refuse();
  }
  return count << shift;
}

void parse_drive(std::string_view text, vuvudava::DriveMap& drives) {
  const bool letter = text.size() >= 3 && std::isalpha(static_cast<unsigned char>(text[0])) &&
                      static_cast<unsigned char>(text[0]) < 128 && text[1] == '=';
  if (!letter)
    usage_error("--drive takes X=DIR with a drive letter A-Z, not '" + std::string(text) + "'");
  // Relative directories are taken from where the program was started.
  drives.map(text[0], std::filesystem::absolute(std::filesystem::path(text.substr(2))));
}

CommandLine parse_command_line(int argc, char** argv) {
  CommandLine line;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    // The value of an option given as "--name=value" or as "--name value".
    auto value_of = [&](std::string_view name) -> std::optional<std::string_view> {
      if (argument == name) {
        if (i + 1 >= argc) usage_error(std::string(name) + " needs a value");
        return std::string_view(argv[++i]);
      }
      if (argument.size() > name.size() && argument.substr(0, name.size()) == name &&
          argument[name.size()] == '=') {
        return argument.substr(name.size() + 1);
      }
      return std::nullopt;
    };
    if (argument == "--help") {
      line.show_help = true;
    } else if (argument == "--version") {
      line.show_version = true;
    } else if (auto directory = value_of("-C")) {
      line.directory = std::string(*directory);
    } else if (auto named = value_of("--directory")) {
      line.directory = std::string(*named);
    } else if (argument == "--large") {
      line.options.large = true;
    } else if (argument == "--stable") {
      line.options.stable = true;
    } else if (auto memory = value_of("--memory")) {
      line.options.memory = parse_memory(*memory);
    } else if (auto drive = value_of("--drive")) {
      parse_drive(*drive, line.options.drives);
    } else {
      usage_error("unknown argument '" + std::string(argument) + "'");
    }
  }
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  const CommandLine line = parse_command_line(argc, argv);
  if (line.show_help) {
    std::fwrite(usage_text.data(), 1, usage_text.size(), stdout);
    std::fwrite(help_text.data(), 1, help_text.size(), stdout);
    return vuvudava::exit_success;
  }
  if (line.show_version) {
    std::printf("vuvudava %s\n", VUVUDAVA_VERSION);
    return vuvudava::exit_success;
  }
  if (line.directory && ::chdir(line.directory->c_str()) != 0) {
    const int error = errno;
    usage_error("cannot run the job in " + *line.directory + ": " + std::strerror(error));
  }
  return vuvudava::run_job(line.options, STDOUT_FILENO, STDERR_FILENO);
}
