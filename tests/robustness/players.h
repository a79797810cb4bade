// How players built on FFmpeg and libass read a subtitle file: FFmpeg's SRT
// and ASS readers, and the libass track that such a player hands its
// renderer. Shared by the tests that read the files back and those that draw
// them.
#pragma once

#include <ass/ass.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace varnel::testing {

struct Cue {
  int64_t startMs = 0;
  int64_t endMs = 0;
  std::string text;  // UTF-8
  bool operator==(const Cue&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Cue& cue);

// FFmpeg reads the file as `format` ("srt" or "ass"), decodes its cues and
// writes them out again as `output` ("srt" or "ass"), in UTF-8. `gbk` tells
// it that the file is in code page 936.
std::string ConvertWithFfmpeg(const std::string& path, const std::string& format, bool gbk,
                              const std::string& output);

// The cues of an SRT text as FFmpeg writes it (LF line ends).
std::vector<Cue> ParseSrt(const std::string& srt);

// libass has no SRT reader: players built on it (mpv among them) have FFmpeg
// decode each SRT cue into an ASS event and hand libass the decoder's header
// and then each event with the cue's times. So does this. The caller frees
// the track.
ASS_Track* LoadSrtTrack(ASS_Library* library, const std::string& path, bool gbk);

// A library whose messages go nowhere.
ASS_Library* QuietLibassLibrary();

}  // namespace varnel::testing
