// The command line of varnel-stamp, read into the settings of one run.
#pragma once

#include <string>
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

std::variant<StampOptions, UsageError> ParseStampOptions(const std::vector<NativeText>& args);

extern const char kStampUsage[];

}  // namespace varnel
