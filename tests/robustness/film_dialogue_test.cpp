// Films whose dialogue is inside them (MKV muxed by mkvmerge, MP4 by FFmpeg),
// merged with the real varnel-stamp: the track brought out beside the film
// with the advertisements, the film never written, FFmpeg's own extraction
// of the track as the reference, and the round trip of a run, the same run,
// other lines and a removal.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <sstream>

#include "drawing.h"
#include "hostile_tree.h"

namespace varnel {
namespace {

using testing::CountLinesWith;
using testing::HostileTree;
using testing::ProgramRun;
using testing::ReadWholeFile;
using testing::RunOptions;
using testing::RunProgram;
using testing::RunStampProgram;
using testing::TreePicture;

void Make(const std::string& program, const std::vector<std::string>& args) {
  const ProgramRun run = RunProgram(program, args);
  // mkvmerge's 1 means it warned and wrote the file.
  ASSERT_TRUE(run.status == 0 || (program == "mkvmerge" && run.status == 1)) << program << "\n" << run.out << run.err;
}

// The lines of `text` without line ends and marks, for comparing what two
// programs wrote.
std::vector<std::string> LinesStarting(const std::string& text, const std::string& start) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind(start, 0) == 0) lines.push_back(line);
  }
  return lines;
}

// SRT cues as "time line|text lines", without Varnel's marks and without its
// advertisement cues; the number lines left out.
std::vector<std::string> DialogueCues(const std::string& srt) {
  std::vector<std::string> cues;
  std::istringstream in(srt);
  std::string cue;
  bool advertisement = false;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find("-->") != std::string::npos) {
      advertisement = line.find(" varnel-ad") != std::string::npos;
      cue = line.substr(0, line.find(" varnel-film ")) + "|";
    } else if (line.empty()) {
      if (!cue.empty() && !advertisement) cues.push_back(cue);
      cue.clear();
    } else if (!cue.empty()) {
      cue += line + "/";
    }
  }
  if (!cue.empty() && !advertisement) cues.push_back(cue);
  return cues;
}

// What the tree holds (the references the test extracts go to cwd/).
TreePicture TreeOf(const HostileTree& tree) {
  TreePicture picture = tree.Picture();
  std::erase_if(picture, [](const auto& entry) { return entry.first.rfind("tree/", 0) != 0; });
  return picture;
}

std::map<std::string, timespec> FilmDates(const HostileTree& tree, const std::vector<std::string>& films) {
  std::map<std::string, timespec> dates;
  for (const std::string& film : films) {
    struct stat info;
    if (stat((tree.root() + film).c_str(), &info) == 0) dates[film] = info.st_mtim;
  }
  return dates;
}

class FilmDialogueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Anime.mkv, Movie.mkv, Clip.mp4 and Plain.mkv, from the subtitles beside
    // the script (see there).
    const std::string root = tree_.root();
    Make(VARNEL_MAKE_FILMS, {root});
    // A film whose only subtitles are pictures: the SRT track's codec made a
    // PGS one (the same length, padded with a zero as EBML strings may be).
    std::string signs = ReadWholeFile(root + "Movie.mkv");
    const size_t codec = signs.find("S_TEXT/UTF8");
    ASSERT_NE(codec, std::string::npos);
    signs.replace(codec, 11, std::string("S_HDMV/PGS\0", 11));
    tree_.AddFile("Signs.mkv", signs);
    // A film cut short inside its header.
    tree_.AddFile("Broken.mkv", ReadWholeFile(root + "Movie.mkv").substr(0, 120));
  }

  ProgramRun Stamp(std::vector<std::string> args) {
    args.insert(args.begin(), {"--ext", "MKV,MP4"});
    args.push_back(tree_.root());
    RunOptions options;
    options.cwd = tree_.top() + "cwd";
    return RunStampProgram(args, options);
  }

  std::string FileText(const std::string& name) const { return ReadWholeFile(tree_.root() + name); }

  HostileTree tree_;
};

TEST_F(FilmDialogueTest, TheTrackAPlayerShowsComesOutBesideTheFilmWithTheAdvertisements) {
  const std::vector<std::string> films{"Anime.mkv", "Movie.mkv", "Clip.mp4", "Plain.mkv", "Signs.mkv", "Broken.mkv"};
  const TreePicture before = TreeOf(tree_);
  const auto dates = FilmDates(tree_, films);

  const ProgramRun run = Stamp({"--merge", "-l", "4:看更多好片", "-l", "3:Visit us"});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string root = tree_.root();
  for (const char* made : {"Anime.jpn.ass", "Movie.chi.srt", "Clip.eng.srt"}) {
    EXPECT_EQ(CountLinesWith(run.out, "merged: " + root + made), 1) << made << "\n" << run.out;
  }
  EXPECT_EQ(CountLinesWith(run.out, "not merged: " + root + "Signs.mkv: its subtitles are pictures"), 1) << run.out;
  EXPECT_EQ(CountLinesWith(run.out, "not merged: " + root + "Broken.mkv: "), 1) << run.out;
  // Three files brought out, the documents of Plain and Broken; Signs skipped.
  EXPECT_EQ(run.out.substr(run.out.rfind("written")), "written: 5, skipped: 1, failed: 0\n") << run.out;

  TreePicture after = TreeOf(tree_);
  for (const char* none : {"tree/Anime.SRT", "tree/Movie.SRT", "tree/Clip.SRT", "tree/Signs.SRT", "tree/Anime.chi.ass"}) {
    EXPECT_EQ(after.count(none), 0u) << none;
  }
  EXPECT_EQ(after.count("tree/Plain.SRT"), 1u);
  EXPECT_EQ(after.count("tree/Broken.SRT"), 1u);
  // The films are only read.
  for (const std::string& film : films) {
    EXPECT_EQ(after.at("tree/" + film), before.at("tree/" + film)) << film;
  }
  const auto datesAfter = FilmDates(tree_, films);
  for (const auto& [film, date] : dates) {
    EXPECT_TRUE(datesAfter.at(film).tv_sec == date.tv_sec && datesAfter.at(film).tv_nsec == date.tv_nsec) << film;
  }

  // The dialogue is the track's, event for event, as FFmpeg extracts it.
  const std::string work = tree_.top() + "cwd/";
  Make("ffmpeg", {"-v", "error", "-i", root + "Anime.mkv", "-map", "0:s:1", "-c", "copy", work + "ref.ass"});
  const std::string script = FileText("Anime.jpn.ass");
  ASSERT_EQ(script.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_EQ(script.find("\n", 0), script.find("\r\n") + 1) << "CR LF line ends";
  std::vector<std::string> dialogue = LinesStarting(script, "Dialogue:");
  const std::vector<std::string> reference = LinesStarting(ReadWholeFile(work + "ref.ass"), "Dialogue:");
  ASSERT_EQ(dialogue.size(), reference.size() + 2) << script;
  dialogue.resize(reference.size());  // the advertisements come last
  EXPECT_EQ(dialogue, reference);
  EXPECT_EQ(LinesStarting(script, "Style:").size(), 6u) << "the film's five styles and Varnel's";
  EXPECT_NE(script.find("PlayResX: 1280"), std::string::npos);

  for (const auto& [film, made] : {std::pair{"Movie.mkv", "Movie.chi.srt"}, std::pair{"Clip.mp4", "Clip.eng.srt"}}) {
    Make("ffmpeg", {"-v", "error", "-y", "-i", root + film, "-map", "0:s:0", "-c:s", "srt", work + "ref.srt"});
    const std::string srt = FileText(made);
    EXPECT_EQ(DialogueCues(srt), DialogueCues(ReadWholeFile(work + "ref.srt"))) << made;
    EXPECT_EQ(CountLinesWith(srt, " varnel-ad"), 2) << srt;
  }

  // The same run again leaves every file as it is, and never opens a film
  // that has its file beside it.
  const ProgramRun again = Stamp({"--merge", "-l", "4:看更多好片", "-l", "3:Visit us"});
  EXPECT_EQ(again.out.substr(again.out.rfind("written")), "written: 5, skipped: 1, failed: 0\n") << again.out;
  EXPECT_EQ(TreeOf(tree_), after);

  // Other lines replace the advertisements in the files brought out.
  const ProgramRun other = Stamp({"--merge", "-l", "6:Other offer"});
  EXPECT_EQ(other.status, 0) << other.err;
  const TreePicture otherMerged = TreeOf(tree_);
  EXPECT_EQ(otherMerged.size(), after.size());
  EXPECT_EQ(CountLinesWith(FileText("Movie.chi.srt"), " varnel-ad"), 1);
  EXPECT_EQ(CountLinesWith(FileText("Movie.chi.srt"), "Other offer"), 1);

  // The removal leaves the collection as it was, name for name.
  const ProgramRun remove = Stamp({"--remove"});
  EXPECT_EQ(remove.status, 0) << remove.err;
  EXPECT_EQ(remove.out, "removed: 5, restored: 0, failed: 0\n") << remove.out;
  EXPECT_EQ(TreeOf(tree_), before);
}

// What a viewer gets: mpv picks the file brought out over the film's own
// tracks, and libass draws the dialogue from it as from FFmpeg's extraction.
TEST_F(FilmDialogueTest, PlayersShowTheDialogueFromTheFileBesideTheFilm) {
  ASSERT_EQ(Stamp({"--merge", "-l", "4:Visit us"}).status, 0);
  const std::string root = tree_.root();
  // Anime.mkv has no picture to play.
  for (const auto& [film, made] : {std::pair{"Movie.mkv", "Movie.chi.srt"}, std::pair{"Clip.mp4", "Clip.eng.srt"}}) {
    RunOptions options;
    options.cwd = root;
    const ProgramRun mpv =
        RunProgram("mpv", {"--no-config", "--vo=null", "--no-audio", "--frames=1", film}, options);
    std::string chosen;
    for (const std::string& line : LinesStarting(mpv.out + mpv.err, " (+) Subs")) chosen += line;
    EXPECT_NE(chosen.find(std::string("'") + made + "' "), std::string::npos) << mpv.out << mpv.err;
    EXPECT_NE(chosen.find("(external)"), std::string::npos) << mpv.out << mpv.err;
  }

  // A frame before the advertisements: the film's own two events.
  const std::string work = tree_.top() + "cwd/";
  Make("ffmpeg", {"-v", "error", "-i", root + "Anime.mkv", "-map", "0:s:1", "-c", "copy", work + "ref.ass"});
  testing::LibassDrawer drawer(1280, 720);
  const testing::Drawing ours = drawer.DrawScript(FileText("Anime.jpn.ass"), nullptr, 3000);
  const testing::Drawing reference = drawer.DrawScript(ReadWholeFile(work + "ref.ass"), nullptr, 3000);
  EXPECT_GT(ours.text.covered, 0);
  EXPECT_TRUE(ours.frame == reference.frame);
}

TEST_F(FilmDialogueTest, AFileTheUserEditedStaysWithoutTheAdvertisements) {
  ASSERT_EQ(Stamp({"--merge", "-l", "4:Visit us"}).status, 0);
  std::string edited = FileText("Movie.chi.srt");
  const size_t line = edited.find("回家。");
  ASSERT_NE(line, std::string::npos);
  edited.replace(line, std::string("回家。").size(), "我们回家吧。");
  tree_.AddFile("Movie.chi.srt", edited);

  const ProgramRun remove = Stamp({"--remove"});
  EXPECT_EQ(remove.status, 0) << remove.err;
  const std::string kept = FileText("Movie.chi.srt");
  EXPECT_NE(kept.find("我们回家吧。"), std::string::npos);
  EXPECT_EQ(kept.find("Visit us"), std::string::npos);
  EXPECT_EQ(TreeOf(tree_).count("tree/Anime.jpn.ass"), 0u);
}

TEST_F(FilmDialogueTest, WithoutMergingTheDocumentGoesBesideEveryFilm) {
  const ProgramRun run = Stamp({"-l", "4:Visit us"});
  EXPECT_EQ(run.status, 0) << run.err;
  const TreePicture after = TreeOf(tree_);
  for (const char* document : {"tree/Anime.SRT", "tree/Movie.SRT", "tree/Clip.SRT", "tree/Signs.SRT"}) {
    EXPECT_EQ(after.count(document), 1u) << document;
  }
  EXPECT_EQ(after.count("tree/Movie.chi.srt"), 0u);

  // A merge run afterwards brings the dialogue out and takes the document
  // that would hide it away.
  const ProgramRun merge = Stamp({"--merge", "-l", "4:Visit us"});
  EXPECT_EQ(merge.status, 0) << merge.err;
  const TreePicture merged = TreeOf(tree_);
  EXPECT_EQ(merged.count("tree/Movie.chi.srt"), 1u);
  EXPECT_EQ(merged.count("tree/Movie.SRT"), 0u);
}

}  // namespace
}  // namespace varnel
