// The file a merging run puts beside a film whose dialogue is inside it: the
// film's dialogue track as a subtitle file of its own format, which players
// prefer to the film's tracks, so that the dialogue is still shown once the
// advertisements are merged into it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "container/embedded_subtitles.h"

namespace varnel {

struct DialogueFile {
  std::string label;      // the language label of its name: "chi", "jpn", "und"
  std::string extension;  // "ass", "ssa" or "srt"
  bool ssa() const { return extension != "srt"; }  // an SSA/ASS script (else SRT)
  // UTF-8 with the byte-order mark, CR LF line ends. It carries a mark that
  // says it was made from the film, with a checksum of the rest, so that a
  // removal knows an untouched one from one the user has edited.
  std::string bytes;
};

// The file of the track `read` holds; nothing when the track has no event to
// show. ASS/SSA keep the track's script header and every event, by the order
// of the script they were muxed from (ReadOrder); SRT, WebVTT and tx3g text
// become SRT cues.
std::optional<DialogueFile> MakeDialogueFile(const FilmDialogue& read);

// The label of a film's language code in a file name: three ASCII letters,
// in lower case, as players take them for a language; "und" for anything else.
std::string LanguageLabel(std::string_view language);

// Whether `bytes` (the advertisements taken off) are a file MakeDialogueFile
// made, exactly as it made it.
bool IsUntouchedDialogueFile(std::string_view bytes);

}  // namespace varnel
