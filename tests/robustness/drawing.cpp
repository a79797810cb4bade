/*
 * Renders libass scripts into RGB frames and measures what was drawn. LibassDrawer reads the two
 * font files into its library, then builds a renderer that uses only those fonts. DrawScript
 * parses a script from memory and passes the track to DrawTrack. DrawTrack renders one moment and
 * blends each image over a grey frame. It also keeps per-pixel coverage for the text, edge and
 * shadow images, and turns that coverage into each layer's box and pixel counts.
 */
#include "drawing.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "players.h"

namespace varnel::testing {

namespace {

// A missing font throws, so the constructor stops before any renderer is made.
std::string ReadFontFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(std::string("font missing (scripts/install-deps.sh installs it): ") + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const Box& box) {
  return out << "[" << box.left << "," << box.top << " to " << box.right << "," << box.bottom << "]";
}

LibassDrawer::LibassDrawer(int width, int height)
    : width_(width), height_(height), library_(QuietLibassLibrary()), renderer_(nullptr) {
  for (const char* file : {kHeiFontFile, kMingFontFile}) {
    std::string data = ReadFontFile(file);
    ass_add_font(library_, file, data.data(), static_cast<int>(data.size()));
  }
  renderer_ = ass_renderer_init(library_);
  ass_set_frame_size(renderer_, width, height);
  ass_set_storage_size(renderer_, width, height);
  // No font provider: only the fonts added above exist, whatever the machine
  // has, and a font name they do not carry is drawn in the default.
  ass_set_fonts(renderer_, kHeiFontFile, kHeiFontName, ASS_FONTPROVIDER_NONE, nullptr, 0);
}

LibassDrawer::~LibassDrawer() {
  // The renderer is freed before the library it was made from.
  ass_renderer_done(renderer_);
  ass_library_done(library_);
}

Drawing LibassDrawer::DrawScript(const std::string& bytes, const char* codepage, long long ms) {
  // ass_read_memory takes a writable buffer, so the const input is copied first.
  std::string copy = bytes;
  ASS_Track* track = ass_read_memory(library_, copy.data(), copy.size(), const_cast<char*>(codepage));
  if (!track) throw std::runtime_error("libass did not read the script");
  Drawing drawing = DrawTrack(track, ms);
  // DrawTrack never frees the track, so the caller does it here.
  ass_free_track(track);
  return drawing;
}

Drawing LibassDrawer::DrawTrack(ASS_Track* track, long long ms) {
  Drawing drawing;
  Frame& frame = drawing.frame;
  frame.width = width_;
  frame.height = height_;
  frame.pixels.assign(static_cast<size_t>(width_) * height_, kMovieGrey);
  // Per kind of image, how much each pixel is covered.
  std::array<std::vector<uint8_t>, 3> coverage;
  for (auto& c : coverage) c.assign(frame.pixels.size(), 0);
  // libass's image type indexes this array: 0 is the character, 1 the outline and 2 the shadow.
  std::array<Layer*, 3> layers{&drawing.text, &drawing.edge, &drawing.shadow};

  for (const ASS_Image* image = ass_render_frame(renderer_, track, ms, nullptr); image; image = image->next) {
    const int type = image->type;
    // When several images share a type, the last one's colour is kept.
    layers[type]->colour = image->color;
    // The low byte of RRGGBBAA is transparency. An alpha of 0x80 leaves an opacity of 127.
    const unsigned opacity = 255 - (image->color & 0xFF);
    const Rgb colour{static_cast<uint8_t>(image->color >> 24), static_cast<uint8_t>(image->color >> 16),
                     static_cast<uint8_t>(image->color >> 8)};
    for (int y = 0; y < image->h; ++y) {
      for (int x = 0; x < image->w; ++x) {
        const int fx = image->dst_x + x, fy = image->dst_y + y;
        if (fx < 0 || fy < 0 || fx >= width_ || fy >= height_) continue;
        const uint8_t cover = image->bitmap[y * image->stride + x];
        const size_t at = static_cast<size_t>(fy) * width_ + fx;
        // Coverage takes the maximum over overlapping images of one type, so overlaps never add
        // up.
        coverage[type][at] = std::max(coverage[type][at], cover);
        // With cover 255 and opacity 127, k is 127. A red of 255 over grey 64 then gives (255*127
        // + 64*128 + 127)/255, which rounds to 159.
        const unsigned k = cover * opacity / 255;
        Rgb& pixel = frame.pixels[at];
        pixel.r = static_cast<uint8_t>((colour.r * k + pixel.r * (255 - k) + 127) / 255);
        pixel.g = static_cast<uint8_t>((colour.g * k + pixel.g * (255 - k) + 127) / 255);
        pixel.b = static_cast<uint8_t>((colour.b * k + pixel.b * (255 - k) + 127) / 255);
      }
    }
  }
  for (int type = 0; type < 3; ++type) {
    Layer& layer = *layers[type];
    // The box starts inverted, so the first counted pixel sets all four sides through min and max.
    layer.box = {width_, height_, 0, 0};
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) {
        const uint8_t cover = coverage[type][static_cast<size_t>(y) * width_ + x];
        // Only pixels at least half covered count.
        if (cover < 128) continue;
        ++layer.covered;
        if (cover == 255) ++layer.solid;
        layer.box = {std::min(layer.box.left, x), std::min(layer.box.top, y), std::max(layer.box.right, x + 1),
                     std::max(layer.box.bottom, y + 1)};
      }
    }
    // When nothing was counted, the inverted box is replaced by an all-zero empty one.
    if (layer.covered == 0) layer.box = {};
  }
  return drawing;
}

}  // namespace varnel::testing
