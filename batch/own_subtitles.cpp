/*
 * Matches subtitle files to movies by name: MovieStem gives the name up to and including its last
 * ".", OwnSubtitleKindOf tests a file name against one stem, and OwnSubtitlesOfMovies tries every
 * file of a folder against every movie's stem and gives each file to the fitting movies with the
 * longest stem.
 */
#include "batch/own_subtitles.h"

#include <algorithm>

#include "batch/job_settings.h"

namespace varnel {

namespace {

// Folds only a..z through UpperAscii, so every other unit must match exactly.
bool SameIgnoringAsciiCase(NativeView a, NativeView b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

}  // namespace

std::optional<NativeView> MovieStem(NativeView movieName) {
  const size_t dot = movieName.rfind(VARNEL_NATIVE('.'));
  if (dot == NativeView::npos) return std::nullopt;
  // Keeping the "." means "Filmx.srt" never fits "Film.avi"; "Film." stays "Film.".
  return movieName.substr(0, dot + 1);
}

std::optional<OwnSubtitleKind> OwnSubtitleKindOf(NativeView stem, NativeView fileName) {
  // The name must be longer than the stem, so a stem alone never fits.
  if (fileName.size() <= stem.size() || !SameIgnoringAsciiCase(stem, fileName.substr(0, stem.size()))) {
    return std::nullopt;
  }
  const NativeView rest = fileName.substr(stem.size());
  const size_t dot = rest.rfind(VARNEL_NATIVE('.'));
  // Without a further "." the whole rest is the extension: stem "Film." leaves "srt" of
  // "Film.srt".
  const NativeView extension = dot == NativeView::npos ? rest : rest.substr(dot + 1);
  if (dot != NativeView::npos) {
    // Every label between the stem and the extension holds something:
    // "Film..srt" and "Film.en..srt" are no names a player pairs with Film.
    const NativeView labels = rest.substr(0, dot);
    for (size_t start = 0;;) {
      const size_t end = labels.find(VARNEL_NATIVE('.'), start);
      // An empty label is a leading "." or two in a row: "Film..srt" leaves rest ".srt" and labels
      // "", which fails at start 0.
      if ((end == NativeView::npos ? labels.size() : end) == start) return std::nullopt;
      if (end == NativeView::npos) break;
      start = end + 1;
    }
  }
  if (SameIgnoringAsciiCase(extension, VARNEL_NATIVE("srt"))) return OwnSubtitleKind::Srt;
  if (SameIgnoringAsciiCase(extension, VARNEL_NATIVE("ssa"))) return OwnSubtitleKind::Ssa;
  if (SameIgnoringAsciiCase(extension, VARNEL_NATIVE("ass"))) return OwnSubtitleKind::Ass;
  return std::nullopt;
}

std::vector<std::vector<OwnSubtitle>> OwnSubtitlesOfMovies(std::span<const NativeText> movieNames,
                                                           std::span<const NativeText> fileNames) {
  std::vector<std::vector<OwnSubtitle>> own(movieNames.size());
  std::vector<std::optional<NativeView>> stems;
  for (const NativeText& movie : movieNames) stems.push_back(MovieStem(movie));
  std::vector<size_t> owners;
  for (const NativeText& name : fileNames) {
    // A movie is never an own subtitle, even when named like one.
    if (std::find(movieNames.begin(), movieNames.end(), name) != movieNames.end()) continue;
    owners.clear();
    size_t longest = 0;
    OwnSubtitleKind kind{};
    for (size_t i = 0; i < stems.size(); ++i) {
      // Stems shorter than the best fit cannot win: for Film.2.srt, "Film." fits first, then
      // "Film.2." fits and clears it.
      if (!stems[i] || stems[i]->size() < longest) continue;
      const std::optional<OwnSubtitleKind> fits = OwnSubtitleKindOf(*stems[i], name);
      if (!fits) continue;
      // Fitting stems of equal length differ only in ASCII case, so those movies share the file
      // with one kind.
      if (stems[i]->size() > longest) owners.clear();
      longest = stems[i]->size();
      kind = *fits;
      owners.push_back(i);
    }
    for (size_t owner : owners) own[owner].push_back({name, kind});
  }
  return own;
}

}  // namespace varnel
