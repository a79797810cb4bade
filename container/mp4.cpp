// MP4 and QuickTime films: the top-level boxes are walked by their headers
// alone (the media data is stepped over), the index (`moov`) is read whole,
// and of the chosen text track only the samples its tables name are read.
#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "container/embedded_subtitles.h"
#include "subtitle/text.h"

namespace varnel {

namespace {

// The index of a real film is a few MiB at most, even for hours of video.
constexpr uint64_t kMostIndexBytes = uint64_t{64} << 20;
// A film of hours holds a few thousand subtitles and as many gaps between
// them; the cap keeps the table of samples small whatever the index says.
constexpr uint32_t kMostSamples = uint32_t{1} << 18;
// Top-level boxes: a real film has a handful; a damaged one could have
// millions of tiny ones, each a read.
constexpr int kMostTopLevelBoxes = 10000;
// Subtitle tracks listed, and chapter tracks named: a real film has a few.
constexpr size_t kMostTracks = 1000;

constexpr int64_t kNsPerSecond = 1'000'000'000;

uint32_t Be16(const char* p) {
  return static_cast<uint32_t>(static_cast<unsigned char>(p[0])) << 8 | static_cast<unsigned char>(p[1]);
}
uint32_t Be32(const char* p) { return Be16(p) << 16 | Be16(p + 2); }
uint64_t Be64(const char* p) { return uint64_t{Be32(p)} << 32 | Be32(p + 4); }

// The bytes of one box's payload, read with bounds checked at every step.
class Payload {
 public:
  Payload() = default;
  explicit Payload(std::string_view bytes) : bytes_(bytes) {}
  size_t size() const { return bytes_.size(); }
  bool Has(size_t at, size_t count) const { return at <= bytes_.size() && count <= bytes_.size() - at; }
  uint32_t U16(size_t at) const { return Has(at, 2) ? Be16(bytes_.data() + at) : 0; }
  uint32_t U32(size_t at) const { return Has(at, 4) ? Be32(bytes_.data() + at) : 0; }
  uint64_t U64(size_t at) const { return Has(at, 8) ? Be64(bytes_.data() + at) : 0; }
  std::string_view Sub(size_t at) const { return at <= bytes_.size() ? bytes_.substr(at) : std::string_view(); }
  std::string_view bytes() const { return bytes_; }

 private:
  std::string_view bytes_;
};

// The children of a box held in memory, walked in place. A child whose size
// runs past its parent, or is below its header, makes the walk fail: `visit`
// returns false to stop early, and the walk gives false on damage only.
struct Box {
  std::string_view type;
  Payload payload;
};

template <typename Visit>
bool EachChild(std::string_view bytes, Visit&& visit) {
  size_t at = 0;
  while (at < bytes.size()) {
    if (bytes.size() - at < 8) return false;
    uint64_t size = Be32(bytes.data() + at);
    size_t header = 8;
    if (size == 1) {
      if (bytes.size() - at < 16) return false;
      size = Be64(bytes.data() + at + 8);
      header = 16;
    } else if (size == 0) {
      size = bytes.size() - at;
    }
    if (size < header || size > bytes.size() - at) return false;
    if (!visit(Box{bytes.substr(at + 4, 4), Payload(bytes.substr(at + header, size - header))})) return true;
    at += size;
  }
  return true;
}

// The first child of `type`; nothing when there is none or the box is damaged.
std::optional<Payload> Child(std::string_view bytes, std::string_view type) {
  std::optional<Payload> found;
  EachChild(bytes, [&](const Box& box) {
    if (box.type == type) found = box.payload;
    return !found;
  });
  return found;
}

// A table of a full box: version and flags, a 32-bit entry count, then
// entries of `entrySize` bytes. The count is checked against the box's bytes
// before anyone walks it; nothing when it does not fit.
struct Table {
  Payload entries;
  uint32_t count = 0;
  size_t entrySize = 0;
  const char* Entry(uint32_t i) const { return entries.bytes().data() + size_t{i} * entrySize; }
};

std::optional<Table> ReadTable(const Payload& box, size_t headerSize, size_t entrySize) {
  if (!box.Has(0, headerSize)) return std::nullopt;
  Table table{Payload(box.Sub(headerSize)), box.U32(headerSize - 4), entrySize};
  if (table.count > table.entries.size() / entrySize) return std::nullopt;
  return table;
}

// Units of a timescale in nanoseconds, without overflow; nothing when the
// time does not fit.
std::optional<int64_t> UnitsToNs(uint64_t units, uint32_t timescale) {
  const uint64_t seconds = units / timescale;
  if (seconds >= static_cast<uint64_t>(std::numeric_limits<int64_t>::max() / kNsPerSecond)) return std::nullopt;
  return static_cast<int64_t>(seconds) * kNsPerSecond +
         static_cast<int64_t>(units % timescale * kNsPerSecond / timescale);
}

// The mdhd language: three letters of five bits each, or below 0x400 a
// Macintosh language code.
std::string LanguageOf(uint32_t packed) {
  if (packed < 0x400) return packed == 0 ? "eng" : "und";
  std::string letters;
  for (int shift : {10, 5, 0}) {
    const uint32_t letter = (packed >> shift & 0x1F) + 0x60;
    if (letter < 'a' || letter > 'z') return "und";
    letters += static_cast<char>(letter);
  }
  return letters;
}

// What the index says of one subtitle track.
struct Track {
  SubtitleTrack described;
  std::string_view trak;  // the whole `trak` payload, for the sample tables
};

// The track, when its media handler is one of subtitles.
std::optional<Track> DescribeTrack(std::string_view trak) {
  const std::optional<Payload> mdia = Child(trak, "mdia");
  if (!mdia) return std::nullopt;
  // The media's own handler: minf may hold a QuickTime data handler too.
  const std::optional<Payload> hdlr = Child(mdia->bytes(), "hdlr");
  if (!hdlr || !hdlr->Has(8, 4)) return std::nullopt;
  const std::string_view handler = hdlr->bytes().substr(8, 4);
  if (handler != "sbtl" && handler != "subt" && handler != "text" && handler != "clcp") return std::nullopt;

  Track track;
  track.trak = trak;
  if (const std::optional<Payload> tkhd = Child(trak, "tkhd"); tkhd && tkhd->Has(0, 4)) {
    const bool wide = tkhd->bytes()[0] == 1;
    track.described.id = tkhd->U32(wide ? 20 : 12);
    track.described.isDefault = (tkhd->U32(0) & 1) != 0;  // the "enabled" flag
  }
  const std::optional<Payload> mdhd = Child(mdia->bytes(), "mdhd");
  const bool wide = mdhd && mdhd->Has(0, 1) && mdhd->bytes()[0] == 1;
  track.described.language = mdhd && mdhd->Has(wide ? 28 : 20, 2) ? LanguageOf(mdhd->U16(wide ? 28 : 20)) : "und";
  std::optional<Payload> stsd;
  if (const std::optional<Payload> minf = Child(mdia->bytes(), "minf")) {
    if (const std::optional<Payload> stbl = Child(minf->bytes(), "stbl")) stsd = Child(stbl->bytes(), "stsd");
  }
  // The first sample description's format.
  if (stsd && stsd->U32(4) > 0 && stsd->Has(12, 4)) track.described.codecId = stsd->bytes().substr(12, 4);
  const std::string& codec = track.described.codecId;
  track.described.format =
      handler != "clcp" && (codec == "tx3g" || codec == "text") ? TrackFormat::MovText : TrackFormat::Other;
  return track;
}

// Track IDs that hold chapter titles (named by another track's tref/chap):
// text tracks too, but not subtitles a player shows.
std::vector<uint32_t> ChapterTracks(std::string_view moov) {
  std::vector<uint32_t> ids;
  EachChild(moov, [&](const Box& box) {
    if (box.type != "trak") return true;
    const std::optional<Payload> tref = Child(box.payload.bytes(), "tref");
    const std::optional<Payload> chap = tref ? Child(tref->bytes(), "chap") : std::nullopt;
    for (size_t at = 0; chap && chap->Has(at, 4) && ids.size() < kMostTracks; at += 4) ids.push_back(chap->U32(at));
    return true;
  });
  return ids;
}

// Where a track's edit list puts its media, as FFmpeg reads it: the empty
// edits that open it show nothing for `emptyNs`, then the media plays from
// `mediaStartNs`. Samples that end before that start are never shown.
struct Edit {
  int64_t emptyNs = 0;
  int64_t mediaStartNs = 0;
};

bool ReadEdit(std::string_view trak, uint32_t movieTimescale, uint32_t mediaTimescale, Edit& edit) {
  edit = {};
  const std::optional<Payload> edts = Child(trak, "edts");
  const std::optional<Payload> elst = edts ? Child(edts->bytes(), "elst") : std::nullopt;
  if (!elst || !elst->Has(0, 1)) return true;
  const bool wide = elst->bytes()[0] == 1;
  const std::optional<Table> edits = ReadTable(*elst, 8, wide ? 20 : 12);
  if (!edits) return false;
  uint64_t emptyUnits = 0;
  for (uint32_t i = 0; i < edits->count; ++i) {
    const char* entry = edits->Entry(i);
    const uint64_t duration = wide ? Be64(entry) : Be32(entry);
    const int64_t mediaTime = wide ? static_cast<int64_t>(Be64(entry + 8)) : static_cast<int32_t>(Be32(entry + 4));
    if (mediaTime == -1) {
      if (duration > std::numeric_limits<uint64_t>::max() - emptyUnits) return false;
      emptyUnits += duration;
      continue;
    }
    if (emptyUnits > 0 && movieTimescale == 0) return false;
    const std::optional<int64_t> empty = emptyUnits > 0 ? UnitsToNs(emptyUnits, movieTimescale) : 0;
    const std::optional<int64_t> start = mediaTime > 0 ? UnitsToNs(static_cast<uint64_t>(mediaTime), mediaTimescale) : 0;
    if (!empty || !start) return false;
    edit = {*empty, *start};
    return true;
  }
  return true;
}

struct Sample {
  uint64_t offset = 0;
  uint32_t size = 0;
  int64_t startNs = 0;
  int64_t durationNs = 0;
};

// Where each sample of the track lies and when it is shown, from the sample
// tables. Every count is checked against its box, and the walk ends with the
// samples, so no loop runs longer than the tables' own bytes allow. Gives the
// reason it failed, or the empty text.
std::string SamplesOf(std::string_view trak, uint32_t movieTimescale, uint64_t filmSize,
                      std::vector<Sample>& samples) {
  const std::string damaged = "its index is damaged";
  const std::optional<Payload> mdia = Child(trak, "mdia");
  const std::optional<Payload> mdhd = mdia ? Child(mdia->bytes(), "mdhd") : std::nullopt;
  const std::optional<Payload> minf = mdia ? Child(mdia->bytes(), "minf") : std::nullopt;
  const std::optional<Payload> stbl = minf ? Child(minf->bytes(), "stbl") : std::nullopt;
  if (!mdhd || !mdhd->Has(0, 1) || !stbl) return damaged;
  const bool wide = mdhd->bytes()[0] == 1;
  if (!mdhd->Has(wide ? 20 : 12, 4)) return damaged;
  const uint32_t timescale = mdhd->U32(wide ? 20 : 12);
  if (timescale == 0) return damaged;

  const std::optional<Payload> stts = Child(stbl->bytes(), "stts"), stsz = Child(stbl->bytes(), "stsz"),
                               stsc = Child(stbl->bytes(), "stsc");
  std::optional<Payload> chunkBox = Child(stbl->bytes(), "stco");
  const bool wideOffsets = !chunkBox;
  if (!chunkBox) chunkBox = Child(stbl->bytes(), "co64");
  if (!stts || !stsz || !stsc || !chunkBox || !stsz->Has(0, 12)) return damaged;
  const uint32_t constantSize = stsz->U32(4);
  const uint32_t sampleCount = stsz->U32(8);
  if (constantSize == 0 && sampleCount > (stsz->size() - 12) / 4) return damaged;
  if (sampleCount > kMostSamples) return "it holds too many subtitles";
  const std::optional<Table> times = ReadTable(*stts, 8, 8);
  const std::optional<Table> toChunk = ReadTable(*stsc, 8, 12);
  const std::optional<Table> chunks = ReadTable(*chunkBox, 8, wideOffsets ? 8 : 4);
  Edit edit;
  if (!times || !toChunk || !chunks || !ReadEdit(trak, movieTimescale, timescale, edit)) return damaged;
  const int64_t shiftNs = edit.emptyNs - edit.mediaStartNs;

  samples.clear();
  samples.reserve(sampleCount);
  uint64_t units = 0, trackBytes = 0;
  uint32_t timeEntry = 0, leftInTimeEntry = 0, rule = 0;
  for (uint32_t chunk = 0; chunk < chunks->count && samples.size() < sampleCount; ++chunk) {
    // stsc names the first chunk (counted from 1) of each run of chunks that
    // hold as many samples each; the runs go forward.
    while (rule < toChunk->count) {
      const uint32_t first = Be32(toChunk->Entry(rule));
      if (first == 0 || (rule > 0 && first <= Be32(toChunk->Entry(rule - 1)))) return damaged;
      if (first > chunk + 1) break;
      ++rule;
    }
    if (rule == 0) return damaged;
    const uint32_t perChunk = Be32(toChunk->Entry(rule - 1) + 4);
    uint64_t offset = wideOffsets ? Be64(chunks->Entry(chunk)) : Be32(chunks->Entry(chunk));
    for (uint32_t k = 0; k < perChunk && samples.size() < sampleCount; ++k) {
      const uint32_t size = constantSize != 0 ? constantSize : stsz->U32(12 + 4 * samples.size());
      if (offset > filmSize || size > filmSize - offset) return "it is cut short";
      trackBytes += size;
      if (trackBytes > kMostTrackBytes) return "its subtitle track is too large";
      while (leftInTimeEntry == 0) {
        if (timeEntry == times->count) return damaged;
        leftInTimeEntry = Be32(times->Entry(timeEntry++));
      }
      --leftInTimeEntry;
      const std::optional<int64_t> start = UnitsToNs(units, timescale);
      units += Be32(times->Entry(timeEntry - 1) + 4);  // at most 2^18 samples of 2^32 units: no overflow
      const std::optional<int64_t> end = UnitsToNs(units, timescale);
      if (!start || !end || *start + shiftNs > std::numeric_limits<int64_t>::max() - (*end - *start)) {
        return "its subtitle times are out of range";
      }
      // A sample cut off by the edit list still counts: the next lies after it.
      const uint32_t shownSize = *end > edit.mediaStartNs ? size : 0;
      samples.push_back({offset, shownSize, *start + shiftNs, *end - *start});
      offset += size;
    }
  }
  if (samples.size() < sampleCount) return damaged;
  return "";
}

// UTF-16 big-endian as UTF-8; a lone surrogate or an odd last byte becomes
// U+FFFD.
std::string Utf16BeToUtf8(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); i += 2) {
    if (i + 1 == text.size()) {
      AppendUtf8(out, 0xFFFD);
      break;
    }
    const uint32_t c = Be16(text.data() + i);
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < text.size()) {
      const uint32_t low = Be16(text.data() + i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        AppendUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    AppendUtf8(out, c >= 0xD800 && c < 0xE000 ? 0xFFFD : c);
  }
  return out;
}

// The bold, italic and underlined stretches of a UTF-8 sample text, by the
// records of the 'styl' box among the boxes after it (each names its first
// and past-the-last character), as the tags SRT readers know: FFmpeg's
// reader shows them so, and the file brought out keeps them. Records out of
// order, overlapping or empty are left out.
std::string WithStyleTags(std::string_view text, std::string_view boxes) {
  struct Stretch {
    uint32_t start, end, flags;
  };
  std::vector<Stretch> stretches;
  while (boxes.size() >= 8) {
    const uint32_t size = Be32(boxes.data());
    if (size < 8 || size > boxes.size()) break;
    if (boxes.substr(4, 4) == "styl" && size >= 10) {
      const std::string_view records = boxes.substr(10, size - 10);
      const size_t count = std::min<size_t>(Be16(boxes.data() + 8), records.size() / 12);
      for (size_t i = 0; i < count; ++i) {
        const char* record = records.data() + i * 12;
        const Stretch stretch{Be16(record), Be16(record + 2), static_cast<uint32_t>(record[6]) & 7u};
        if (stretch.flags == 0 || stretch.end <= stretch.start) continue;
        if (!stretches.empty() && stretch.start < stretches.back().end) continue;
        stretches.push_back(stretch);
      }
      break;
    }
    boxes.remove_prefix(size);
  }
  if (stretches.empty()) return std::string(text);

  constexpr const char* kOpen[] = {"<b>", "<i>", "<u>"};
  constexpr const char* kClose[] = {"</b>", "</i>", "</u>"};
  const auto open = [&](std::string& out, uint32_t flags) {
    for (int bit = 0; bit < 3; ++bit) {
      if (flags & (1u << bit)) out += kOpen[bit];
    }
  };
  const auto close = [&](std::string& out, uint32_t flags) {
    for (int bit = 2; bit >= 0; --bit) {
      if (flags & (1u << bit)) out += kClose[bit];
    }
  };
  std::string out;
  size_t next = 0;  // the stretch to open or close next
  bool inside = false;
  uint32_t character = 0;
  for (size_t i = 0; i <= text.size(); ++character) {
    if (next < stretches.size() && inside && character == stretches[next].end) {
      close(out, stretches[next++].flags);
      inside = false;
    }
    if (next < stretches.size() && !inside && character == stretches[next].start) {
      open(out, stretches[next].flags);
      inside = true;
    }
    if (i == text.size()) break;
    // One whole UTF-8 character.
    size_t length = 1;
    while (i + length < text.size() && (static_cast<unsigned char>(text[i + length]) & 0xC0) == 0x80) ++length;
    out.append(text.substr(i, length));
    i += length;
  }
  if (inside) close(out, stretches[next].flags);
  return out;
}

// A tx3g sample's text: a 16-bit length, then the text, UTF-8 or UTF-16 after
// its mark; boxes follow, of which the styles are kept as tags. A length past
// the sample is cut to it, as players do.
std::string SampleText(std::string_view sample) {
  if (sample.size() < 2) return "";
  const size_t length = std::min<size_t>(Be16(sample.data()), sample.size() - 2);
  const std::string_view text = sample.substr(2, length);
  if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xFE && static_cast<unsigned char>(text[1]) == 0xFF) {
    return Utf16BeToUtf8(text.substr(2));
  }
  return WithStyleTags(text, sample.substr(2 + length));
}

// The samples named to the host first, sorted and joined where close, then
// read one by one. False when one could not be read whole.
bool ReadEvents(ByteSource& film, const std::vector<Sample>& samples, std::vector<SubtitleEvent>& events) {
  std::vector<ByteRange> ranges;
  for (const Sample& sample : samples) {
    if (sample.size >= 2) ranges.push_back({sample.offset, sample.size});
  }
  film.WillRead(JoinedRanges(std::move(ranges)));

  std::string bytes;
  for (const Sample& sample : samples) {
    if (sample.size < 2) continue;  // no room for a text: a gap
    bytes.resize(sample.size);
    if (film.ReadAt(sample.offset, bytes) != bytes.size()) return false;
    std::string text = SampleText(bytes);
    if (text.empty()) continue;  // a gap between subtitles
    events.push_back({sample.startNs, sample.durationNs, std::move(text)});
  }
  return true;
}

// The top-level boxes by their headers alone, up to the index, which is read
// whole into `moov`. Gives the reason it failed, or the empty text.
std::string ReadIndex(ByteSource& film, std::string& moov) {
  const uint64_t filmSize = film.Size();
  uint64_t at = 0;
  for (int boxes = 0; at < filmSize; ++boxes) {
    if (boxes == kMostTopLevelBoxes) return "its boxes are damaged";
    std::array<char, 16> head{};
    const size_t got = film.ReadAt(at, head);
    if (got < 8) return "it is cut short";
    uint64_t size = Be32(head.data());
    uint64_t headerSize = 8;
    if (size == 1) {
      if (got < 16) return "it is cut short";
      size = Be64(head.data() + 8);
      headerSize = 16;
    } else if (size == 0) {
      size = filmSize - at;
    }
    if (size < headerSize) return "its boxes are damaged";
    const std::string_view type(head.data() + 4, 4);
    if (type == "moov") {
      if (size > filmSize - at) return "it is cut short";
      if (size - headerSize > kMostIndexBytes) return "its index is too large";
      moov.assign(static_cast<size_t>(size - headerSize), '\0');
      if (film.ReadAt(at + headerSize, moov) != moov.size()) return "it is cut short";
      return "";
    }
    if (type == "moof") return "its subtitles are in fragments, which are not read";
    // The index comes after this box, which runs past the end.
    if (size > filmSize - at) return "it is cut short";
    at += size;
  }
  return "it has no index";
}

FilmDialogue Failed(std::string reason) {
  FilmDialogue read;
  read.outcome = FilmDialogue::Outcome::Failed;
  read.reason = std::move(reason);
  return read;
}

}  // namespace

FilmDialogue ReadMp4Dialogue(ByteSource& film) {
  std::string moov;
  if (std::string why = ReadIndex(film, moov); !why.empty()) return Failed(why);

  uint32_t movieTimescale = 0;
  bool fragmented = false, tooMany = false;
  std::vector<Track> tracks;
  const std::vector<uint32_t> chapters = ChapterTracks(moov);
  const bool sound = EachChild(moov, [&](const Box& box) {
    if (box.type == "mvhd" && box.payload.Has(0, 1)) {
      movieTimescale = box.payload.U32(box.payload.bytes()[0] == 1 ? 20 : 12);
    } else if (box.type == "mvex") {
      fragmented = true;
    } else if (box.type == "trak") {
      std::optional<Track> track = DescribeTrack(box.payload.bytes());
      if (!track || std::find(chapters.begin(), chapters.end(), track->described.id) != chapters.end()) return true;
      if (tracks.size() == kMostTracks) return !(tooMany = true);
      tracks.push_back(std::move(*track));
    }
    return true;
  });
  if (!sound) return Failed("its index is damaged");
  if (tooMany) return Failed("it holds too many tracks");

  FilmDialogue read;
  if (tracks.empty()) {
    read.outcome = FilmDialogue::Outcome::NoSubtitles;
    return read;
  }
  std::vector<SubtitleTrack> described;
  for (const Track& track : tracks) described.push_back(track.described);
  const size_t chosen = ChooseDialogueTrack(described);
  if (chosen == described.size()) {
    read.outcome = FilmDialogue::Outcome::OnlyPictures;
    return read;
  }
  // The samples of a fragmented film lie in its fragments, not in the tables.
  if (fragmented) return Failed("its subtitles are in fragments, which are not read");
  std::vector<Sample> samples;
  if (std::string why = SamplesOf(tracks[chosen].trak, movieTimescale, film.Size(), samples); !why.empty()) {
    return Failed(why);
  }
  if (!ReadEvents(film, samples, read.events)) return Failed("it is cut short");
  read.track = described[chosen];
  read.outcome = FilmDialogue::Outcome::Read;
  return read;
}

}  // namespace varnel
