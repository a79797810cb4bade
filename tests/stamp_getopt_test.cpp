// varnel-stamp reads its command line as glibc's getopt_long does: both read
// the same argument vectors with the same option table, and each reading is
// reduced to the options with their values, the operands, or the first error.
#include <getopt.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "cli/stamp_options.h"

namespace varnel {
namespace {

constexpr size_t kOptionCount = std::size(kStampOptions);

// getopt_long's value for the option at `index`: its letter, or a number past
// every letter for an option without one.
int GetoptValue(size_t index) {
  return kStampOptions[index].letter ? kStampOptions[index].letter : 256 + static_cast<int>(index);
}

std::string Reduced(const std::string& options, const std::vector<std::string>& operands) {
  std::string text = options + "|";
  for (const std::string& operand : operands) text += " '" + operand + "'";
  return text;
}

std::string ReducedOption(const StampOption& option, const char* value) {
  return " --" + std::string(option.name) + (option.takesValue ? "=" + std::string(value) : "");
}

// What glibc writes to standard error while `action` runs.
template <typename Action>
std::string StandardErrorOf(Action action) {
  std::FILE* capture = std::tmpfile();
  std::fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  dup2(fileno(capture), STDERR_FILENO);
  action();
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::string text;
  std::rewind(capture);
  for (int c; (c = std::fgetc(capture)) != EOF;) text += static_cast<char>(c);
  std::fclose(capture);
  return text;
}

// glibc's error message, in the C locale, reduced as Varnel's errors are.
std::string ReducedGlibcError(const std::string& message) {
  std::smatch m;
  auto longName = [](char letter) {
    for (const StampOption& option : kStampOptions) {
      if (option.letter == letter) return "--" + std::string(option.name);
    }
    return std::string("-") + letter;
  };
  if (std::regex_search(message, m, std::regex("unrecognized option '([^=']*)"))) return "unknown " + m.str(1);
  if (std::regex_search(message, m, std::regex("invalid option -- '(.)'"))) return "unknown -" + m.str(1);
  if (std::regex_search(message, m, std::regex("option '([^=']*)[^']*' is ambiguous; possibilities:(.*)"))) {
    std::string candidates = m.str(2);
    candidates.erase(std::remove(candidates.begin(), candidates.end(), '\''), candidates.end());
    return "ambiguous " + m.str(1) + " (" + candidates.substr(1) + ")";
  }
  if (std::regex_search(message, m, std::regex("option '([^']*)' requires an argument"))) return "needs a value " + m.str(1);
  if (std::regex_search(message, m, std::regex("option requires an argument -- '(.)'"))) {
    return "needs a value " + longName(m.str(1)[0]);
  }
  if (std::regex_search(message, m, std::regex("option '([^']*)' doesn't allow an argument"))) {
    return "takes no value " + m.str(1);
  }
  return "unexpected message: " + message;
}

std::string Glibc(const std::vector<std::string>& args) {
  std::vector<option> longOptions;
  std::string shortOptions;
  std::vector<std::string> names;  // NUL-terminated copies for struct option
  names.reserve(kOptionCount);
  for (size_t i = 0; i < kOptionCount; ++i) {
    const StampOption& o = kStampOptions[i];
    names.emplace_back(o.name);
    longOptions.push_back({names.back().c_str(), o.takesValue ? required_argument : no_argument, nullptr, GetoptValue(i)});
    if (o.letter) shortOptions += std::string(1, o.letter) + (o.takesValue ? ":" : "");
  }
  longOptions.push_back({nullptr, 0, nullptr, 0});

  std::vector<std::string> storage = {"varnel-stamp"};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : storage) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(storage.size());

  std::string options;
  std::string error;
  optind = 0;  // a fresh start, reading POSIXLY_CORRECT again
  opterr = 1;  // the message tells an unknown long option from an ambiguous one
  for (;;) {
    int c = 0;
    const std::string message = StandardErrorOf([&] {
      c = getopt_long(argc, argv.data(), shortOptions.c_str(), longOptions.data(), nullptr);
    });
    if (c == -1) break;
    if (c == '?') return Reduced(options, {}) + " error: " + ReducedGlibcError(message);
    size_t index = 0;
    while (index < kOptionCount && GetoptValue(index) != c) ++index;
    if (index == kOptionCount) return "getopt_long returned " + std::to_string(c);
    options += ReducedOption(kStampOptions[index], optarg);
  }
  return Reduced(options, std::vector<std::string>(argv.begin() + optind, argv.begin() + argc));
}

std::string Varnel(const std::vector<std::string>& args) {
  StampArgumentReader reader(args);
  std::string options;
  std::vector<std::string> operands;
  while (!reader.Done()) {
    std::variant<StampArgument, StampArgumentError> step = reader.Next();
    if (const auto* error = std::get_if<StampArgumentError>(&step)) {
      using Kind = StampArgumentError::Kind;
      std::string reduced = error->kind == Kind::Unknown     ? "unknown "
                            : error->kind == Kind::Ambiguous  ? "ambiguous "
                            : error->kind == Kind::NeedsValue ? "needs a value "
                                                              : "takes no value ";
      reduced += error->option;
      if (error->kind == Kind::Ambiguous) {
        reduced += " (";
        for (std::string_view name : error->candidates) reduced += (reduced.back() == '(' ? "--" : " --") + std::string(name);
        reduced += ")";
      }
      return Reduced(options, {}) + " error: " + reduced;
    }
    const StampArgument& argument = std::get<StampArgument>(step);
    if (argument.option) {
      options += ReducedOption(*argument.option, argument.value.c_str());
    } else {
      operands.push_back(argument.value);
    }
  }
  return Reduced(options, operands);
}

TEST(StampGetopt, ReadsEveryCommandLineAsGetoptLong) {
  unsetenv("POSIXLY_CORRECT");  // GNU order: options may follow operands
  struct Case {
    std::vector<std::string> args;
    const char* expected;  // the reduction both must give; nullptr: only that they agree
  } cases[] = {
      // Groups of letters, values attached or separate.
      {{"-qn", "F"}, " --quiet --dry-run| 'F'"},
      {{"-l5:广告", "F"}, " --line=5:广告| 'F'"},
      {{"-l", "5:广告", "F"}, " --line=5:广告| 'F'"},
      {{"-qnl", "5:广告", "F"}, " --quiet --dry-run --line=5:广告| 'F'"},
      {{"-qnl5:a", "-ffssa"}, " --quiet --dry-run --line=5:a --format=fssa|"},
      // Long options, whole or as a unique prefix; an exact name wins over a longer one.
      {{"--line=5:a", "--line", "6:b"}, " --line=5:a --line=6:b|"},
      {{"--dry", "--lead", "5", "--lead-in=6", "F"}, " --dry-run --lead-in=5 --lead-in=6| 'F'"},
      {{"--line", "1:a", "--lines", "f", "--font", "x", "--font-s", "3"},
       " --line=1:a --lines-file=f --font=x --font-size=3|"},
      // Values: empty, with "=", or looking like options.
      {{"--font=", "-l", "", "--line=5:a=b", "-e="}, " --font= --line= --line=5:a=b --ext==|"},
      {{"--line", "-q", "-l", "--", "--lead-in", "--", "F"}, " --line=-q --line=-- --lead-in=--| 'F'"},
      // Repeated options are each given.
      {{"-q", "-q", "--quiet", "-qq"}, " --quiet --quiet --quiet --quiet --quiet|"},
      // Operands anywhere; "--" ends the options; "-" and "" are operands.
      {{"F", "-q"}, " --quiet| 'F'"},
      {{"A", "-q", "B", "--", "-n", "--", "C"}, " --quiet| 'A' 'B' '-n' '--' 'C'"},
      {{"--", "-q"}, "| '-q'"},
      {{"-q", "--"}, " --quiet|"},
      {{"-", "-q", ""}, " --quiet| '-' ''"},
      {{}, "|"},
      // Errors, each naming the option; what came before it is read.
      {{"--nope"}, "| error: unknown --nope"},
      {{"-q", "--nope=x", "F"}, " --quiet| error: unknown --nope"},
      {{"-x"}, "| error: unknown -x"},
      {{"-qx", "F"}, " --quiet| error: unknown -x"},
      {{"-l"}, "| error: needs a value --line"},
      {{"-q", "-ql"}, " --quiet --quiet| error: needs a value --line"},
      {{"--line"}, "| error: needs a value --line"},
      {{"F", "--lead"}, "| error: needs a value --lead-in"},
      {{"--quiet=x"}, "| error: takes no value --quiet"},
      {{"--qu=", "F"}, "| error: takes no value --quiet"},
      {{"--m", "x"}, "| error: ambiguous --m (--margin-left --margin-right --margin-top --merge)"},
      {{"--lin=1:a"}, "| error: ambiguous --lin (--line --lines-file)"},
      {{"--s"}, "| error: ambiguous --s (--secondary-colour --shadow-colour --shadow-size --skip-existing)"},
      {{"--=x"}, nullptr},  // an empty name is a prefix of every option
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& arg : c.args) shown += " [" + arg + "]";
    SCOPED_TRACE(shown);
    const std::string glibc = Glibc(c.args);
    if (c.expected) {
      EXPECT_EQ(glibc, c.expected);
    }
    EXPECT_EQ(Varnel(c.args), glibc);
  }
}

}  // namespace
}  // namespace varnel
