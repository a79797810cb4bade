// What a viewer sees of a film whose own subtitles took the advertisements:
// varnel-stamp --merge's files drawn by libass as a player draws them. A
// frame during an advertisement shows it where and as large as Varnel's own
// document shows it; a frame during a dialogue line alone is the frame of
// the original file; where both are shown, both are drawn. Then mpv plays a
// small movie and picks the merged file by itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "drawing.h"
#include "hostile_tree.h"
#include "players.h"

namespace varnel {
namespace {

using testing::Box;
using testing::Drawing;
using testing::Frame;
using testing::HostileTree;
using testing::LibassDrawer;
using testing::ProgramRun;
using testing::ReadWholeFile;

constexpr char kWelcome[] = "欢迎光临本站";
// The advertisement is shown from 3 to 8 seconds (lead-in 3, 5 seconds); the
// dialogue of every file from 1 to 4 and from 10 to 12 seconds.
const std::vector<std::string> kLine{"--lead-in", "3", "-l", std::string("5:") + kWelcome};
constexpr long long kDialogueAloneMs = 1500, kBothMs = 3500, kAdvertisementAloneMs = 6000, kLaterDialogueMs = 11000;

const std::string kSrt =
    "1\r\n00:00:01,000 --> 00:00:04,000\r\nWake up, Neo.\r\n\r\n"
    "2\r\n00:00:10,000 --> 00:00:12,000\r\n<i>Follow the white rabbit.</i>\r\n\r\n";
const std::string kAss1280 =
    "[Script Info]\r\nScriptType: v4.00+\r\nPlayResX: 1280\r\nPlayResY: 720\r\nWrapStyle: 0\r\n"
    "ScaledBorderAndShadow: yes\r\n\r\n"
    "[V4+ Styles]\r\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, "
    "Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, "
    "Alignment, MarginL, MarginR, MarginV, Encoding\r\n"
    "Style: Default,Arial,54,&H00FFFFFF,&H000000FF,&H00000000,&H80000000,0,0,0,0,100,100,0,0,1,2.5,0,8,40,40,40,1\r\n"
    "Style: Sign,Arial,40,&H0000FFFF,&H000000FF,&H00000000,&H80000000,0,0,0,0,100,100,0,0,1,2,0,7,40,40,40,1\r\n"
    "\r\n[Events]\r\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\r\n"
    "Dialogue: 0,0:00:01.00,0:00:04.00,Default,,0,0,0,,{\\fad(100,100)}Wake up,\\NNeo.\r\n"
    "Comment: 0,0:00:01.00,0:00:04.00,Default,,0,0,0,,a translator's note\r\n"
    "Dialogue: 0,0:00:10.00,0:00:12.00,Sign,,0,0,0,,RABBIT HOLE\r\n";
const std::string kSsa =
    "[Script Info]\r\nScriptType: v4.00\r\nPlayResX: 640\r\nPlayResY: 480\r\n\r\n"
    "[V4 Styles]\r\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, TertiaryColour, BackColour, "
    "Bold, Italic, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, AlphaLevel, Encoding\r\n"
    "Style: Default,Arial,28,16777215,255,0,0,0,0,1,2,0,6,20,20,20,0,1\r\n"
    "\r\n[Events]\r\nFormat: Marked, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\r\n"
    "Dialogue: Marked=0,0:00:01.00,0:00:04.00,Default,,0000,0000,0000,,Wake up, Neo.\r\n"
    "Dialogue: Marked=0,0:00:10.00,0:00:12.00,Default,,0000,0000,0000,,Follow the white rabbit.\r\n";

long DifferentPixels(const Frame& a, const Frame& b) {
  long count = 0;
  for (size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i) count += a.pixels[i] != b.pixels[i];
  return count;
}

// varnel-stamp with `options` over a folder holding film.avi and, when
// `name` is given, film's own subtitle file `name` with `bytes`; returns the
// file that the movie's advertisements are in afterwards.
std::string StampBeside(const HostileTree& tree, std::vector<std::string> options, const std::string& name,
                        const std::string& bytes, const std::string& result) {
  std::ofstream(tree.root() + name, std::ios::binary) << bytes;
  options.insert(options.end(), kLine.begin(), kLine.end());
  options.push_back(tree.root());
  ProgramRun run = testing::RunStampProgram(options, {});
  EXPECT_EQ(run.status, 0) << run.err;
  return ReadWholeFile(tree.root() + result);
}

struct Sizes {
  int width, height;
};

// One case: an own subtitle file, the run's options, and the document a run
// without merging writes, against which the advertisement is measured.
struct MergeCase {
  const char* what;
  std::string name;  // film's own subtitle file
  std::string bytes;
  std::vector<std::string> options;
  Sizes frame;
};

// Named by what it is in test names and messages.
void PrintTo(const MergeCase& c, std::ostream* out) { *out << c.what; }

class MergeDrawn : public ::testing::TestWithParam<MergeCase> {
 protected:
  // Draws a file of `name`'s kind at `ms` as a player does: SRT through
  // FFmpeg's decoder, SSA and ASS read by libass.
  static Drawing Draw(LibassDrawer& drawer, const std::string& path, long long ms) {
    const bool srt = path.size() > 4 && (path.substr(path.size() - 4) == ".srt" || path.substr(path.size() - 4) == ".SRT");
    if (!srt) return drawer.DrawScript(ReadWholeFile(path), nullptr, ms);
    ASS_Track* track = testing::LoadSrtTrack(drawer.library(), path, false);
    Drawing drawing = drawer.DrawTrack(track, ms);
    ass_free_track(track);
    return drawing;
  }
};

TEST_P(MergeDrawn, AdvertisementWhereTheStyleSaysAndDialogueAsBefore) {
  const MergeCase& c = GetParam();
  LibassDrawer drawer(c.frame.width, c.frame.height);

  HostileTree original, merged, plain;
  for (HostileTree* tree : {&original, &merged, &plain}) tree->AddFile("film.avi", "movie");
  original.AddFile(c.name, c.bytes);
  std::vector<std::string> mergeOptions = c.options;
  mergeOptions.push_back("--merge");
  const std::string mergedBytes = StampBeside(merged, mergeOptions, c.name, c.bytes, c.name);
  ASSERT_NE(mergedBytes, c.bytes);
  // The document a run without merging writes for the same settings, with
  // the style of the merged advertisement: an SRT file into SRT, else SSA.
  const bool srtIntoSrt = c.name.substr(c.name.size() - 3) == "srt";
  std::vector<std::string> plainOptions = c.options;
  if (!srtIntoSrt) plainOptions.insert(plainOptions.end(), {"--format", "ssa"});
  plainOptions.insert(plainOptions.end(), {"--encoding", "utf-8"});
  StampBeside(plain, plainOptions, "other.txt", "", srtIntoSrt ? "film.SRT" : "film.SSA");
  const std::string originalPath = original.root() + c.name;
  const std::string mergedPath = merged.root() + c.name;
  const std::string plainPath = plain.root() + (srtIntoSrt ? "film.SRT" : "film.SSA");

  // The dialogue alone: the frame of the original file, pixel for pixel.
  for (long long ms : {kDialogueAloneMs, kLaterDialogueMs}) {
    SCOPED_TRACE(ms);
    const Drawing before = Draw(drawer, originalPath, ms);
    EXPECT_GT(before.text.covered, 100);
    EXPECT_EQ(DifferentPixels(Draw(drawer, mergedPath, ms).frame, before.frame), 0);
  }

  // The advertisement alone: where and as large as in Varnel's own document.
  const Drawing advertisement = Draw(drawer, mergedPath, kAdvertisementAloneMs);
  const Drawing document = Draw(drawer, plainPath, kAdvertisementAloneMs);
  const Box shown = advertisement.text.box, expected = document.text.box;
  ASSERT_FALSE(shown.Empty());
  ASSERT_FALSE(expected.Empty());
  EXPECT_NEAR(shown.CentreX(), expected.CentreX(), 3) << shown << " " << expected;
  EXPECT_NEAR(shown.CentreY(), expected.CentreY(), 3) << shown << " " << expected;
  EXPECT_NEAR(shown.Width(), expected.Width(), 4) << shown << " " << expected;
  EXPECT_NEAR(shown.Height(), expected.Height(), 3) << shown << " " << expected;
  EXPECT_EQ(advertisement.text.colour, document.text.colour);

  // Both at once: both drawn, neither hidden.
  const Drawing both = Draw(drawer, mergedPath, kBothMs);
  const Drawing dialogueThen = Draw(drawer, originalPath, kBothMs);
  const Drawing documentThen = Draw(drawer, plainPath, kBothMs);
  EXPECT_GE(both.text.covered, (dialogueThen.text.covered + documentThen.text.covered) * 9 / 10)
      << both.text.covered << " of " << dialogueThen.text.covered << " + " << documentThen.text.covered;
  EXPECT_GT(DifferentPixels(both.frame, dialogueThen.frame), 200);
  EXPECT_GT(DifferentPixels(both.frame, documentThen.frame), 200);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, MergeDrawn,
    ::testing::Values(MergeCase{"SrtIntoSrt", "film.srt", kSrt, {}, {640, 480}},
                      MergeCase{"SsaIntoAss1280x720", "film.ass", kAss1280, {"--format", "ssa"}, {1280, 720}},
                      MergeCase{"SsaIntoSsa", "film.ssa", kSsa, {"--format", "ssa"}, {640, 480}},
                      MergeCase{"SrtRunIntoAss", "film.ass", kAss1280, {}, {1280, 720}}),
    [](const ::testing::TestParamInfo<MergeCase>& info) { return std::string(info.param.what); });

// mpv plays a movie beside its merged subtitles, picks the file by itself,
// and its default track shows the dialogue and the advertisement together.
TEST(MergeInMpv, TheDefaultTrackShowsBoth) {
  HostileTree tree;
  const std::string fonts = tree.top() + "cwd/fonts.conf";
  std::ofstream(fonts) << "<?xml version=\"1.0\"?>\n<fontconfig>\n"
                       << "  <dir>" << std::filesystem::path(testing::kHeiFontFile).parent_path().string() << "</dir>\n"
                       << "  <cachedir>" << tree.top() << "cwd/fontcache</cachedir>\n</fontconfig>\n";
  setenv("FONTCONFIG_FILE", fonts.c_str(), 1);
  const std::string movie = tree.top() + "cwd/film.avi";
  ProgramRun made = testing::RunProgram("ffmpeg", {"-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                                   "color=c=0x404040:s=640x480:r=5:d=5", "-c:v", "mpeg4", "-q:v",
                                                   "2", movie});
  ASSERT_EQ(made.status, 0) << made.err;

  // The frame at 3.5 seconds, where the dialogue and the advertisement meet,
  // with the original subtitles and with the merged ones.
  auto frameWith = [&](const std::string& folder) {
    std::filesystem::copy_file(movie, folder + "film.avi", std::filesystem::copy_options::overwrite_existing);
    ProgramRun run = testing::RunProgram(
        "mpv", {"--no-config", "--really-quiet", "--vo=image", "--vo-image-format=png",
                "--vo-image-outdir=" + folder + "frames", "--start=3.5", "--frames=1", "--no-audio", "film.avi"},
        {.cwd = folder});
    EXPECT_EQ(run.status, 0) << run.err;
    ProgramRun raw = testing::RunProgram("ffmpeg", {"-nostdin", "-v", "error", "-i", folder + "frames/00000001.png",
                                                    "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    Frame frame{640, 480, {}};
    frame.pixels.resize(raw.out.size() / 3);
    std::copy_n(raw.out.data(), frame.pixels.size() * 3, reinterpret_cast<char*>(frame.pixels.data()));
    return frame;
  };
  auto inkRows = [](const Frame& frame) {
    int rows = 0;
    for (int y = 0; y < frame.height; ++y) {
      for (int x = 0; x < frame.width; ++x) {
        const testing::Rgb p = frame.At(x, y);
        if (std::abs(int{p.r} - 64) > 40 || std::abs(int{p.g} - 64) > 40 || std::abs(int{p.b} - 64) > 40) {
          ++rows;
          break;
        }
      }
    }
    return rows;
  };
  HostileTree original, merged;
  original.AddFile("film.srt", kSrt);
  merged.AddFile("film.avi", "movie");
  StampBeside(merged, {"--merge", "--encoding", "utf-8"}, "film.srt", kSrt, "film.srt");
  const Frame before = frameWith(original.root());
  const Frame after = frameWith(merged.root());
  EXPECT_GT(inkRows(before), 10);
  // Two lines of subtitles where there was one.
  EXPECT_GT(inkRows(after), inkRows(before) * 3 / 2) << inkRows(after) << " rows against " << inkRows(before);
  unsetenv("FONTCONFIG_FILE");
}

}  // namespace
}  // namespace varnel
