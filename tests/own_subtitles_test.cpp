// Which files beside a movie are its own subtitles.
#include <gtest/gtest.h>

#include <vector>

#include "batch/own_subtitles.h"

namespace varnel {
namespace {

// Each case gives OwnSubtitlesOfMovies one movie and one file. The file counts as the movie's own
// only in two shapes. The first is the movie's name up to its last dot, then an srt, ass or ssa
// extension as the very last part, matched in any case. The second puts non-empty dotted parts
// between those two, as in Film.chs.srt, while an empty part (Film..srt) or a later extension
// (Film.srt.bak) rejects the file.
TEST(OwnSubtitles, NamedAfterTheMovie) {
  struct Case {
    const char* movie;
    const char* file;
    bool own;
  } cases[] = {
      {"Film.avi", "Film.srt", true},
      {"Film.avi", "Film.SRT", true},
      {"Film.avi", "film.Ass", true},
      {"Film.avi", "Film.chs.srt", true},
      {"Film.avi", "Film.简体.ass", true},
      {"Film.avi", "Film.en.forced.srt", true},
      {"Film.avi", "Film.ssa", true},
      {"[Group] Title [01][BDRip].mkv", "[Group] Title [01][BDRip].SC.ass", true},
      {"The.Matrix.1999.mkv", "The.Matrix.1999.srt", true},
      {"Film.avi", "Film.srt.bak", false},
      {"Film.avi", "Film.srt.bak2", false},
      {"Film.avi", "Film.sub", false},
      {"Film.avi", "Film.txt", false},
      {"Film.avi", "Film2.srt", false},
      {"Film.avi", "Film..srt", false},
      {"Film.avi", "Film.en..srt", false},
      {"Film.avi", "Film.", false},
      {"Film.avi", "Film.srtx", false},
      {"Film.avi", "Other.srt", false},
      {"The.Matrix.1999.mkv", "The.Matrix.srt", false},
      {"Film", "Film.srt", false},  // a name without a dot has no stem
  };
  for (const Case& c : cases) {
    // Names the failing pair, since every case runs in one loop.
    SCOPED_TRACE(std::string(c.movie) + " / " + c.file);
    const std::vector<NativeText> movies{c.movie};
    const std::vector<NativeText> files{c.file};
    const auto own = OwnSubtitlesOfMovies(movies, files);
    // The result holds one list per movie, even when that list is empty.
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].size(), c.own ? 1u : 0u);
  }
  // Here the first argument is the stem with its dot. The kind comes from the last extension in
  // any case, so "F.x.SSA" gives Ssa.
  EXPECT_EQ(OwnSubtitleKindOf("F.", "F.x.SSA"), OwnSubtitleKind::Ssa);
  EXPECT_EQ(OwnSubtitleKindOf("F.", "F.ass"), OwnSubtitleKind::Ass);
  EXPECT_EQ(OwnSubtitleKindOf("F.", "f.Srt"), OwnSubtitleKind::Srt);
}

TEST(OwnSubtitles, AFileBelongsToTheMovieWithTheLongerName) {
  // Film.2.srt matches both the stem "Film." and the stem "Film.2.", and it goes to the longer
  // one. Film.2.srt.avi has no file with its stem "Film.2.srt.", so its list stays empty.
  const std::vector<NativeText> movies{"Film.avi", "Film.2.avi", "Film.mp4", "Film.2.srt.avi"};
  const std::vector<NativeText> files{"Film.srt", "Film.2.srt", "Film.2.en.srt", "Film.en.srt", "Film.avi",
                                      "Film.2.avi", "Film.2.srt.avi", "Film.2.srt.bak"};
  const auto own = OwnSubtitlesOfMovies(movies, files);
  // Lists keep the order of the files given, so Film.srt comes before Film.en.srt.
  auto names = [](const std::vector<OwnSubtitle>& list) {
    std::vector<NativeText> names;
    for (const OwnSubtitle& file : list) names.push_back(file.name);
    return names;
  };
  // Film.avi and Film.mp4 share a stem and so their subtitles.
  EXPECT_EQ(names(own[0]), (std::vector<NativeText>{"Film.srt", "Film.en.srt"}));
  EXPECT_EQ(names(own[1]), (std::vector<NativeText>{"Film.2.srt", "Film.2.en.srt"}));
  EXPECT_EQ(names(own[2]), names(own[0]));
  EXPECT_TRUE(own[3].empty());
}

}  // namespace
}  // namespace varnel
