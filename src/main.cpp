// vuvudava: sorts a file of fixed-length records as its control file TRAVU.DAT
// describes and writes the index file of record numbers; or shows a job's plan,
// or the records of its index file.

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/closest_name.h"
#include "base/plain_output.h"
#include "job/driver.h"
#include "job/job_plan.h"
#include "job/terminal_signals.h"
#include "show/code_page_text.h"
#include "show/index_view.h"

namespace {

// Written to standard error after a usage problem and to standard output ahead of help_text for
// --help. It ends with a newline so that either use can go on from there.
constexpr std::string_view usage_text =
    "usage: vuvudava [-C DIR | --directory=DIR] [--control=FILE] [--large]\n"
    "                [--stable] [--memory=BYTES] [--threads=N] [--drive X=DIR]...\n"
    "                [--sorted=FILE] [--wait[=SECONDS]]\n"
    "                [--plan | --show[=N] [--text=CODEPAGE]] [-v] [-h] [--version]\n";

// The defaults and limits quoted here are plain text, not taken from the constants that set them.
// A changed limit, such as max_threads in parse_threads, has to be changed here as well.
constexpr std::string_view help_text =
    "Sorts the records named by the control file TRAVU.DAT in the job's\n"
    "directory and writes the index file of sorted record numbers.\n"
    "The control file holds one item a line, each line ended by CR LF: the\n"
    "record file, the record length, the index file, four lines a key (start,\n"
    "length, type, order), 0 after the last key, the work drive, the print level.\n"
    "\n"
    "  -C DIR, --directory=DIR  run the job in DIR instead of the current directory\n"
    "  --control=FILE           read the job from FILE instead of TRAVU.DAT; FILE is\n"
    "                           found like the job's other names (drive prefix, the\n"
    "                           job's directory)\n"
    "  --large                  sort files past the default limits (32,767 records,\n"
    "                           999 entries in memory): up to 4,294,967,295 records,\n"
    "                           as many entries as --memory holds, any number of\n"
    "                           runs; index lines get as many digits as the record\n"
    "                           count (a file of 1,000,000 records: 7-digit lines\n"
    "                           such as 0000042)\n"
    "  --stable                 records with equal keys in record-number order\n"
    "                           (either mode)\n"
    "  --memory=BYTES           bytes for sort entries, or with K, M or G for KiB,\n"
    "                           MiB, GiB (--memory=64M); sets how many entries are\n"
    "                           held in memory before a run is spilled (default\n"
    "                           65534, with --large 512M: entries of the key bytes +\n"
    "                           4 and as much again to sort them)\n"
    "  --threads=N              threads for the job, 1 to 1024 (default: the\n"
    "                           processors the program may run on): with more than 1\n"
    "                           a thread reads the input ahead of the sort, and with\n"
    "                           --large all of them read, build, sort and merge the\n"
    "                           entries; every file and message is the same for\n"
    "                           every N\n"
    "  --drive X=DIR            drive letter X (A-Z) names directory DIR, a relative\n"
    "                           DIR taken from the job's directory; unmapped drives\n"
    "                           are the job's directory (repeatable)\n"
    "  --sorted=FILE            after the index, also write the records themselves\n"
    "                           in index order to FILE (record length bytes each,\n"
    "                           nothing added), replaced like the index; FILE is\n"
    "                           found like the job's other names\n"
    "  --wait[=SECONDS]         when another job holds the index, sorted or work\n"
    "                           file, wait for it (at most SECONDS in all, decimals\n"
    "                           allowed) instead of failing at once with File\n"
    "                           already open\n"
    "  --plan                   check the job and print its plan (keys, capacity,\n"
    "                           runs, merge, files) instead of running it; writes no\n"
    "                           file\n"
    "  --show[=N]               print the first N records of the index file (default\n"
    "                           20, all for every one) with their keys decoded;\n"
    "                           writes no file\n"
    "  --text=CODEPAGE          with --show: C keys shown as text of CODEPAGE, a\n"
    "                           code page iconv knows (cp037, cp1047, IBM037, ...),\n"
    "                           in UTF-8\n"
    "  -v, --verbose            after a successful job, one summary line on standard\n"
    "                           error\n"
    "  -h, --help               show this text\n"
    "  --version                show the version\n"
    "\n"
    "Exit status: 0 after a successful job, 1 after a failed job, 2 for a\n"
    "usage error.\n"
    "\n"
    "More in the manual page, man vuvudava, and in the README.\n";

// The options as --help names them, for the suggestion after an unknown one.
constexpr std::string_view option_names[] = {
    "-C",        "--directory", "--control", "--large", "--stable", "--memory",
    "--threads", "--drive",     "--sorted",  "--wait",  "--plan",   "--show",
    "--text",    "-v",          "--verbose", "-h",      "--help",   "--version"};

// What the program is asked to do with the job.
enum class Command { run, plan, show };

// A --drive argument, mapped once the job's directory is the current one.
struct DriveArgument {
  // In the case it was typed; parse_drive accepts both.
  char letter;
  // As typed, possibly relative; map_drives makes it absolute.
  std::filesystem::path directory;
  // The whole X=DIR argument, kept for the message when the directory cannot be resolved.
  std::string text;
};

// What parse_command_line gathers. Apart from checking values, nothing is acted on while parsing,
// so run_program can change the directory first and map the drives afterwards, whatever order the
// options came in.
struct CommandLine {
  vuvudava::JobOptions options;
  // Empty without -C or --directory; the job then stays in the current directory. The last one
  // given wins.
  std::optional<std::string> directory;
  // In command-line order; they reach options.drives through map_drives, after the change of
  // directory.
  std::vector<DriveArgument> drives;
  // Command::run also stands for "neither --plan nor --show seen yet", which set_command relies
  // on.
  Command command = Command::run;
  // Records --show prints; nothing for all of them.
  std::optional<std::uint64_t> shown_records = vuvudava::default_shown_records;
  // Help and version are noted rather than shown at once, so a bad argument later on the line
  // still ends in a usage error.
  bool show_help = false;
  bool show_version = false;
};

// The problem, a hint when there is one, then the usage.
[[noreturn]] void usage_error(const std::string& problem, const std::string& hint = {}) {
  std::string text = "vuvudava: " + problem + "\n";
  if (!hint.empty()) text += "vuvudava: " + hint + "\n";
  vuvudava::write_text(STDERR_FILENO, text + std::string(usage_text));
  // Leaves through std::exit, not an exception, so main's handlers do not see it and the status
  // stays exit_usage. Callers count on not getting control back.
  std::exit(vuvudava::exit_usage);
}

// "did you mean --large?" for an argument that looks like a mistyped option
// (its value, after '=', left out); nothing when no option is close to it.
std::string option_suggestion(std::string_view argument) {
  if (!argument.starts_with('-')) return {};
  // Without '=' find returns npos and substr keeps the whole argument; "--larg=5" is looked up as
  // "--larg".
  const std::vector<std::string_view> closest =
      vuvudava::closest_names(argument.substr(0, argument.find('=')), option_names);
  if (closest.empty()) return {};
  std::string hint = "did you mean ";
  for (std::size_t i = 0; i < closest.size(); ++i) {
    // The last name is joined with " or " and those between with a comma: three names read "a, b
    // or c", two read "a or b".
    if (i != 0) hint += i + 1 == closest.size() ? " or " : ", ";
    hint += closest[i];
  }
  return hint + "?";
}

// A byte count, optionally with K, M or G (powers of 1,024); zero is refused.
std::int64_t parse_memory(std::string_view text) {
  // Does not return, since usage_error ends the program; the code after the check below can rely
  // on a valid count.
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
    // A nonzero shift means a suffix letter was found: "64M" leaves the digits "64" and shift 20.
    if (shift != 0) digits.remove_suffix(1);
  }
  std::int64_t count = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
  // A lone "K" leaves no digits, and "64MB" stops from_chars at the M, before the end. The limit
  // is shifted down instead of the count up, so the test itself cannot overflow: with G the
  // largest count is 8,589,934,591, and one more is refused.
  if (digits.empty() || digits.front() == '-' || digits.front() == '+' || error != std::errc() ||
      end != digits.data() + digits.size() || count <= 0 ||
      count > (std::numeric_limits<std::int64_t>::max() >> shift)) {
    refuse();
  }
  // Cannot overflow after the range check above; 64M gives 64 << 20 = 67,108,864.
  return count << shift;
}

// A thread count, 1 .. max_threads.
unsigned parse_threads(std::string_view text) {
  constexpr unsigned max_threads = 1024;
  unsigned count = 0;
  // For an unsigned type from_chars accepts no minus sign, so "-1" is an error here rather than a
  // huge count. A number too large for unsigned also comes back as an error.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || count == 0 ||
      count > max_threads) {
    usage_error("--threads takes a number of threads from 1 to " + std::to_string(max_threads) +
                ", not '" + std::string(text) + "'");
  }
  return count;
}

// One line on standard error, control bytes shown as '?'.
void write_error_line(std::string text) {
  vuvudava::write_error_line(STDERR_FILENO, "vuvudava: " + text);
}

// Checks only the form of the argument and stores it unresolved, because a -C further along the
// command line may still change what a relative directory means.
void parse_drive(std::string_view text, std::vector<DriveArgument>& drives) {
  // Three characters are the least that hold a letter, '=' and a nonempty directory. The cast is
  // needed because isalpha is undefined for negative char values, and the bound of 128 keeps out
  // letters that only a locale would add.
  const bool letter = text.size() >= 3 && std::isalpha(static_cast<unsigned char>(text[0])) &&
                      static_cast<unsigned char>(text[0]) < 128 && text[1] == '=';
  if (!letter)
    usage_error("--drive takes X=DIR with a drive letter A-Z, not '" + std::string(text) + "'");
  drives.push_back({text[0], std::filesystem::path(text.substr(2)), std::string(text)});
}

// Maps the drives once the job's directory is the current directory, so that a
// relative directory is taken from there, as if the program had been started
// in it.
void map_drives(const std::vector<DriveArgument>& drives, vuvudava::DriveMap& map) {
  for (const DriveArgument& drive : drives) {
    std::error_code error;
    // Only joins the path to the current directory; it does not check that the directory exists.
    // The error_code form reports a failure here instead of throwing, so the message can name the
    // --drive argument.
    std::filesystem::path directory = std::filesystem::absolute(drive.directory, error);
    if (error) {
      write_error_line("cannot resolve --drive " + drive.text +
                       " from the job's directory: " + error.message());
      // The same status as a usage error, but without the usage text, since the argument's form
      // was right.
      std::exit(vuvudava::exit_usage);
    }
    map.map(drive.letter, std::move(directory));
  }
}

// A time in seconds: digits, optionally with a decimal point and more digits.
std::chrono::nanoseconds parse_wait_limit(std::string_view text) {
  // Split at the first point; a second one lands in the fraction and fails the digit check, so
  // "1.2.3" is refused.
  const auto point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  auto digits_only = [](std::string_view part) {
    // True for an empty part too, which is why the condition below tests for emptiness separately:
    // ".5" and "5." are both refused.
    return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  // Up to 10^9 seconds, about 31 years: as good as no limit.
  if (whole.empty() || whole.size() > 9 || !digits_only(whole) ||
      (point != std::string_view::npos && (fraction.empty() || !digits_only(fraction)))) {
    usage_error("--wait takes a number of seconds (such as 30 or 0.5), not '" + std::string(text) +
                "'");
  }
  // At most 999,999,999 seconds, which is below 10^18 nanoseconds and fits in 64 bits; stoll
  // cannot throw on up to nine checked digits.
  std::int64_t nanoseconds = std::stoll(std::string(whole)) * 1'000'000'000;
  // The first decimal is worth 10^8 nanoseconds and each further one a tenth of that: "0.25" adds
  // 200,000,000 and 50,000,000. Decimals past the ninth are dropped, as place has reached 0.
  std::int64_t place = 100'000'000;
  for (std::size_t i = 0; i < fraction.size() && place > 0; ++i, place /= 10) {
    nanoseconds += (fraction[i] - '0') * place;
  }
  return std::chrono::nanoseconds(nanoseconds);
}

// "all" becomes nullopt, meaning no limit, so 0 needs no special meaning and is refused. Empty
// text is refused through the error from from_chars.
std::optional<std::uint64_t> parse_shown_records(std::string_view text) {
  if (text == "all") return std::nullopt;
  std::uint64_t count = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  if (error != std::errc() || end != text.data() + text.size() || count == 0) {
    usage_error("--show takes a number of records or 'all', not '" + std::string(text) + "'");
  }
  return count;
}

// Giving the same command twice is accepted; only a change from one to the other is refused.
void set_command(CommandLine& line, Command command) {
  if (line.command != Command::run && line.command != command) {
    usage_error("--plan and --show cannot be given together");
  }
  line.command = command;
}

// Goes through the arguments once, from left to right. A repeated option with a value replaces the
// earlier value, except --drive, which collects. Checks that depend on more than one option wait
// until the loop has ended.
CommandLine parse_command_line(int argc, char** argv) {
  CommandLine line;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    // The value of an option given as "--name=value" or as "--name value".
    auto value_of = [&](std::string_view name) -> std::optional<std::string_view> {
      // The separate form takes the next argument whatever it looks like, so "--memory --large"
      // passes "--large" to parse_memory. The index moves only on a match, so the failed tries
      // along the chain below consume nothing.
      if (argument == name) {
        if (i + 1 >= argc) usage_error(std::string(name) + " needs a value");
        return std::string_view(argv[++i]);
      }
      // The character after the name must be '=', so a longer name that merely begins with this
      // one does not match. The value may be empty, as in "--control=", and callers that cannot
      // use that check for it.
      if (argument.size() > name.size() && argument.substr(0, name.size()) == name &&
          argument[name.size()] == '=') {
        return argument.substr(name.size() + 1);
      }
      return std::nullopt;
    };
    if (argument == "--help" || argument == "-h") {
      line.show_help = true;
    } else if (argument == "--verbose" || argument == "-v") {
      line.options.verbose = true;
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
    } else if (auto threads = value_of("--threads")) {
      line.options.threads = parse_threads(*threads);
    } else if (auto drive = value_of("--drive")) {
      parse_drive(*drive, line.drives);
    } else if (auto control = value_of("--control")) {
      if (control->empty()) usage_error("--control needs a file name");
      line.options.control_file = std::string(*control);
    } else if (auto sorted = value_of("--sorted")) {
      if (sorted->empty()) usage_error("--sorted needs a file name");
      line.options.sorted_file = std::string(*sorted);
    } else if (argument == "--wait" || argument.starts_with("--wait=")) {
      // A limit is taken only after '=', never from the next argument: in "--wait 30" the 30 is
      // reported as an unknown argument.
      line.options.wait_for_locks = true;
      // Clears the limit of an earlier --wait=SECONDS, so that a plain --wait after it waits
      // without one.
      line.options.wait_limit.reset();
      // 7 is the length of "--wait=".
      if (argument != "--wait") line.options.wait_limit = parse_wait_limit(argument.substr(7));
    } else if (auto code_page = value_of("--text")) {
      if (code_page->empty()) usage_error("--text needs a code page");
      line.options.text_code_page = std::string(*code_page);
    } else if (argument == "--plan") {
      set_command(line, Command::plan);
    } else if (argument == "--show" || argument.starts_with("--show=")) {
      set_command(line, Command::show);
      // 7 is the length of "--show="; a plain --show leaves the count as it is.
      if (argument != "--show") line.shown_records = parse_shown_records(argument.substr(7));
    } else {
      usage_error("unknown argument '" + std::string(argument) + "'", option_suggestion(argument));
    }
  }
  // Checked after the loop so that --text may come before --show. Skipped for help and version,
  // which do not use the code page.
  if (line.options.text_code_page && !line.show_help && !line.show_version) {
    if (line.command != Command::show) usage_error("--text is for --show only");
    if (!vuvudava::CodePageText::known(*line.options.text_code_page)) {
      write_error_line("--text: iconv knows no code page '" + *line.options.text_code_page +
                       "' (iconv -l lists those it knows)");
      std::exit(vuvudava::exit_usage);
    }
  }
  return line;
}

// The order matters: help and version return before anything touches the job's directory, then the
// directory is changed, then the drives are mapped, and only then does a command start.
int run_program(int argc, char** argv) {
  CommandLine line = parse_command_line(argc, argv);
  if (line.show_help) {
    // Written by length, since a string_view does not promise a terminating zero.
    std::fwrite(usage_text.data(), 1, usage_text.size(), stdout);
    std::fwrite(help_text.data(), 1, help_text.size(), stdout);
    return vuvudava::exit_success;
  }
  if (line.show_version) {
    std::printf("vuvudava %s\n", VUVUDAVA_VERSION);
    return vuvudava::exit_success;
  }
  if (line.directory && ::chdir(line.directory->c_str()) != 0) {
    // Saved at once, because building the message may allocate and change errno.
    const int error = errno;
    usage_error("cannot run the job in " + *line.directory + ": " + std::strerror(error));
  }
  // Must follow chdir: relative drive directories are resolved against the current directory.
  map_drives(line.drives, line.options.drives);
  switch (line.command) {
    case Command::plan:
      return vuvudava::run_plan(line.options, STDOUT_FILENO, STDERR_FILENO);
    case Command::show:
      return vuvudava::show_index(line.options, line.shown_records, STDOUT_FILENO, STDERR_FILENO);
    case Command::run:
      break;
  }
  // The program ends with the job: a signal after the job's end must not
  // change the status it ended with.
  vuvudava::hold_interrupts_until_exit();
  return vuvudava::run_job(line.options, STDOUT_FILENO, STDERR_FILENO);
}

}  // namespace

// Whatever is thrown past the job ends the program with one line on standard
// error, never with an abort.
int main(int argc, char** argv) {
  // bad_alloc derives from std::exception, so its handler has to come first to give its own
  // message.
  try {
    return run_program(argc, argv);
  } catch (const std::bad_alloc&) {
    write_error_line("Out of memory");
  } catch (const std::exception& error) {
    write_error_line(error.what());
  } catch (...) {
    write_error_line("stopped by an unexpected failure");
  }
  // Reached only after one of the handlers; otherwise the status of run_program has been returned.
  return vuvudava::exit_failure;
}
