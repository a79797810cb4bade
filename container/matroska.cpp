// The dialogue track of a Matroska film. The reader finds the Segment's
// index (SeekHead), its Info, Tracks and Cues, and reads the chosen track's
// blocks where the Cues say they are, all reads named to the film first,
// sorted and joined. Without usable Cues it walks the clusters, reading only
// element headers and the chosen track's own blocks.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "container/ebml.h"
#include "container/embedded_subtitles.h"

namespace varnel {

namespace {

using ebml::Children;
using ebml::ElementHeader;
using ebml::ParseString;
using ebml::ParseUnsigned;

// Element IDs, as Matroska's tables name them.
constexpr uint32_t kEbmlHeader = 0x1A45DFA3, kDocType = 0x4282;
constexpr uint32_t kSegment = 0x18538067;
constexpr uint32_t kSeekHead = 0x114D9B74, kSeek = 0x4DBB, kSeekId = 0x53AB, kSeekPosition = 0x53AC;
constexpr uint32_t kInfo = 0x1549A966, kTimestampScale = 0x2AD7B1;
constexpr uint32_t kTracks = 0x1654AE6B, kTrackEntry = 0xAE, kTrackNumber = 0xD7, kTrackType = 0x83,
                   kFlagDefault = 0x88, kFlagForced = 0x55AA, kLanguage = 0x22B59C, kCodecId = 0x86,
                   kCodecPrivate = 0x63A2;
constexpr uint32_t kContentEncodings = 0x6D80, kContentEncoding = 0x6240, kContentEncodingOrder = 0x5031,
                   kContentEncodingScope = 0x5032, kContentEncodingType = 0x5033, kContentCompression = 0x5034,
                   kContentCompAlgo = 0x4254, kContentCompSettings = 0x4255, kContentEncryption = 0x5035;
constexpr uint32_t kCues = 0x1C53BB6B, kCuePoint = 0xBB, kCueTrackPositions = 0xB7, kCueTrack = 0xF7,
                   kCueClusterPosition = 0xF1, kCueRelativePosition = 0xF0, kCueDuration = 0xB2;
constexpr uint32_t kCluster = 0x1F43B675, kClusterTimestamp = 0xE7, kSimpleBlock = 0xA3, kBlockGroup = 0xA0,
                   kBlock = 0xA1, kBlockDuration = 0x9B;
constexpr uint32_t kTags = 0x1254C367, kChapters = 0x1043A770, kAttachments = 0x1941A469;

// The TrackType that marks a subtitle track. Entries of any other type are still parsed, so their
// numbers take part in the duplicate check in ReadAll.
constexpr uint64_t kSubtitleTrackType = 17;

// What is read into memory at once, and how far loops go. A real film stays
// far below each; a hostile one gets a reason instead of a large allocation.
constexpr uint64_t kMostEbmlHeaderBytes = 4096;
constexpr uint64_t kMostInfoBytes = uint64_t{1} << 20;
constexpr uint64_t kMostSeekHeadBytes = uint64_t{1} << 20;
constexpr uint64_t kMostTracksBytes = uint64_t{16} << 20;
constexpr uint64_t kMostCuesBytes = uint64_t{16} << 20;
// Caps both the SeekHeads read and those queued from the index, so a chain of SeekHeads naming new
// positions ends with a reason.
constexpr size_t kMostSeekHeads = 8;
constexpr size_t kMostEncodings = 8;
// Caps the cue entries kept for the track and the blocks collected by the cluster walk alike.
constexpr size_t kMostEvents = size_t{1} << 20;
// Counted by Walked() for each header visited by the top-level walk, the cluster walk and the
// search for a Block inside a BlockGroup, all against one shared total.
constexpr uint64_t kMostElementsWalked = uint64_t{8} << 20;

// A block of the Cues is first read with this much room, which holds most
// subtitle blocks.
constexpr uint64_t kBlockRoom = 256;
// A Cluster's ID, size, CRC-32 and Timestamp fit in this.
constexpr uint64_t kClusterHeadBytes = 32;

// An element found in the film: where it starts, and its header.
struct Located {
  // An absolute byte offset in the film, not relative to the Segment.
  uint64_t offset = 0;
  ElementHeader header;
  uint64_t dataStart() const { return offset + header.headerSize; }
  // Where the body ends; `limit` for an open size.
  uint64_t end(uint64_t limit) const { return header.unknownSize() ? limit : dataStart() + header.size; }
};

// The defaults are what a ContentEncoding that omits a field means: order 0, every frame,
// compression, zlib.
struct Encoding {
  uint64_t order = 0;
  // A bit mask checked by Decode, so scope 3 applies both to frames and to the codec private data.
  uint64_t scope = 1;  // 1: every frame, 2: the codec private data
  uint64_t type = 0;   // 0: compression, 1: encryption
  uint64_t algorithm = 0;  // 0: zlib, 3: header stripping
  std::string settings;    // the stripped bytes
};

struct TrackEntry {
  SubtitleTrack track;
  // The TrackType as stored; 0 when the entry has none, which never equals kSubtitleTrackType.
  uint64_t type = 0;
  // Still encoded; Decode with scope 2 undoes it for ASS/SSA tracks only.
  std::string codecPrivate;
  std::vector<Encoding> encodings;  // highest order first: the order they are undone
};

struct CueEntry {
  uint64_t cluster = 0;   // relative to the Segment's data
  uint64_t relative = 0;  // relative to the Cluster's data
  std::optional<uint64_t> duration;
  // Ordered and compared by position alone, so the sort and std::unique in ReadCues keep one entry
  // per block position, whatever their durations.
  auto operator<=>(const CueEntry& other) const {
    return std::pair(cluster, relative) <=> std::pair(other.cluster, other.relative);
  }
  bool operator==(const CueEntry& other) const { return cluster == other.cluster && relative == other.relative; }
};

// One block of the chosen track, as stored.
struct RawBlock {
  // The Cluster's Timestamp plus the block's signed 16-bit offset, so it can be negative near the
  // start.
  int64_t timestamp = 0;  // in the Segment's timestamp units
  std::optional<uint64_t> duration;  // BlockDuration, else the Cues' CueDuration
  // The block's payload after its track number, time and flags, with the track's encodings not yet
  // undone.
  std::string frame;
};

struct ClusterHead {
  // Absolute offsets. For a Cluster of open size, end is the Segment's end. timestamp is in
  // Segment units.
  uint64_t dataStart = 0;
  uint64_t end = 0;
  uint64_t timestamp = 0;
};

// Codec IDs are matched exactly. Picture and Other both fail IsTextFormat, so ChooseDialogueTrack
// never picks them; S_HDMV/TEXTST is counted with the picture codecs.
TrackFormat FormatOf(std::string_view codecId) {
  if (codecId == "S_TEXT/ASS") return TrackFormat::Ass;
  if (codecId == "S_TEXT/SSA") return TrackFormat::Ssa;
  if (codecId == "S_TEXT/UTF8" || codecId == "S_TEXT/ASCII") return TrackFormat::Srt;
  if (codecId == "S_TEXT/WEBVTT" || codecId == "D_WEBVTT/SUBTITLES") return TrackFormat::WebVtt;
  if (codecId == "S_HDMV/PGS" || codecId == "S_VOBSUB" || codecId == "S_DVBSUB" || codecId == "S_IMAGE/BMP" ||
      codecId == "S_HDMV/TEXTST") {
    return TrackFormat::Picture;
  }
  return TrackFormat::Other;
}

enum class InflateResult { Done, Damaged, TooLarge };

// zlib data inflated into `out`, stopping as soon as it would pass `most`.
InflateResult Inflate(std::string_view in, uint64_t most, std::string& out) {
  // zlib takes its input length as a uInt, so input that cannot be handed over in one call is
  // refused before inflateInit.
  if (in.size() > UINT_MAX) return InflateResult::TooLarge;
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return InflateResult::Damaged;
  // The const_cast only fits zlib's non-const next_in; inflate reads the input and does not write
  // to it.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  stream.avail_in = static_cast<uInt>(in.size());
  std::array<char, 16384> chunk;
  InflateResult result = InflateResult::Damaged;
  for (;;) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
    stream.avail_out = static_cast<uInt>(chunk.size());
    // Each call fills at most one 16 KiB chunk. The loop runs until the stream ends, an error
    // occurs, or the output would pass most.
    const int status = inflate(&stream, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) break;  // damaged, or cut short (Z_BUF_ERROR)
    const size_t produced = chunk.size() - stream.avail_out;
    // The right side is the room left, clamped at zero so it cannot wrap when out already holds
    // most or more. Example: most 100, out 90 bytes, a chunk of 16 gives 16 > 10, so TooLarge and
    // the chunk is not appended.
    if (produced > most - std::min<uint64_t>(most, out.size())) {
      result = InflateResult::TooLarge;
      break;
    }
    out.append(chunk.data(), produced);
    // Bytes after the end of the zlib stream are ignored.
    if (status == Z_STREAM_END) {
      result = InflateResult::Done;
      break;
    }
  }
  // Runs on every exit from the loop, so the stream's memory is freed on Done, Damaged and
  // TooLarge alike.
  inflateEnd(&stream);
  return result;
}

// The film's ranges read at once: told to the film sorted and joined, then
// read, then looked up by offset.
class ReadPlan {
 public:
  // False when the joined ranges pass `budget` (what may still be read).
  bool Read(ByteSource& film, std::vector<ByteRange> ranges, uint64_t& budget) {
    // The budget is charged for the joined ranges, not for each range as given.
    const std::vector<ByteRange> joined = JoinedRanges(std::move(ranges));
    uint64_t total = 0;
    for (const ByteRange& range : joined) total += range.length;
    // On refusal nothing is read and budget is left as it was.
    if (total > budget) return false;
    budget -= total;
    film.WillRead(joined);
    for (const ByteRange& range : joined) {
      std::string bytes(range.length, '\0');
      // A read that falls short at the film's end leaves a shorter piece. At then returns fewer
      // bytes than asked, and every caller compares the size it got.
      bytes.resize(film.ReadAt(range.offset, bytes));
      pieces_.emplace(range.offset, std::move(bytes));
    }
    return true;
  }

  // The bytes at `offset`, as many as were read up to `length`.
  std::string_view At(uint64_t offset, uint64_t length) const {
    // upper_bound finds the first piece starting after offset, so only the piece before it can
    // hold offset. Example: pieces at 100 (50 bytes) and 400; At(120, 10) takes the piece at 100
    // and returns its bytes 20 to 29.
    auto after = pieces_.upper_bound(offset);
    if (after == pieces_.begin()) return {};
    const auto& [start, bytes] = *std::prev(after);
    // An offset before every piece, or past the end of the piece before it, gives an empty view.
    if (offset - start >= bytes.size()) return {};
    return std::string_view(bytes).substr(offset - start, length);
  }

 private:
  // Keyed by each joined range's start offset; each piece holds what was read there.
  std::map<uint64_t, std::string> pieces_;
};

class MatroskaReader {
 public:
  // The film's size is taken once, and every later bound is measured against it.
  explicit MatroskaReader(ByteSource& film) : film_(film), size_(film.Size()) {}

  FilmDialogue Read() {
    FilmDialogue read;
    // On failure the partial result is thrown away whole, so a Failed outcome never carries a
    // track or events.
    if (!ReadAll(read)) {
      read = {};
      read.outcome = FilmDialogue::Outcome::Failed;
      // A fallback for a step that returned false without giving a reason.
      read.reason = reason_.empty() ? "damaged Matroska film" : reason_;
    }
    return read;
  }

 private:
  // Only the first reason is kept, so the failures reported while the calls unwind do not hide the
  // cause. It always returns false, so `return Fail(...)` ends a bool step.
  bool Fail(std::string reason) {
    if (reason_.empty()) reason_ = std::move(reason);
    return false;
  }

  // The header of the element at `offset`, whose body must end by `limit`.
  // Only Segments and Clusters may leave their size open.
  std::optional<Located> HeaderAt(uint64_t offset, uint64_t limit) {
    if (offset >= limit) {
      Fail("the film is cut short");
      return std::nullopt;
    }
    std::array<char, ebml::kMostHeaderBytes> bytes;
    // At most 12 bytes are read, and fewer near limit, so a header close to the end is parsed from
    // what is there and judged by CheckHeader.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(bytes.size(), limit - offset));
    const size_t got = film_.ReadAt(offset, std::span<char>(bytes.data(), want));
    return HeaderIn(offset, std::string_view(bytes.data(), got), limit);
  }

  // The same, of bytes already read.
  std::optional<Located> HeaderIn(uint64_t offset, std::string_view bytes, uint64_t limit) {
    std::string why;
    std::optional<Located> found = CheckHeader(offset, bytes, limit, why);
    if (!found) Fail(why);
    return found;
  }

  // The same, saying why not in `why` instead of failing: where the Cues
  // point, a bad header means a wrong index, and the clusters are walked.
  std::optional<Located> CheckHeader(uint64_t offset, std::string_view bytes, uint64_t limit, std::string& why) const {
    const std::optional<ElementHeader> header = ebml::ParseHeader(bytes.substr(0, ebml::kMostHeaderBytes));
    if (!header) {
      // It says cut short only when fewer than 12 bytes were given and they reach the film's end;
      // bytes that are short for any other reason count as damage.
      why = bytes.size() < ebml::kMostHeaderBytes && offset + bytes.size() >= size_ ? "the film is cut short"
                                                                                   : "a damaged element header";
      return std::nullopt;
    }
    // An open size is allowed only for a Segment or Cluster; Located::end then bounds it by the
    // limit the caller passes.
    if (header->unknownSize()) {
      if (header->id != kSegment && header->id != kCluster) {
        why = "an element of unknown size";
        return std::nullopt;
      }
    } else if (offset > limit || header->headerSize > limit - offset ||
               header->size > limit - offset - header->headerSize) {
      // The message depends on whether the element passes the film's end or only its parent's.
      why = header->size > size_ || offset + header->headerSize + header->size > size_
                ? "an element runs past the end of the film"
                : "an element runs past the one holding it";
      return std::nullopt;
    }
    return Located{offset, *header};
  }

  // The body of `element`, which must hold at most `most` bytes.
  std::optional<std::string> BodyOf(const Located& element, uint64_t most, const char* what) {
    // Both the open size and the cap are tested before the string is allocated, so a hostile size
    // never causes a large allocation.
    if (element.header.unknownSize() || element.header.size > most) {
      Fail(std::string(what) + " is too large");
      return std::nullopt;
    }
    std::string body(element.header.size, '\0');
    if (film_.ReadAt(element.dataStart(), body) != body.size()) {
      Fail("the film is cut short");
      return std::nullopt;
    }
    return body;
  }

  // One counter across every walk of one reader, so the headers visited by all walks together stay
  // under kMostElementsWalked.
  bool Walked() {
    if (++walked_ > kMostElementsWalked) return Fail("too many elements");
    return true;
  }

  bool ReadAll(FilmDialogue& read) {
    // The order matters: LocateTopLevel needs the Segment's bounds, and Info gives scale_ before
    // any timestamp is turned into nanoseconds.
    if (!ReadEbmlHeaderAndSegment() || !LocateTopLevel() || !ReadInfo()) return false;
    std::vector<TrackEntry> entries;
    if (!ReadTracks(entries)) return false;
    std::vector<SubtitleTrack> subtitles;
    std::vector<const TrackEntry*> subtitleEntries;
    // subtitles and subtitleEntries grow in step, so the index ChooseDialogueTrack returns also
    // picks the entry. The pointers stay valid because entries is not changed after this point.
    for (const TrackEntry& entry : entries) {
      if (entry.type != kSubtitleTrackType) continue;
      subtitles.push_back(entry.track);
      subtitleEntries.push_back(&entry);
    }
    if (subtitles.empty()) {
      read.outcome = FilmDialogue::Outcome::NoSubtitles;
      return true;
    }
    const size_t chosen = ChooseDialogueTrack(subtitles);
    // No text track among the subtitle tracks, including tracks whose codec is Other.
    if (chosen == subtitles.size()) {
      read.outcome = FilmDialogue::Outcome::OnlyPictures;
      return true;
    }
    const TrackEntry& entry = *subtitleEntries[chosen];
    // Blocks are matched to the track by number alone, so the number must be nonzero and unique
    // among all entries, not only the subtitle ones.
    if (entry.track.id == 0) return Fail("a track numbered 0");
    for (const TrackEntry& other : entries) {
      if (&other != &entry && other.track.id == entry.track.id) return Fail("two tracks of the same number");
    }
    // Every encoding is checked whatever its scope, before any byte of the track is decoded.
    for (const Encoding& encoding : entry.encodings) {
      if (encoding.type != 0) return Fail("the subtitle track is encrypted");
      if (encoding.algorithm != 0 && encoding.algorithm != 3) return Fail("the subtitle track's compression is not zlib");
    }
    read.track = entry.track;
    if (entry.track.format == TrackFormat::Ass || entry.track.format == TrackFormat::Ssa) {
      // Scope 2 is the codec private data. The decoded header counts toward kept_ before the
      // events do.
      if (!Decode(entry.codecPrivate, entry.encodings, 2, read.header)) return false;
    }

    std::vector<RawBlock> blocks;
    bool found = false;
    // found stays false when the Cues hold nothing for the track, lack a position, or point at the
    // wrong thing. Any blocks gathered so far are then dropped and the clusters are walked.
    if (cues_) {
      std::vector<CueEntry> cues;
      if (!ReadCues(entry.track.id, cues)) return false;
      if (!cues.empty() && !ReadIndexedBlocks(entry.track.id, cues, blocks, found)) return false;
    }
    if (!found) {
      blocks.clear();
      if (!WalkClusters(entry.track.id, blocks)) return false;
    }
    if (!MakeEvents(blocks, entry.encodings, read.events)) return false;
    read.outcome = FilmDialogue::Outcome::Read;
    return true;
  }

  bool ReadEbmlHeaderAndSegment() {
    const std::optional<Located> head = HeaderAt(0, size_);
    if (!head) return false;
    if (head->header.id != kEbmlHeader) return Fail("not a Matroska film");
    const std::optional<std::string> body = BodyOf(*head, kMostEbmlHeaderBytes, "the EBML header");
    if (!body) return false;
    Children children(*body);
    uint32_t id;
    std::string_view value;
    // A missing DocType is taken as matroska; a DocType that is present must be matroska or webm.
    std::string_view docType = "matroska";
    while (children.Next(id, value)) {
      if (id == kDocType) docType = ParseString(value);
    }
    if (children.damaged()) return Fail("a damaged EBML header");
    if (docType != "matroska" && docType != "webm") return Fail("not a Matroska film");

    // The Segment follows, maybe after a Void.
    uint64_t at = head->end(size_);
    // At most 16 elements are skipped between the EBML header and the Segment.
    for (int i = 0; i < 16; ++i) {
      const std::optional<Located> element = HeaderAt(at, size_);
      if (!element) return false;
      if (element->header.id == kSegment) {
        segmentStart_ = element->dataStart();
        segmentEnd_ = element->end(size_);
        return true;
      }
      at = element->end(size_);
    }
    return Fail("no Segment");
  }

  // Finds Info, Tracks and Cues: through the SeekHeads, else by walking the
  // Segment's top-level headers, Clusters skipped by their size.
  bool LocateTopLevel() {
    bool sawSeekHead = false;
    // The walk reads only headers, skipping each body by its size, and keeps the first Info,
    // Tracks and Cues it meets.
    for (uint64_t at = segmentStart_; at < segmentEnd_;) {
      if (!Walked()) return false;
      const std::optional<Located> element = HeaderAt(at, segmentEnd_);
      if (!element) return false;
      const uint32_t id = element->header.id;
      if (id == kSeekHead) {
        sawSeekHead = true;
        if (!ReadSeekHead(*element)) return false;
      } else if (id == kInfo && !info_) {
        info_ = *element;
      } else if (id == kTracks && !tracks_) {
        tracks_ = *element;
      } else if (id == kCues && !cues_) {
        cues_ = *element;
      } else if (id == kCluster) {
        // Recorded so that WalkClusters can start at the first Cluster instead of at the Segment's
        // data.
        if (!firstCluster_) firstCluster_ = element->offset;
        // Past the first Cluster only the index tells where the rest is.
        if (sawSeekHead) break;
      }
      // An open-size element has no known end to skip to, so the walk stops there and leaves the
      // rest to the index.
      if (element->header.unknownSize()) break;
      at = element->end(segmentEnd_);
    }
    // Elements the index names that the walk did not reach.
    for (size_t i = 0; i < seekHeads_.size(); ++i) {
      // seekHeads_ can grow while this loop runs, since each SeekHead read may queue more.
      // Indexing by i, not by iterator, stays valid and also reaches the new ones.
      const uint64_t at = seekHeads_[i];
      if (readSeekHeads_.count(at)) continue;
      const std::optional<Located> element = HeaderAt(at, segmentEnd_);
      if (!element) return false;
      if (element->header.id != kSeekHead) return Fail("the seek index names the wrong element");
      if (!ReadSeekHead(*element)) return false;
    }
    // The index fills only the slots the walk left empty, and the element it names must carry the
    // expected ID.
    for (auto [id, slot] : {std::pair{kInfo, &info_}, std::pair{kTracks, &tracks_}, std::pair{kCues, &cues_}}) {
      if (*slot) continue;
      const auto named = seekPositions_.find(id);
      if (named == seekPositions_.end()) continue;
      const std::optional<Located> element = HeaderAt(named->second, segmentEnd_);
      if (!element) return false;
      if (element->header.id != id) return Fail("the seek index names the wrong element");
      *slot = *element;
    }
    // Info and Tracks are required; the Cues are optional, and without them the clusters are
    // walked.
    if (!info_) return Fail("no segment information");
    if (!tracks_) return Fail("no track list");
    return true;
  }

  bool ReadSeekHead(const Located& element) {
    // It is recorded before the count check, so the count includes this SeekHead.
    readSeekHeads_.insert(element.offset);
    if (readSeekHeads_.size() > kMostSeekHeads) return Fail("too many seek indexes");
    const std::optional<std::string> body = BodyOf(element, kMostSeekHeadBytes, "the seek index");
    if (!body) return false;
    Children seeks(*body);
    uint32_t id;
    std::string_view seek;
    while (seeks.Next(id, seek)) {
      if (id != kSeek) continue;
      Children fields(seek);
      std::optional<uint64_t> seekId, position;
      uint32_t field;
      std::string_view value;
      while (fields.Next(field, value)) {
        // A SeekId longer than 4 bytes cannot be an element ID and is ignored.
        if (field == kSeekId && value.size() <= 4) seekId = ParseUnsigned(value);
        if (field == kSeekPosition) position = ParseUnsigned(value);
      }
      if (fields.damaged()) return Fail("a damaged seek index");
      if (!seekId || !position) continue;
      // SeekPosition is relative to the Segment's data, so it must lie inside the Segment.
      if (*position >= segmentEnd_ - segmentStart_) return Fail("the seek index points past the end of the film");
      const uint64_t at = segmentStart_ + *position;
      if (*seekId == kSeekHead) {
        // Each SeekHead once: one that names itself or an earlier one is not read again.
        if (!readSeekHeads_.count(at) && std::find(seekHeads_.begin(), seekHeads_.end(), at) == seekHeads_.end()) {
          if (seekHeads_.size() >= kMostSeekHeads) return Fail("too many seek indexes");
          seekHeads_.push_back(at);
        }
      } else {
        // emplace keeps the first position given for each ID; later entries for the same ID are
        // ignored.
        seekPositions_.emplace(static_cast<uint32_t>(*seekId), at);
      }
    }
    if (seeks.damaged()) return Fail("a damaged seek index");
    return true;
  }

  bool ReadInfo() {
    const std::optional<std::string> body = BodyOf(*info_, kMostInfoBytes, "the segment information");
    if (!body) return false;
    Children fields(*body);
    uint32_t id;
    std::string_view value;
    while (fields.Next(id, value)) {
      // The scale is in nanoseconds per timestamp unit; without this element scale_ keeps 1000000,
      // one millisecond.
      if (id != kTimestampScale) continue;
      const std::optional<uint64_t> scale = ParseUnsigned(value);
      // Zero and values above INT64_MAX are refused, because MakeEvents multiplies by scale_ in
      // int64.
      if (!scale || *scale == 0 || *scale > INT64_MAX) return Fail("a damaged timestamp scale");
      scale_ = static_cast<int64_t>(*scale);
    }
    if (fields.damaged()) return Fail("damaged segment information");
    return true;
  }

  bool ReadTracks(std::vector<TrackEntry>& entries) {
    const std::optional<std::string> body = BodyOf(*tracks_, kMostTracksBytes, "the track list");
    if (!body) return false;
    Children tracks(*body);
    uint32_t id;
    std::string_view track;
    while (tracks.Next(id, track)) {
      if (id != kTrackEntry) continue;
      TrackEntry entry;
      entry.track.isDefault = true;  // Matroska's defaults when the film says nothing
      entry.track.language = "eng";
      Children fields(track);
      uint32_t field;
      std::string_view value;
      while (fields.Next(field, value)) {
        // Parsed for every field, whether or not it is a number. A body over 8 bytes gives
        // nothing, and value_or supplies Matroska's default, so a 9-byte FlagDefault leaves the
        // track default.
        const std::optional<uint64_t> number = ParseUnsigned(value);
        switch (field) {
          case kTrackNumber: entry.track.id = number.value_or(0); break;
          case kTrackType: entry.type = number.value_or(0); break;
          case kFlagDefault: entry.track.isDefault = number.value_or(1) != 0; break;
          case kFlagForced: entry.track.isForced = number.value_or(0) != 0; break;
          case kLanguage: entry.track.language = ParseString(value); break;
          case kCodecId: entry.track.codecId = ParseString(value); break;
          // The raw bytes, still encoded.
          case kCodecPrivate: entry.codecPrivate = value; break;
          case kContentEncodings:
            if (!ReadEncodings(value, entry.encodings)) return false;
            break;
          default: break;
        }
      }
      if (fields.damaged()) return Fail("a damaged track entry");
      // The format is set only after every field is read, whatever the order of CodecID in the
      // entry.
      entry.track.format = FormatOf(entry.track.codecId);
      entries.push_back(std::move(entry));
    }
    if (tracks.damaged()) return Fail("a damaged track list");
    return true;
  }

  bool ReadEncodings(std::string_view body, std::vector<Encoding>& encodings) {
    Children list(body);
    uint32_t id;
    std::string_view one;
    while (list.Next(id, one)) {
      if (id != kContentEncoding) continue;
      if (encodings.size() >= kMostEncodings) return Fail("too many content encodings");
      Encoding encoding;
      Children fields(one);
      uint32_t field;
      std::string_view value;
      while (fields.Next(field, value)) {
        if (field == kContentEncodingOrder) encoding.order = ParseUnsigned(value).value_or(0);
        if (field == kContentEncodingScope) encoding.scope = ParseUnsigned(value).value_or(1);
        if (field == kContentEncodingType) encoding.type = ParseUnsigned(value).value_or(0);
        // A ContentEncryption element marks the encoding encrypted whatever its
        // ContentEncodingType says.
        if (field == kContentEncryption) encoding.type = 1;
        if (field == kContentCompression) {
          Children compression(value);
          uint32_t part;
          std::string_view setting;
          while (compression.Next(part, setting)) {
            // An unparsable algorithm becomes UINT64_MAX, which ReadAll then refuses as not zlib.
            if (part == kContentCompAlgo) encoding.algorithm = ParseUnsigned(setting).value_or(UINT64_MAX);
            // For header stripping these bytes are put back in front of each decoded item.
            if (part == kContentCompSettings) encoding.settings = setting;
          }
          if (compression.damaged()) return Fail("a damaged content encoding");
        }
      }
      if (fields.damaged()) return Fail("a damaged content encoding");
      encodings.push_back(std::move(encoding));
    }
    if (list.damaged()) return Fail("a damaged content encoding");
    // Undone from the highest order down: the last applied comes off first.
    std::stable_sort(encodings.begin(), encodings.end(),
                     [](const Encoding& a, const Encoding& b) { return a.order > b.order; });
    return true;
  }

  // `stored` with the track's encodings of `scope` undone, into `out`. What
  // is kept for the track together stays within kMostTrackBytes.
  bool Decode(std::string_view stored, const std::vector<Encoding>& encodings, uint64_t scope, std::string& out) {
    std::string data(stored);
    for (const Encoding& encoding : encodings) {
      // Only encodings whose scope bit matches apply; encodings is already sorted highest order
      // first.
      if (!(encoding.scope & scope)) continue;
      if (encoding.algorithm == 3) {
        if (data.size() + encoding.settings.size() > kMostTrackBytes - kept_) {
          return Fail("the subtitle track holds more than 64 MiB");
        }
        data.insert(0, encoding.settings);
      } else {
        std::string inflated;
        // The cap is what is left of kMostTrackBytes after the header and earlier events, so one
        // frame cannot inflate past the track's total.
        switch (Inflate(data, kMostTrackBytes - kept_, inflated)) {
          case InflateResult::Done: break;
          case InflateResult::Damaged: return Fail("damaged zlib data in the subtitle track");
          case InflateResult::TooLarge: return Fail("the subtitle track inflates past 64 MiB");
        }
        data = std::move(inflated);
      }
    }
    // Also catches data that passed through no encoding, which no branch above measured.
    if (data.size() > kMostTrackBytes - kept_) return Fail("the subtitle track holds more than 64 MiB");
    // kept_ only grows, adding the header and every event, so the track as a whole stays within
    // kMostTrackBytes.
    kept_ += data.size();
    out = std::move(data);
    return true;
  }

  bool ReadCues(uint64_t track, std::vector<CueEntry>& cues) {
    if (cues_->header.unknownSize() || cues_->header.size > kMostCuesBytes) return true;  // walk instead
    const std::optional<std::string> body = BodyOf(*cues_, kMostCuesBytes, "the cue index");
    if (!body) return false;
    Children points(*body);
    uint32_t id;
    std::string_view point;
    while (points.Next(id, point)) {
      if (id != kCuePoint) continue;
      Children parts(point);
      uint32_t part;
      std::string_view positions;
      while (parts.Next(part, positions)) {
        if (part != kCueTrackPositions) continue;
        Children fields(positions);
        uint32_t field;
        std::string_view value;
        std::optional<uint64_t> cueTrack, cluster, relative, duration;
        while (fields.Next(field, value)) {
          if (field == kCueTrack) cueTrack = ParseUnsigned(value);
          if (field == kCueClusterPosition) cluster = ParseUnsigned(value);
          if (field == kCueRelativePosition) relative = ParseUnsigned(value);
          if (field == kCueDuration) duration = ParseUnsigned(value);
        }
        if (fields.damaged()) return Fail("a damaged cue index");
        // A CueTrackPositions without a CueTrack never equals the track, so it is skipped.
        if (cueTrack != track) continue;
        // Without a block's own position the index cannot say where it is.
        if (!cluster || !relative) {
          // Returning true with no cues makes ReadAll walk the clusters for the whole track.
          cues.clear();
          return true;
        }
        if (cues.size() >= kMostEvents) return Fail("too many subtitle events");
        cues.push_back({*cluster, *relative, duration});
      }
      if (parts.damaged()) return Fail("a damaged cue index");
    }
    if (points.damaged()) return Fail("a damaged cue index");
    // Sorting by position also puts cues of the same Cluster next to each other, which
    // ReadIndexedBlocks relies on to read each Cluster's head once.
    std::sort(cues.begin(), cues.end());
    cues.erase(std::unique(cues.begin(), cues.end()), cues.end());
    return true;
  }

  // The blocks the Cues name. `found` stays false when the index turns out
  // wrong (not a Cluster, not a block of this track there): the caller walks.
  bool ReadIndexedBlocks(uint64_t track, const std::vector<CueEntry>& cues, std::vector<RawBlock>& blocks,
                         bool& found) {
    const uint64_t segmentLength = segmentEnd_ - segmentStart_;
    std::vector<ByteRange> ranges;
    uint64_t lastCluster = UINT64_MAX;
    // Each position is checked against the Segment's length, the Cluster's first and then the
    // block's, so neither subtraction can wrap.
    for (const CueEntry& cue : cues) {
      // The block's Cluster starts at most 12 bytes of header before its data.
      if (cue.cluster >= segmentLength || cue.relative >= segmentLength - cue.cluster) {
        return Fail("the cue index points past the end of the film");
      }
      const uint64_t cluster = segmentStart_ + cue.cluster;
      // Cues are sorted, so one head range per Cluster is enough.
      if (cue.cluster != lastCluster) {
        ranges.push_back({cluster, std::min(kClusterHeadBytes, segmentEnd_ - cluster)});
        lastCluster = cue.cluster;
      }
      const uint64_t from = cluster + cue.relative;
      // 12 + 256 = 268 bytes per block at first, cut at the Segment's end.
      ranges.push_back({from, std::min(ebml::kMostHeaderBytes + kBlockRoom, segmentEnd_ - from)});
    }
    ReadPlan first;
    // readBudget_ is shared with the second read and with WalkClusters, so all block bytes read
    // for the track are counted together.
    if (!first.Read(film_, ranges, readBudget_)) return Fail("the subtitle track holds more than 64 MiB");

    // Each Cluster's head is parsed once. Pending keeps pointers into this map and into cues,
    // which stay valid because std::map nodes do not move and cues is not changed.
    std::map<uint64_t, ClusterHead> clusters;
    struct Pending {
      uint64_t offset;
      const CueEntry* cue;
      const ClusterHead* cluster;
    };
    std::vector<Pending> pending;
    for (const CueEntry& cue : cues) {
      auto known = clusters.find(cue.cluster);
      if (known == clusters.end()) {
        std::optional<ClusterHead> head = ReadClusterHead(segmentStart_ + cue.cluster, first);
        if (!head) return true;  // no Cluster there: the index is wrong
        known = clusters.emplace(cue.cluster, *head).first;
      }
      const ClusterHead& head = known->second;
      // The block must start inside the Cluster's data, or the index is wrong.
      if (cue.relative >= head.end - head.dataStart) return true;
      pending.push_back({head.dataStart + cue.relative, &cue, &head});
    }

    // Blocks larger than the room first read for them are read again whole.
    std::vector<ByteRange> second;
    std::vector<std::optional<Located>> elements;
    for (const Pending& block : pending) {
      const std::string_view bytes = first.At(block.offset, ebml::kMostHeaderBytes);
      std::string why;
      // The Cluster's end is the limit, so a block that runs past its Cluster means a wrong index,
      // not a failure.
      std::optional<Located> element = CheckHeader(block.offset, bytes, block.cluster->end, why);
      if (!element) return true;
      if (element->header.id != kSimpleBlock && element->header.id != kBlockGroup) return true;
      const uint64_t length = element->header.headerSize + element->header.size;
      // Example: a block with a 3-byte header and a 400-byte body had only 268 bytes read, so its
      // whole 403 bytes are queued for a second read.
      if (first.At(block.offset, length).size() < length) second.push_back({block.offset, length});
      elements.push_back(element);
    }
    ReadPlan again;
    // With nothing queued, the joined total is 0 and the budget is left as it was.
    if (!again.Read(film_, second, readBudget_)) return Fail("the subtitle track holds more than 64 MiB");

    for (size_t i = 0; i < pending.size(); ++i) {
      const Located& element = *elements[i];
      const uint64_t length = element.header.headerSize + element.header.size;
      std::string_view bytes = first.At(element.offset, length);
      // Ranges still short after both reads mean the film ends inside the block.
      if (bytes.size() < length) bytes = again.At(element.offset, length);
      if (bytes.size() < length) return Fail("the film is cut short");
      RawBlock block;
      bool ours = false;
      if (!ParseBlock(element.header.id, bytes.substr(element.header.headerSize), track, pending[i].cluster->timestamp,
                      block, ours)) {
        return false;
      }
      // The index named a block of another track, so the whole index is distrusted and ReadAll
      // walks.
      if (!ours) return true;
      // BlockDuration wins; CueDuration is used only when the block has none.
      if (!block.duration) block.duration = pending[i].cue->duration;
      blocks.push_back(std::move(block));
    }
    // Set only after every cue gave a block of the track, so a single bad cue makes the whole
    // index unused.
    found = true;
    return true;
  }

  // The Cluster at `offset`: where its data starts and ends, and its
  // Timestamp. Nothing when no whole Cluster is there.
  std::optional<ClusterHead> ReadClusterHead(uint64_t offset, const ReadPlan& plan) {
    const std::string_view bytes = plan.At(offset, kClusterHeadBytes);
    const std::optional<ElementHeader> header = ebml::ParseHeader(bytes.substr(0, ebml::kMostHeaderBytes));
    // The ID is checked before CheckHeader, so a wrong element there gives nothing quietly instead
    // of a failure.
    if (!header || header->id != kCluster) return std::nullopt;
    std::string why;
    const std::optional<Located> cluster = CheckHeader(offset, bytes, segmentEnd_, why);
    if (!cluster) return std::nullopt;
    ClusterHead head{cluster->dataStart(), cluster->end(segmentEnd_), 0};
    // The Timestamp comes first, maybe after a CRC-32 or a Void.
    uint64_t at = head.dataStart;
    // At most four children are looked at for the Timestamp.
    for (int i = 0; i < 4 && at < head.end; ++i) {
      std::string_view here = plan.At(at, ebml::kMostHeaderBytes);
      std::optional<Located> child;
      // The plan's bytes are used when they hold a whole 12-byte header or reach the Cluster's
      // end. Otherwise the header lies partly past what was read, and it is read from the film.
      if (here.size() == ebml::kMostHeaderBytes || at + here.size() >= head.end) {
        child = CheckHeader(at, here, head.end, why);
      } else {
        std::array<char, ebml::kMostHeaderBytes> read;
        const size_t want = static_cast<size_t>(std::min<uint64_t>(read.size(), head.end - at));
        const size_t got = film_.ReadAt(at, std::span<char>(read.data(), want));
        child = CheckHeader(at, std::string_view(read.data(), got), head.end, why);
      }
      if (!child) return std::nullopt;
      if (child->header.id == kClusterTimestamp) {
        std::optional<uint64_t> timestamp;
        // The value comes from the plan when it holds all of it, else from the film directly.
        std::string_view value = plan.At(child->dataStart(), child->header.size);
        if (value.size() == child->header.size) {
          timestamp = ParseUnsigned(value);
        } else {
          timestamp = ReadUnsignedAt(*child);
        }
        if (!timestamp) return std::nullopt;
        head.timestamp = *timestamp;
        return head;
      }
      // A child of open size cannot be skipped to reach a later Timestamp.
      if (child->header.unknownSize()) return std::nullopt;
      at = child->end(head.end);
    }
    return std::nullopt;
  }

  std::optional<uint64_t> ReadUnsignedAt(const Located& element) {
    // A value longer than 8 bytes, or a read that falls short, gives nothing; a size of 0 gives 0.
    if (element.header.size > 8) return std::nullopt;
    std::array<char, 8> bytes;
    const size_t length = static_cast<size_t>(element.header.size);
    if (film_.ReadAt(element.dataStart(), std::span<char>(bytes.data(), length)) != length) return std::nullopt;
    return ParseUnsigned(std::string_view(bytes.data(), length));
  }

  // A SimpleBlock's or BlockGroup's body: `ours` when it is of `track`, and
  // then `block` holds its time, BlockDuration and frame.
  bool ParseBlock(uint32_t id, std::string_view body, uint64_t track, uint64_t clusterTimestamp, RawBlock& block,
                  bool& ours) {
    std::string_view inner = body;
    std::optional<uint64_t> duration;
    if (id == kBlockGroup) {
      inner = {};
      bool sawBlock = false;
      Children fields(body);
      uint32_t field;
      std::string_view value;
      while (fields.Next(field, value)) {
        // Only the first Block of a group is taken; a BlockDuration counts wherever it stands in
        // the group.
        if (field == kBlock && !sawBlock) {
          inner = value;
          sawBlock = true;
        }
        if (field == kBlockDuration) duration = ParseUnsigned(value);
      }
      if (fields.damaged() || !sawBlock) return Fail("a damaged block group");
    }
    const std::optional<ebml::Vint> number = ebml::ParseVint(inner);
    // After the track number come at least 2 bytes of time and 1 byte of flags.
    if (!number || inner.size() < number->length + 3) return Fail("a damaged block");
    ours = number->value == track;
    if (!ours) return true;
    const auto high = static_cast<unsigned char>(inner[number->length]);
    const auto low = static_cast<unsigned char>(inner[number->length + 1]);
    // A big-endian signed 16-bit offset: 0xFF 0xFE is -2, so a Cluster Timestamp of 1000 gives
    // 998.
    const auto relative = static_cast<int16_t>(static_cast<uint16_t>((high << 8) | low));
    const auto flags = static_cast<unsigned char>(inner[number->length + 2]);
    // Flag bits 0x06 mark lacing, which this reader does not split.
    if (flags & 0x06) return Fail("laced subtitle blocks are not read");
    // Leaves room for the offset's largest value, 32767, so the sum cannot overflow int64.
    if (clusterTimestamp > static_cast<uint64_t>(INT64_MAX) - 32768) return Fail("a timestamp out of range");
    block.timestamp = static_cast<int64_t>(clusterTimestamp) + relative;
    block.duration = duration;
    block.frame = inner.substr(number->length + 3);
    return true;
  }

  // Every Cluster in turn, reading element headers, the Timestamps, and the
  // blocks of `track` only.
  bool WalkClusters(uint64_t track, std::vector<RawBlock>& blocks) {
    // The walk starts at the first Cluster LocateTopLevel saw, or at the Segment's data when it
    // saw none.
    for (uint64_t at = firstCluster_.value_or(segmentStart_); at < segmentEnd_;) {
      if (!Walked()) return false;
      const std::optional<Located> element = HeaderAt(at, segmentEnd_);
      if (!element) return false;
      if (element->header.id == kCluster) {
        // WalkCluster sets at to where the next element starts.
        if (!WalkCluster(*element, track, blocks, at)) return false;
      } else {
        // Only a Cluster may be open here; any other open element has no end to skip to.
        if (element->header.unknownSize()) return Fail("an element of unknown size");
        at = element->end(segmentEnd_);
      }
    }
    return true;
  }

  // One Cluster; `next` becomes where the element after it starts (for an
  // open size, the first element that cannot be inside a Cluster).
  bool WalkCluster(const Located& cluster, uint64_t track, std::vector<RawBlock>& blocks, uint64_t& next) {
    // For an open-size Cluster this is the Segment's end, and the Cluster really ends at the first
    // top-level ID found inside it.
    const uint64_t end = cluster.end(segmentEnd_);
    std::optional<uint64_t> timestamp;
    uint64_t at = cluster.dataStart();
    while (at < end) {
      if (!Walked()) return false;
      const std::optional<Located> child = HeaderAt(at, end);
      if (!child) return false;
      const uint32_t id = child->header.id;
      // These IDs cannot lie inside a Cluster. For an open-size Cluster one marks where it ends;
      // inside a sized Cluster it is damage.
      if (id == kCluster || id == kCues || id == kTags || id == kChapters || id == kAttachments || id == kSeekHead ||
          id == kInfo || id == kTracks) {
        if (!cluster.header.unknownSize()) return Fail("a damaged cluster");
        // next points at that element, so WalkClusters reads it as a top-level one.
        next = at;
        return true;
      }
      if (child->header.unknownSize()) return Fail("an element of unknown size");
      if (id == kClusterTimestamp) {
        timestamp = ReadUnsignedAt(*child);
        if (!timestamp) return Fail("a damaged cluster timestamp");
      } else if (id == kSimpleBlock || id == kBlockGroup) {
        // Only the track number is read first, so other tracks' blocks, such as video, are skipped
        // by their size without loading their bodies.
        std::optional<uint64_t> blockTrack = TrackOfBlock(*child);
        if (!blockTrack) return false;
        if (*blockTrack == track) {
          // A block of the track needs its Cluster's Timestamp before it, since its time is
          // relative to that Timestamp.
          if (!timestamp) return Fail("a block before its cluster's timestamp");
          if (blocks.size() >= kMostEvents) return Fail("too many subtitle events");
          // Only the chosen track's block bodies are charged to readBudget_.
          if (child->header.size > readBudget_) return Fail("the subtitle track holds more than 64 MiB");
          readBudget_ -= child->header.size;
          const std::optional<std::string> body = BodyOf(*child, kMostTrackBytes, "a block");
          if (!body) return false;
          RawBlock block;
          bool ours = false;
          // ours is sure to be true, since TrackOfBlock already matched the number; the call
          // parses the time, duration and frame.
          if (!ParseBlock(id, *body, track, *timestamp, block, ours)) return false;
          blocks.push_back(std::move(block));
        }
      }
      at = child->end(end);
    }
    next = end;
    return true;
  }

  // The track number of the SimpleBlock or BlockGroup `element`, read from
  // its first bytes.
  std::optional<uint64_t> TrackOfBlock(const Located& element) {
    Located block = element;
    // For a BlockGroup the child headers are walked until the Block; its track number is in the
    // Block's first bytes.
    if (element.header.id == kBlockGroup) {
      const uint64_t end = element.end(segmentEnd_);
      uint64_t at = element.dataStart();
      for (;;) {
        // A group that ends without a Block is damaged.
        if (at >= end) {
          Fail("a damaged block group");
          return std::nullopt;
        }
        if (!Walked()) return std::nullopt;
        const std::optional<Located> child = HeaderAt(at, end);
        if (!child) return std::nullopt;
        if (child->header.id == kBlock) {
          block = *child;
          break;
        }
        at = child->end(end);
      }
    }
    std::array<char, 8> bytes;
    // 8 bytes hold the longest variable-length integer; a smaller Block is read only as far as its
    // size.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(bytes.size(), block.header.size));
    const size_t got = film_.ReadAt(block.dataStart(), std::span<char>(bytes.data(), want));
    const std::optional<ebml::Vint> number = ebml::ParseVint(std::string_view(bytes.data(), got));
    if (!number) {
      Fail("a damaged block");
      return std::nullopt;
    }
    return number->value;
  }

  // The events of the blocks, times in nanoseconds.
  bool MakeEvents(const std::vector<RawBlock>& blocks, const std::vector<Encoding>& encodings,
                  std::vector<SubtitleEvent>& events) {
    const auto nanoseconds = [&](int64_t units, int64_t& out) {
      // __builtin_mul_overflow reports int64 overflow of units times scale_ instead of wrapping.
      if (__builtin_mul_overflow(units, scale_, &out)) return Fail("a timestamp out of range");
      return true;
    };
    for (size_t i = 0; i < blocks.size(); ++i) {
      const RawBlock& block = blocks[i];
      SubtitleEvent event;
      if (!nanoseconds(block.timestamp, event.startNs)) return false;
      // An explicit duration comes first. Otherwise the gap to the next block is used when that
      // block is later, else the duration is 0. Example: at a scale of 1000000, blocks at 1000 and
      // 3500 give 2500 × 1000000 ns, 2.5 s.
      if (block.duration) {
        if (*block.duration > static_cast<uint64_t>(INT64_MAX)) return Fail("a duration out of range");
        if (!nanoseconds(static_cast<int64_t>(*block.duration), event.durationNs)) return false;
      } else if (i + 1 < blocks.size() && blocks[i + 1].timestamp > block.timestamp) {
        if (!nanoseconds(blocks[i + 1].timestamp - block.timestamp, event.durationNs)) return false;
      }
      // Frames use scope 1; the bytes kept count toward kept_.
      if (!Decode(block.frame, encodings, 1, event.data)) return false;
      // Events whose decoded bytes are empty are dropped, and no event is made for them.
      if (event.data.empty()) continue;
      events.push_back(std::move(event));
    }
    return true;
  }

  ByteSource& film_;
  const uint64_t size_;
  std::string reason_;
  uint64_t walked_ = 0;
  uint64_t kept_ = 0;                       // bytes kept for the track: header and events
  uint64_t readBudget_ = kMostTrackBytes;  // bytes of blocks that may still be read
  // The Segment's data start and body end, as absolute offsets; every seek and cue position is
  // relative to segmentStart_.
  uint64_t segmentStart_ = 0;
  uint64_t segmentEnd_ = 0;
  // Matroska's default TimestampScale, kept when Info has none.
  int64_t scale_ = 1000000;
  std::optional<Located> info_, tracks_, cues_;
  std::optional<uint64_t> firstCluster_;
  // Positions of SeekHeads queued from the index but not yet read.
  std::vector<uint64_t> seekHeads_;
  // Offsets of SeekHeads already read, by the walk or from the queue.
  std::set<uint64_t> readSeekHeads_;
  // The first absolute position the index gives for each ID, used to fill Info, Tracks and Cues
  // the walk missed.
  std::map<uint32_t, uint64_t> seekPositions_;
};

}  // namespace

// A new reader per film, so its counters, budget and reason start afresh on each call.
FilmDialogue ReadMatroskaDialogue(ByteSource& film) { return MatroskaReader(film).Read(); }

}  // namespace varnel
