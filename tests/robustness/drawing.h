// Frames drawn by libass in this process, as a player draws subtitles over
// a movie, with only the fonts the tests name: WenQuanYi Micro Hei (the
// default, standing in for any font the machine lacks) and AR PL UMing.
// What is drawn is measured layer by layer: the text, its edge (the outline,
// or the box of the opaque display mode) and its shadow.
#pragma once

#include <ass/ass.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace varnel::testing {

// The two Chinese fonts that scripts/install-deps.sh installs.
inline constexpr const char* kHeiFontFile = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
inline constexpr const char* kHeiFontName = "WenQuanYi Micro Hei";
inline constexpr const char* kMingFontFile = "/usr/share/fonts/truetype/arphic/uming.ttc";
inline constexpr const char* kMingFontName = "AR PL UMing CN";

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// An RGB picture, row by row from the top.
struct Frame {
  int width = 0, height = 0;
  std::vector<Rgb> pixels;
  Rgb At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  bool operator==(const Frame&) const = default;
};

// Pixels left..right-1 by top..bottom-1; empty when nothing was found.
struct Box {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool Empty() const { return right <= left || bottom <= top; }
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  double CentreX() const { return (left + right) / 2.0; }
  double CentreY() const { return (top + bottom) / 2.0; }
};

std::ostream& operator<<(std::ostream& out, const Box& box);

// One kind of image libass draws.
struct Layer {
  Box box;           // where its pixels are at least half covered
  uint32_t colour = 0;  // RRGGBBAA, AA being the transparency
  long covered = 0;  // pixels at least half covered
  long solid = 0;    // pixels fully covered
};

struct Drawing {
  Frame frame;  // the movie's grey with the subtitles blended over it
  Layer text, edge, shadow;
};

// The grey of the movie under the subtitles.
inline constexpr Rgb kMovieGrey{64, 64, 64};

class LibassDrawer {
 public:
  LibassDrawer(int width, int height);
  ~LibassDrawer();
  LibassDrawer(const LibassDrawer&) = delete;
  LibassDrawer& operator=(const LibassDrawer&) = delete;

  ASS_Library* library() const { return library_; }

  // Reads a whole script as a player loads an external file (`codepage`
  // null for UTF-8) and draws the frame at `ms`.
  Drawing DrawScript(const std::string& bytes, const char* codepage, long long ms);
  Drawing DrawTrack(ASS_Track* track, long long ms);

 private:
  int width_, height_;
  ASS_Library* library_;
  ASS_Renderer* renderer_;
};

}  // namespace varnel::testing
