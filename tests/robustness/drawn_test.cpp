// What a viewer sees: the files varnel-stamp writes, drawn by libass (the
// renderer of mpv, VLC, Kodi, Jellyfin and FFmpeg's subtitles filter) on a
// 640x480 frame as a player draws them over a movie. Each case finds where
// the advertisement's pixels land and checks the place, colour or size it is
// about. Then the real players, mpv and FFmpeg, draw a frame of a small
// generated movie with the file beside it, in each encoding; those frames
// are kept in build/players/.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "drawing.h"
#include "hostile_tree.h"
#include "players.h"
#include "subtitle/style_items.h"

namespace varnel {
namespace {

using testing::Box;
using testing::Drawing;
using testing::Frame;
using testing::HostileTree;
using testing::Layer;
using testing::LibassDrawer;
using testing::ProgramRun;
using testing::ReadWholeFile;
using testing::Rgb;

constexpr char kWelcome[] = "欢迎光临本站";
constexpr long long kShownAtMs = 1000;  // inside the one line: lead-in 0, shown 5 seconds

// The file varnel-stamp writes beside film.avi for one line of `text`.
struct Stamped {
  std::string path;  // gone with the tree; kept for FFmpeg while it lives
  std::string bytes;
  bool gbk = true;
};

Stamped Stamp(const HostileTree& tree, std::vector<std::string> options, const std::string& text = kWelcome) {
  std::vector<std::string> args{"--lead-in", "0", "-l", "5:" + text};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(tree.root());
  ProgramRun run = testing::RunStampProgram(args, {});
  EXPECT_EQ(run.status, 0) << run.err;
  const bool ssa = std::find(options.begin(), options.end(), "ssa") != options.end();
  Stamped stamped;
  stamped.path = tree.root() + (ssa ? "film.SSA" : "film.SRT");
  stamped.bytes = ReadWholeFile(stamped.path);
  stamped.gbk = std::find(options.begin(), options.end(), "gbk") != options.end();
  return stamped;
}

long CountPixels(const Frame& frame, Rgb colour) {
  return std::count(frame.pixels.begin(), frame.pixels.end(), colour);
}

long DifferentPixels(const Frame& a, const Frame& b) {
  long count = 0;
  for (size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i) count += a.pixels[i] != b.pixels[i];
  return count;
}

Rgb FromWindowsRgb(uint32_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16)};
}

// libass's colour of an image, RRGGBBAA, for a Windows RGB value and an
// alpha (0 opaque, 0x80 half transparent).
uint32_t LibassColour(uint32_t windowsRgb, uint32_t alpha) {
  const Rgb c = FromWindowsRgb(windowsRgb);
  return uint32_t{c.r} << 24 | uint32_t{c.g} << 16 | uint32_t{c.b} << 8 | alpha;
}

class Drawn : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { drawer_ = std::make_unique<LibassDrawer>(640, 480); }
  static void TearDownTestSuite() { drawer_.reset(); }

  // varnel-stamp's SSA file with `options`, drawn as a player on a Chinese
  // system reads it: code page 936 files (--encoding gbk) as such, UTF-8
  // files (the default here) as UTF-8.
  static Drawing DrawSsa(std::vector<std::string> options, const std::string& text = kWelcome) {
    HostileTree tree;
    tree.AddFile("film.avi", "movie");
    options.insert(options.begin(), {"--format", "ssa"});
    Stamped stamped = Stamp(tree, options, text);
    return drawer_->DrawScript(stamped.bytes, stamped.gbk ? "CP936" : nullptr, kShownAtMs);
  }

  // varnel-stamp's SRT file as players built on FFmpeg and libass draw it.
  static Drawing DrawSrt(std::vector<std::string> options) {
    HostileTree tree;
    tree.AddFile("film.avi", "movie");
    Stamped stamped = Stamp(tree, options);
    ASS_Track* track = testing::LoadSrtTrack(drawer_->library(), stamped.path, stamped.gbk);
    Drawing drawing = drawer_->DrawTrack(track, kShownAtMs);
    ass_free_track(track);
    return drawing;
  }

  static std::unique_ptr<LibassDrawer> drawer_;
};

std::unique_ptr<LibassDrawer> Drawn::drawer_;

// Where the text lands for every alignment number and for changed margins. The margins are the style's: 10 left, 10 right and 12
// from the top or bottom edge (the box captioned "距上" gives both).
TEST_F(Drawn, AlignmentsAndMargins) {
  struct Case {
    std::vector<std::string> options;
    char horizontal;  // 'L'eft, 'C'entre, 'R'ight
    char vertical;    // 'B'ottom, 'T'op, 'M'iddle
    int left = 10, right = 10, vertical_margin = 12;
  } cases[] = {
      {{}, 'C', 'B'},  // the window's start-up settings
      {{"--alignment", "1"}, 'L', 'B'},
      {{"--alignment", "2"}, 'C', 'B'},
      {{"--alignment", "3"}, 'R', 'B'},
      {{"--alignment", "5"}, 'L', 'T'},
      {{"--alignment", "6"}, 'C', 'T'},
      {{"--alignment", "7"}, 'R', 'T'},
      {{"--alignment", "9"}, 'L', 'M'},
      {{"--alignment", "10"}, 'C', 'M'},
      {{"--alignment", "11"}, 'R', 'M'},
      // 4 and 8 alone are no position: libass reads them as 11 and 3.
      {{"--alignment", "4"}, 'R', 'M'},
      {{"--alignment", "8"}, 'R', 'B'},
      {{"--alignment", "1", "--margin-left", "100"}, 'L', 'B', 100},
      {{"--alignment", "9", "--margin-left", "100"}, 'L', 'M', 100},
      {{"--alignment", "3", "--margin-right", "100"}, 'R', 'B', 10, 100},
      {{"--alignment", "7", "--margin-right", "100"}, 'R', 'T', 10, 100},
      {{"--alignment", "6", "--margin-top", "60"}, 'C', 'T', 10, 10, 60},
      {{"--alignment", "2", "--margin-top", "60"}, 'C', 'B', 10, 10, 60},
      {{"--alignment", "2", "--margin-left", "100", "--margin-right", "300"}, 'C', 'B', 100, 300},
  };
  for (const Case& c : cases) {
    std::string what;
    for (const std::string& option : c.options) what += option + " ";
    SCOPED_TRACE(what);
    const Box text = DrawSsa(c.options).text.box;
    ASSERT_FALSE(text.Empty());
    // The ink of the first and last glyph lies within a few pixels of the
    // margin; a centred line is centred between the two margins.
    switch (c.horizontal) {
      case 'L': EXPECT_LE(text.left - c.left, 4) << text; EXPECT_GE(text.left, c.left) << text; break;
      case 'R': EXPECT_LE(640 - c.right - text.right, 4) << text; EXPECT_LE(text.right, 640 - c.right) << text; break;
      case 'C': EXPECT_NEAR(text.CentreX(), (c.left + 640 - c.right) / 2.0, 3) << text; break;
    }
    // The line's height is the font's, a little above and below the ink.
    switch (c.vertical) {
      case 'B': EXPECT_LE(480 - c.vertical_margin - text.bottom, 8) << text; EXPECT_LE(text.bottom, 480 - c.vertical_margin) << text; break;
      case 'T': EXPECT_LE(text.top - c.vertical_margin, 8) << text; EXPECT_GE(text.top, c.vertical_margin) << text; break;
      case 'M': EXPECT_NEAR(text.CentreY(), 240, 6) << text; break;
    }
  }
}

// Every item of the window's alignment list, by the value it writes, lands
// where its text says: "置顶" (top) at the top centre, "置中" (middle) in the
// middle of the picture.
TEST_F(Drawn, WindowAlignmentItems) {
  const std::pair<std::string_view, std::pair<char, char>> places[] = {
      {"左对齐", {'L', 'B'}},     {"中对齐", {'C', 'B'}},     {"右对齐", {'R', 'B'}},
      {"置顶", {'C', 'T'}},       {"置中", {'C', 'M'}},       {"置顶左对齐", {'L', 'T'}},
      {"置顶中对齐", {'C', 'T'}}, {"置顶右对齐", {'R', 'T'}}, {"置中左对齐", {'L', 'M'}},
      {"置中中对齐", {'C', 'M'}}, {"置中右对齐", {'R', 'M'}},
  };
  ASSERT_EQ(std::size(places), kAlignmentItems.size());
  for (size_t i = 0; i < kAlignmentItems.size(); ++i) {
    const StyleItem& item = kAlignmentItems[i];
    ASSERT_EQ(item.text, places[i].first);
    const auto [horizontal, vertical] = places[i].second;
    SCOPED_TRACE(std::string(item.text) + " writes " + std::to_string(item.value));
    const Box text = DrawSsa({"--alignment", std::to_string(item.value)}).text.box;
    ASSERT_FALSE(text.Empty());
    switch (horizontal) {
      case 'L': EXPECT_LE(text.left - 10, 4) << text; EXPECT_GE(text.left, 10) << text; break;
      case 'R': EXPECT_LE(630 - text.right, 4) << text; EXPECT_LE(text.right, 630) << text; break;
      case 'C': EXPECT_NEAR(text.CentreX(), 320, 3) << text; break;
    }
    switch (vertical) {
      case 'B': EXPECT_LE(468 - text.bottom, 8) << text; EXPECT_LE(text.bottom, 468) << text; break;
      case 'T': EXPECT_LE(text.top - 12, 8) << text; EXPECT_GE(text.top, 12) << text; break;
      case 'M': EXPECT_NEAR(text.CentreY(), 240, 6) << text; break;
    }
  }
}

// The opaque display mode draws the line in a filled box of the shadow
// colour; the shadow mode draws an outline of the chosen size (0 to 4) and a
// shadow 2 pixels to the right and below.
TEST_F(Drawn, DisplayModes) {
  {
    SCOPED_TRACE("opaque");
    const Drawing drawing = DrawSsa({"--shadow-colour", "#0000FF"});
    const Box text = drawing.text.box, box = drawing.shadow.box;
    // libass draws the box as the shadow: no outline of its own.
    EXPECT_EQ(drawing.edge.covered, 0);
    ASSERT_FALSE(box.Empty());
    EXPECT_GE(drawing.shadow.solid, box.Width() * box.Height() * 95 / 100) << "a filled box " << box;
    EXPECT_LE(box.left, text.left);
    EXPECT_LE(box.top, text.top);
    EXPECT_GE(box.right, text.right);
    EXPECT_GE(box.bottom, text.bottom);
    // The box is the line's height moved down by the 2-pixel shadow depth:
    // it keeps the 12-pixel margin less those 2 pixels and one of rounding.
    EXPECT_LE(box.bottom, 480 - 12 + 3) << box;
    // Blue, and (libass's reading of an SSA back colour) half transparent.
    EXPECT_EQ(drawing.shadow.colour, LibassColour(0xFF0000, 0x80));
  }
  for (int size = 0; size <= 4; ++size) {
    SCOPED_TRACE("shadow, size " + std::to_string(size));
    const Drawing drawing = DrawSsa({"--display-mode", "shadow", "--shadow-size", std::to_string(size)});
    const Box text = drawing.text.box, edge = drawing.edge.box, shadow = drawing.shadow.box;
    ASSERT_FALSE(text.Empty());
    if (size == 0) {
      EXPECT_EQ(drawing.edge.covered, 0);
    } else {
      EXPECT_NEAR(text.left - edge.left, size, 1) << edge;
      EXPECT_NEAR(edge.right - text.right, size, 1) << edge;
      EXPECT_NEAR(text.top - edge.top, size, 1) << edge;
      EXPECT_NEAR(edge.bottom - text.bottom, size, 1) << edge;
    }
    // The shadow is the outlined text moved by the shadow depth, 2 pixels.
    const Box outlined = size == 0 ? text : edge;
    EXPECT_EQ(shadow.left - outlined.left, 2) << shadow;
    EXPECT_EQ(shadow.top - outlined.top, 2) << shadow;
    EXPECT_EQ(shadow.Width(), outlined.Width());
    EXPECT_EQ(shadow.Height(), outlined.Height());
    // Glyph shapes, not a box.
    EXPECT_LT(drawing.shadow.solid, shadow.Width() * shadow.Height() * 90 / 100);
  }
}

// The text is drawn in the first subtitle colour. libass draws the box, the
// outline and the shadow of an SSA v4 script in the shadow colour; the
// second colour (for karaoke only) and the edge colour change nothing drawn.
TEST_F(Drawn, Colours) {
  const std::vector<std::string> colours{"--primary-colour", "#00FF00", "--secondary-colour", "#FF00FF",
                                         "--edge-colour", "#FFFF00", "--shadow-colour", "#0000FF"};
  const Rgb green{0, 255, 0}, magenta{255, 0, 255}, yellow{255, 255, 0};
  for (const char* mode : {"opaque", "shadow"}) {
    SCOPED_TRACE(mode);
    std::vector<std::string> options{"--display-mode", mode};
    options.insert(options.end(), colours.begin(), colours.end());
    const Drawing drawing = DrawSsa(options);
    EXPECT_EQ(drawing.text.colour, LibassColour(0x00FF00, 0));
    // Every fully covered pixel of the text shows the colour itself.
    EXPECT_GE(CountPixels(drawing.frame, green), drawing.text.solid);
    EXPECT_GT(drawing.text.solid, 200);
    EXPECT_EQ(drawing.shadow.colour, LibassColour(0xFF0000, 0x80));
    if (std::string(mode) == "shadow") {
      EXPECT_EQ(drawing.edge.colour, LibassColour(0xFF0000, 0));
    }
    EXPECT_EQ(CountPixels(drawing.frame, magenta), 0);
    EXPECT_EQ(CountPixels(drawing.frame, yellow), 0);
  }
  const Frame plain = DrawSsa({"--display-mode", "shadow"}).frame;
  EXPECT_EQ(DifferentPixels(DrawSsa({"--display-mode", "shadow", "--secondary-colour", "#FF00FF"}).frame, plain), 0);
  EXPECT_EQ(DifferentPixels(DrawSsa({"--display-mode", "shadow", "--edge-colour", "#FFFF00"}).frame, plain), 0);
  // The transparency is the alpha of the text (and of every colour).
  EXPECT_EQ(DrawSsa({"--transparency", "128"}).text.colour, LibassColour(0x0000FF, 0x80));
}

// The font named in the style draws the text at the size asked for.
TEST_F(Drawn, FontNameAndSize) {
  const Drawing normal = DrawSsa({});
  const Drawing large = DrawSsa({"--font-size", "60"});
  EXPECT_NEAR(double(large.text.box.Height()) / normal.text.box.Height(), 2.0, 0.2);
  EXPECT_NEAR(double(large.text.box.Width()) / normal.text.box.Width(), 2.0, 0.2);

  // "黑体" is not among the test's fonts, so it is drawn in the default Hei
  // face; the Ming face, named, draws other glyphs with thinner strokes.
  const Drawing hei = DrawSsa({"--font", testing::kHeiFontName});
  const Drawing ming = DrawSsa({"--font", testing::kMingFontName});
  EXPECT_EQ(DifferentPixels(hei.frame, normal.frame), 0);
  EXPECT_GT(DifferentPixels(ming.frame, normal.frame), 200);
  EXPECT_LT(ming.text.covered, hei.text.covered * 85 / 100);
}

// A Chinese line is drawn as its Chinese glyphs in both encodings: the same
// frame from the code page 936 file and from the UTF-8 one. Read without its
// code page, the code page 936 file draws other glyphs (the comparison sees
// mojibake), and the glyphs are not one repeated box: the line reversed
// draws differently.
TEST_F(Drawn, ChineseInBothEncodings) {
  const Drawing gbk = DrawSsa({"--encoding", "gbk"});
  const Drawing utf8 = DrawSsa({});
  EXPECT_GT(gbk.text.covered, 500);
  EXPECT_EQ(DifferentPixels(gbk.frame, utf8.frame), 0);

  HostileTree tree;
  tree.AddFile("film.avi", "movie");
  const Stamped stamped = Stamp(tree, {"--format", "ssa", "--encoding", "gbk"});
  EXPECT_GT(DifferentPixels(drawer_->DrawScript(stamped.bytes, nullptr, kShownAtMs).frame, gbk.frame), 200);
  EXPECT_GT(DifferentPixels(DrawSsa({}, "站本临光迎欢").frame, utf8.frame), 200);
}

// SRT files carry no style: players draw them in FFmpeg's default style,
// white with a black outline, at the bottom centre, in either encoding.
TEST_F(Drawn, SrtAtTheBottomCentre) {
  const Drawing gbk = DrawSrt({"--encoding", "gbk"});
  const Drawing utf8 = DrawSrt({});
  const Box text = gbk.text.box;
  ASSERT_FALSE(text.Empty());
  EXPECT_NEAR(text.CentreX(), 320, 3) << text;
  // FFmpeg's style puts the line 10 of 288 lines, 17 pixels here, off the
  // bottom edge.
  EXPECT_LE(text.bottom, 480 - 16) << text;
  EXPECT_GE(text.bottom, 480 - 16 - 10) << text;
  EXPECT_EQ(gbk.text.colour, 0xFFFFFF00);
  EXPECT_EQ(gbk.edge.colour, 0x00000000);
  EXPECT_EQ(DifferentPixels(gbk.frame, utf8.frame), 0);
  EXPECT_GT(gbk.text.covered, 300);
}

// The frame a real player drew, read back from its picture.
Frame ReadPicture(const std::string& png) {
  ProgramRun run = testing::RunProgram(
      "ffmpeg", {"-nostdin", "-v", "error", "-i", png, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
  EXPECT_EQ(run.status, 0) << run.err;
  Frame frame;
  frame.width = 640;
  frame.height = 480;
  EXPECT_EQ(run.out.size(), 640u * 480 * 3) << png;
  frame.pixels.resize(run.out.size() / 3);
  std::copy_n(run.out.data(), frame.pixels.size() * 3, reinterpret_cast<char*>(frame.pixels.data()));
  return frame;
}

// Where a frame differs clearly from the movie's grey (its top left corner).
Box InkBox(const Frame& frame) {
  const Rgb grey = frame.At(0, 0);
  Box box{frame.width, frame.height, 0, 0};
  auto far = [](uint8_t a, uint8_t b) { return std::abs(int{a} - int{b}) > 40; };
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      const Rgb p = frame.At(x, y);
      if (!far(p.r, grey.r) && !far(p.g, grey.g) && !far(p.b, grey.b)) continue;
      box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1), std::max(box.bottom, y + 1)};
    }
  }
  return box.Empty() ? Box{} : box;
}

// mpv 0.35 and FFmpeg 5.1 draw a frame of a small movie with varnel-stamp's
// file beside it, with only the two test fonts for them to find.
class PlayerFrames : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    work_ = std::make_unique<HostileTree>();
    const std::string fonts = work_->top() + "cwd/fonts.conf";
    std::ofstream(fonts) << "<?xml version=\"1.0\"?>\n<fontconfig>\n"
                         << "  <dir>" << std::filesystem::path(testing::kHeiFontFile).parent_path().string() << "</dir>\n"
                         << "  <dir>" << std::filesystem::path(testing::kMingFontFile).parent_path().string() << "</dir>\n"
                         << "  <cachedir>" << work_->top() << "cwd/fontcache</cachedir>\n</fontconfig>\n";
    setenv("FONTCONFIG_FILE", fonts.c_str(), 1);
    const std::string movie = work_->top() + "cwd/film.avi";
    ProgramRun run = testing::RunProgram("ffmpeg", {"-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                                    "color=c=0x404040:s=640x480:r=5:d=4", "-c:v", "mpeg4",
                                                    "-q:v", "2", movie});
    ASSERT_EQ(run.status, 0) << run.err;
    movie_ = ReadWholeFile(movie);
    std::filesystem::create_directories(VARNEL_PLAYERS_DIR);
  }
  static void TearDownTestSuite() {
    unsetenv("FONTCONFIG_FILE");
    work_.reset();
  }

  // A folder holding film.avi and its subtitle file `name` with `bytes`.
  static std::string MovieWith(HostileTree& tree, const std::string& name, const std::string& bytes) {
    tree.AddFile("film.avi", movie_);
    tree.AddFile(name, bytes);
    return tree.root();
  }

  // mpv plays film.avi in `folder`, finds the subtitle file beside it by
  // itself, and draws the frame at 2 seconds; the picture is kept as `keep`.
  static Frame MpvFrame(const std::string& folder, const std::string& keep, std::vector<std::string> options = {}) {
    std::vector<std::string> args{"--no-config", "--really-quiet", "--vo=image", "--vo-image-format=png",
                                  "--vo-image-outdir=" + folder + "frames", "--start=2", "--frames=1",
                                  "--no-audio"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("film.avi");
    ProgramRun run = testing::RunProgram("mpv", args, {.cwd = folder});
    EXPECT_EQ(run.status, 0) << run.err;
    std::filesystem::copy_file(folder + "frames/00000001.png", std::string(VARNEL_PLAYERS_DIR) + "/" + keep,
                               std::filesystem::copy_options::overwrite_existing);
    return ReadPicture(folder + "frames/00000001.png");
  }

  // FFmpeg's subtitles filter draws the file over the frame at 2 seconds;
  // null when FFmpeg refuses the file.
  static std::optional<Frame> FfmpegFrame(const std::string& folder, const std::string& name,
                                          const std::string& keep, bool toldCp936 = false) {
    const std::string picture = std::string(VARNEL_PLAYERS_DIR) + "/" + keep;
    std::filesystem::remove(picture);
    ProgramRun run = testing::RunProgram(
        "ffmpeg", {"-nostdin", "-v", "error", "-i", "film.avi", "-vf",
                   "subtitles=" + name + (toldCp936 ? ":charenc=CP936" : ""), "-ss", "2", "-frames:v", "1", picture},
        {.cwd = folder});
    if (run.status != 0) {
      EXPECT_NE(run.err.find("Invalid UTF-8"), std::string::npos) << run.err;
      return std::nullopt;
    }
    return ReadPicture(picture);
  }

  static std::unique_ptr<HostileTree> work_;
  static std::string movie_;
};

std::unique_ptr<HostileTree> PlayerFrames::work_;
std::string PlayerFrames::movie_;

// Code page 936, UTF-8 with the byte-order mark (as varnel-stamp writes it
// here by default) and UTF-8 without it, in both formats, against the frame each player
// draws when told that the file is code page 936.
TEST_F(PlayerFrames, EveryPlayerDrawsUtf8Right) {
  for (const char* format : {"srt", "ssa"}) {
    SCOPED_TRACE(format);
    const std::string name = std::string("film.") + (format == std::string("srt") ? "SRT" : "SSA");
    HostileTree gbkTree, utf8Tree, bareTree;
    gbkTree.AddFile("film.avi", movie_);
    utf8Tree.AddFile("film.avi", movie_);
    const std::string gbk = Stamp(gbkTree, {"--format", format, "--encoding", "gbk"}).bytes;
    const std::string utf8 = Stamp(utf8Tree, {"--format", format}).bytes;
    ASSERT_EQ(utf8.substr(0, 3), "\xEF\xBB\xBF");
    MovieWith(bareTree, name, utf8.substr(3));
    const std::string prefix = std::string(format) + "-";

    const Frame mpvTold = MpvFrame(gbkTree.root(), "mpv-" + prefix + "cp936-told.png", {"--sub-codepage=cp936"});
    const Box ink = InkBox(mpvTold);
    EXPECT_NEAR(ink.CentreX(), 320, 6) << ink;
    EXPECT_GT(ink.top, 480 * 3 / 4) << ink;
    EXPECT_EQ(DifferentPixels(MpvFrame(utf8Tree.root(), "mpv-" + prefix + "utf-8.png"), mpvTold), 0);
    EXPECT_EQ(DifferentPixels(MpvFrame(bareTree.root(), "mpv-" + prefix + "utf-8-no-bom.png"), mpvTold), 0);
    // mpv guesses the encoding of a file without the mark; it takes a short
    // Chinese line in code page 936 for another code page (mojibake).
    EXPECT_GT(DifferentPixels(MpvFrame(gbkTree.root(), "mpv-" + prefix + "cp936.png"), mpvTold), 200);

    std::optional<Frame> ffmpegTold = FfmpegFrame(gbkTree.root(), name, "ffmpeg-" + prefix + "cp936-told.png", true);
    ASSERT_TRUE(ffmpegTold);
    const Box ffmpegInk = InkBox(*ffmpegTold);
    EXPECT_NEAR(ffmpegInk.CentreX(), 320, 6) << ffmpegInk;
    EXPECT_GT(ffmpegInk.top, 480 * 3 / 4) << ffmpegInk;
    for (const auto& [tree, keep] : {std::pair{&utf8Tree, "utf-8.png"}, std::pair{&bareTree, "utf-8-no-bom.png"}}) {
      std::optional<Frame> frame = FfmpegFrame(tree->root(), name, "ffmpeg-" + prefix + keep);
      ASSERT_TRUE(frame) << keep;
      EXPECT_EQ(DifferentPixels(*frame, *ffmpegTold), 0) << keep;
    }
    // FFmpeg reads UTF-8 unless told otherwise and refuses anything else.
    EXPECT_FALSE(FfmpegFrame(gbkTree.root(), name, "ffmpeg-" + prefix + "cp936.png"));
  }
}

}  // namespace
}  // namespace varnel
