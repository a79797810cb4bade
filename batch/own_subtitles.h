// Which subtitle files in a movie's folder are the movie's own: the files a
// player loads with it by their name.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "batch/native_text.h"

namespace varnel {

// The kinds of subtitle file a movie's own subtitles can be.
enum class OwnSubtitleKind { Srt, Ssa, Ass };

// The part of a movie's name that its own subtitles start with: the name up
// to and including its last "." ("Film." for Film.avi); nothing for a name
// without a ".".
std::optional<NativeView> MovieStem(NativeView movieName);

// The kind of `fileName` when it is named as an own subtitle file of the
// movie whose stem is `stem`: the stem (ASCII letters in any case, as players
// and Windows match names), then optionally more labels each followed by a
// "." ("chs.", "en.forced."), then the extension srt, ssa or ass in any case.
// Backups (Film.srt.bak) end otherwise and are never one.
std::optional<OwnSubtitleKind> OwnSubtitleKindOf(NativeView stem, NativeView fileName);

struct OwnSubtitle {
  NativeText name;
  OwnSubtitleKind kind;
};

// The own subtitle files of each movie of a folder, given the names of its
// movies and of its files: element i lists those of movieNames[i], in the
// order of `fileNames`. A file that fits the names of two movies belongs to
// the one with the longer stem: Film.2.srt beside Film.avi and Film.2.avi is
// Film.2.avi's; movies of one stem (Film.avi, Film.mp4) share theirs. The
// movies themselves are never own subtitles.
std::vector<std::vector<OwnSubtitle>> OwnSubtitlesOfMovies(std::span<const NativeText> movieNames,
                                                           std::span<const NativeText> fileNames);

}  // namespace varnel
