// Putting a run's advertisements into the subtitle files a movie already has,
// and taking them off again, so that whichever track a player picks shows the
// dialogue and the advertisements together.
//
// Values and bytes in, bytes out. How it works:
//
// Reading. A file of 8 MiB or less is read in its own encoding: UTF-16 LE or
// BE after its mark (transcoded to UTF-8 and back, which is exact for every
// valid UTF-16 text), UTF-8 after its mark, UTF-8 without a mark when every
// byte sequence is valid UTF-8 (a plain ASCII file included), and otherwise
// the system code page, whose double-byte characters are stepped over whole.
// Lines end in CR LF, LF or CR; an added line takes the line end of the line
// before it (the file's first one at the very start or end), and a file that
// does not end with a line end still does not after a merge. A file holding
// a NUL or another control character is not a subtitle file; neither is an
// SRT file without a single time line, nor an SSA/ASS file without an
// [Events] section and its Format: line (with Start, End, Style, and Text as
// its last field) or without a styles section. An advertisement text with a
// line break or a character the file's encoding cannot hold leaves the file
// unmerged.
//
// Only whole lines are put in, so taking off is removing those lines:
// - SRT: every advertisement is a cue of four lines, its number, its time
//   line, its text and an empty line, put in before the first dialogue cue
//   that starts later; after the last dialogue cue it goes in as an empty
//   line and then the three others, so the file's own ending stays as it was.
//   The time line is the run's, with a marker after the end time:
//   "00:00:10,100 --> 00:00:15,100 varnel-ad". Players read the two times
//   and nothing after them: FFmpeg (and so mpv) looks there only for an
//   optional "X1:.. X2:.. Y1:.. Y2:.." position and ignores anything else,
//   and the usual readers take the time line with a scanf pattern that ends
//   at the end time. So the marker never reaches the screen, which a marker
//   in the text could: readers differ in what they drop of unknown tags and
//   brace blocks.
// - SRT numbers: a file numbered 1, 2, 3, ... in file order is numbered again
//   from 1 with the advertisements, and taking off numbers it again from 1.
//   A file numbered any other way (gaps, out of order, leading zeros, cues
//   without numbers) keeps its own numbers, which renumbering would lose;
//   its advertisement cues carry their place in file order, and the marker
//   says so: "varnel-ad numbers-kept".
// - SSA/ASS: one style line at the end of the styles section, named
//   "Varnel" (or "Varnel 2", ... when a style or an event of the file already
//   uses the name), and at the end of the [Events] section the comment line
//   "; Varnel advertisements" followed by one Dialogue line per advertisement
//   in that style. A comment line (";") is a line readers skip (libass, and
//   so mpv and FFmpeg's subtitles filter, passes over every line of the
//   events it does not know), style names are never shown, and the Dialogue
//   lines show only their text. The style is the run's 640x480 style scaled to the
//   file's PlayResX/PlayResY (libass's defaults when the file has none;
//   outline and shadow only when the file scales borders), with colours in
//   the file's notation. In an ASS file the colours, alpha and alignment are
//   those libass gives the SSA document's style: outline in BackColour,
//   AlphaLevel as the alpha, a half transparent shadow, and SSA alignments 4
//   and 8 where VSFilter puts them. Commas are left out of the style's texts,
//   where they would split a field.
// - Taking off finds the marked lines and removes them, and with them
//   nothing else; an earlier set is always taken off before a new one goes
//   in, so a second merge replaces the first. A file whose marked lines are
//   not in the shapes above (edited by hand, cut) is not merged again.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "subtitle/documents.h"
#include "subtitle/text.h"

namespace varnel {

// The advertisements a run puts into a movie's own subtitle file.
struct MergeAdvertisements {
  // The run's lead-in and the display times of `rows`, as the run's documents
  // read them (TextToInt).
  std::string_view leadInText;
  // Display times as typed; texts in UTF-8, one line each.
  std::span<const AdLine> rows;
  // The window's SSA style settings; Fontname (and every other text) in UTF-8.
  SsaStyle style;
  // The system code page's bytes of a UTF-8 text, or nothing when some
  // character has no place there (the run passes the platform's conversion).
  std::function<std::optional<Bytes>(std::string_view utf8)> toSystemCodePage;
};

// Told from the file's extension: .srt, or .ssa / .ass (SSA v4 or ASS is told
// by the content).
enum class SubtitleFileKind { Srt, SsaOrAss };

struct MergeResult {
  bool merged = false;  // false: the file is left untouched, `reason` says why
  Bytes bytes;          // the whole merged file
  std::string reason;   // short English words for "not merged: FILE: reason"
};

// The largest file that is read.
inline constexpr size_t kMaxMergeFileSize = 8u << 20;

// The file with the run's advertisements added; earlier merged advertisements
// (of any run) are replaced, never doubled. The caller compares `bytes` with
// the file to find a file that is already right.
MergeResult MergeIntoSubtitle(std::string_view file, SubtitleFileKind kind, const MergeAdvertisements& ads);

// The file without merged advertisements: byte for byte what it was before
// the first merge; nothing when it holds none (or cannot be read).
std::optional<Bytes> TakeOffMergedAdvertisements(std::string_view file, SubtitleFileKind kind);

}  // namespace varnel
