// varnel-stamp: the run of the window, from the command line.
#pragma once

#include <vector>

#include "batch/native_text.h"
#include "cli/text_sink.h"

namespace varnel {

struct StampStreams {
  TextSink& out;
  TextSink& err;
  bool errIsTerminal = false;  // progress is shown only on a terminal
};

// Runs varnel-stamp with `args` (without the program name); returns the exit
// status: 0 when nothing failed, 1 when a write or a listing failed, 2 for a
// usage error.
int RunStamp(const std::vector<NativeText>& args, StampStreams streams);

}  // namespace varnel
