// Telling the files Varnel writes from every other subtitle file, so that a
// run replaces only its own advertisements and keeps a user's dialogue
// subtitles.
#pragma once

#include <string_view>

namespace varnel {

// Whether `bytes` consist only of what Varnel writes, under any settings and
// in any of the layouts it has written:
// - SRT: cues numbered from 1, each a number line, a time line whose two times
//   both end in ",100", exactly one text line (which may be empty) and an
//   empty line; either without an empty line after the number and the time
//   line (the usual layout) or with one after each (the older layout);
// - SSA: the script header with the style's field list on one line or over
//   two, its one "New Style" style line, an empty line, then only the event
//   lines, each shown from ".01" to ".02" of its seconds;
// every line ending in CR LF, with at least one cue or event, in code page 936
// or UTF-8, with or without the UTF-8 byte-order mark.
bool IsAdvertisementDocument(std::string_view bytes);

}  // namespace varnel
