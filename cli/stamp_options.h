// The command line of varnel-stamp, read into the settings of one run.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "batch/job_settings.h"
#include "batch/native_text.h"

namespace varnel {

enum class DocumentEncoding { Gbk, Utf8 };

// Windows players read a file without a byte-order mark in the system code
// page, and the window writes code page 936, so varnel-stamp.exe does too.
// Elsewhere the lines come from UTF-8 terminals and files, and the players
// there draw a code page 936 file as mojibake or refuse it: UTF-8 with the
// mark.
#ifdef _WIN32
inline constexpr DocumentEncoding kDefaultDocumentEncoding = DocumentEncoding::Gbk;
#else
inline constexpr DocumentEncoding kDefaultDocumentEncoding = DocumentEncoding::Utf8;
#endif

struct StampOptions {
  // Run stamps the tree; Remove takes the advertisements off it again.
  enum class Action { Run, Remove, Help, Version };
  Action action = Action::Run;
  JobSettings settings;
  DocumentEncoding encoding = kDefaultDocumentEncoding;
  bool dryRun = false;
  bool skipExisting = false;
  bool quiet = false;
};

// What is wrong with a command line, in words that name the option and what
// it accepts.
struct UsageError {
  std::string message;
};

// One option of varnel-stamp: its long name (without "--"), its one-letter
// form if it has one, and whether it takes a value. The reader below and
// --help follow this table.
struct StampOption {
  std::string_view name;
  char letter = 0;
  bool takesValue = false;
};

inline constexpr StampOption kStampOptions[] = {
    {"line", 'l', true},
    {"lines-file", 0, true},
    {"lead-in", 0, true},
    {"format", 'f', true},
    {"ext", 'e', true},
    {"encoding", 0, true},
    {"font", 0, true},
    {"font-size", 0, true},
    {"primary-colour", 0, true},
    {"secondary-colour", 0, true},
    {"edge-colour", 0, true},
    {"shadow-colour", 0, true},
    {"display-mode", 0, true},
    {"shadow-size", 0, true},
    {"alignment", 0, true},
    {"margin-left", 0, true},
    {"margin-right", 0, true},
    {"margin-top", 0, true},
    {"transparency", 0, true},
    {"charset", 0, true},
    {"dry-run", 'n', false},
    {"remove", 0, false},
    {"skip-existing", 0, false},
    {"merge", 0, false},
    {"quiet", 'q', false},
    {"all-drives", 0, false},
    {"help", 0, false},
    {"version", 0, false},
};

// One step of a command line: an option with its value (empty when it takes
// none), or an operand.
struct StampArgument {
  const StampOption* option = nullptr;  // nullptr for an operand
  NativeText value;                     // the option's value, or the operand
};

// An option that cannot be read. `option` is the option's full long name
// ("--line", also when typed as -l or --li) when it is known, else the option
// as typed without its value ("--nope", "-x", "--m").
struct StampArgumentError {
  enum class Kind { Unknown, Ambiguous, NeedsValue, TakesNoValue };
  Kind kind;
  std::string option;
  std::vector<std::string_view> candidates;  // the long names an ambiguous prefix matches
  std::string message;
};

// Reads a command line the way glibc's getopt_long does with the table above:
// bundled one-letter options (-qn), a value attached or as the next argument
// (-l5:x, -l 5:x, --line=5:x, --line 5:x), any unique prefix of a long name
// (an exact name wins over longer ones), "--" ending the options, "-" and
// anything not starting with "-" taken as an operand wherever it stands. The
// options and operands come back in the order given, one at a time, so that
// an option can act before a later argument is looked at.
class StampArgumentReader {
 public:
  explicit StampArgumentReader(const std::vector<NativeText>& args);

  bool Done() const { return shortOptions_.empty() && next_ >= args_.size(); }
  // The next option or operand; call only while !Done().
  std::variant<StampArgument, StampArgumentError> Next();

 private:
  std::variant<StampArgument, StampArgumentError> LongOption(NativeView text);
  std::variant<StampArgument, StampArgumentError> ShortOption();
  void SkipEndOfOptions();

  const std::vector<NativeText>& args_;
  size_t next_ = 0;
  NativeView shortOptions_;  // the letters of a group such as -qnl not yet read
  bool optionsEnded_ = false;
};

std::variant<StampOptions, UsageError> ParseStampOptions(const std::vector<NativeText>& args);

extern const char kStampUsage[];

}  // namespace varnel
