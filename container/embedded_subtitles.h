// The subtitle tracks inside a film (Matroska, MP4/MOV), and the one track
// whose dialogue a player shows by default, read out of it.
//
// Pure code, like subtitle/: bytes in through a ByteSource, values out. Every
// size read from the film is checked against what is left before anything is
// allocated for it, and what is read for one track is capped, so a damaged or
// hostile film gives a reason, never a crash, a hang or a large allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "container/byte_source.h"

namespace varnel {

// What a subtitle track holds.
enum class TrackFormat {
  Ass,      // Matroska S_TEXT/ASS
  Ssa,      // Matroska S_TEXT/SSA
  Srt,      // Matroska S_TEXT/UTF8 (and S_TEXT/ASCII)
  WebVtt,   // Matroska S_TEXT/WEBVTT, D_WEBVTT/SUBTITLES
  MovText,  // MP4/MOV tx3g
  Picture,  // PGS, VobSub, DVB: pictures, no text
  Other,    // any other subtitle codec (not read)
};

bool IsTextFormat(TrackFormat format);

struct SubtitleTrack {
  uint64_t id = 0;         // Matroska TrackNumber, MP4 track_ID
  TrackFormat format = TrackFormat::Other;
  std::string codecId;     // as the film names it ("S_TEXT/ASS", "tx3g")
  std::string language;    // as the film stores it: three letters ("chi", "und"), may be anything
  bool isDefault = false;  // Matroska FlagDefault (MP4: the track is enabled)
  bool isForced = false;   // Matroska FlagForced
};

// One subtitle event of a track, in the order the film stores them.
struct SubtitleEvent {
  int64_t startNs = 0;     // start, in nanoseconds from the film's start
  int64_t durationNs = 0;  // how long it is shown, in nanoseconds (>= 0)
  // The event's bytes as stored, decompressed: for ASS/SSA the fields
  // "ReadOrder,Layer,Style,Name,MarginL,MarginR,MarginV,Effect,Text"; for SRT
  // and WebVTT the text; for tx3g the sample's text in UTF-8 (its length
  // prefix and style boxes left out, UTF-16 turned into UTF-8). An event
  // whose text is empty is left out (MP4 stores gaps as empty samples).
  std::string data;
};

// Which track a player shows by default among `tracks`: the first text track
// flagged default and not forced-only, else the first text track that is not
// forced-only, else the first text track. `tracks.size()` when there is none.
size_t ChooseDialogueTrack(std::span<const SubtitleTrack> tracks);

// What reading a film gave.
struct FilmDialogue {
  enum class Outcome {
    NotAFilm,      // neither Matroska nor MP4/MOV: left alone
    NoSubtitles,   // no subtitle track at all
    OnlyPictures,  // subtitle tracks, none of them text
    Read,          // `track`, `header` and `events` hold the chosen track
    Failed,        // damaged or hostile: `reason` says why
  };
  Outcome outcome = Outcome::NotAFilm;
  SubtitleTrack track;
  std::string header;  // ASS/SSA: the track's script header (CodecPrivate); otherwise empty
  std::vector<SubtitleEvent> events;
  std::string reason;  // short English words for "not merged: FILE: REASON"
};

// The most bytes read for one track's header and events together.
inline constexpr uint64_t kMostTrackBytes = uint64_t{64} << 20;

// The film's dialogue track: Matroska or MP4/MOV told by the film's first
// bytes, its subtitle tracks listed, the one a player shows by default
// (ChooseDialogueTrack) read. Reads only what the film's index names, where
// it has one.
FilmDialogue ReadFilmDialogue(ByteSource& film);

// The same for a film known to be Matroska (EBML) or MP4/MOV.
FilmDialogue ReadMatroskaDialogue(ByteSource& film);
FilmDialogue ReadMp4Dialogue(ByteSource& film);

}  // namespace varnel
