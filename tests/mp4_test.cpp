// The MP4/MOV reader against FFmpeg: films muxed by FFmpeg from an SRT of
// our own, read by the reader and extracted by FFmpeg, must give the same
// cues; films patched to be hostile must give a reason; and small films built
// here by hand show what FFmpeg does not write (UTF-16, chapters, edits).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "container/embedded_subtitles.h"
#include "temp_tree.h"

namespace varnel {
namespace {

using testing::TempTree;

// Times are whole milliseconds, so the reader's nanosecond events and FFmpeg's SRT output can be
// compared on one scale; the defaulted == lets whole vectors of cues be checked with one
// EXPECT_EQ.
struct Cue {
  int64_t startMs = 0;
  int64_t endMs = 0;
  std::string text;
  bool operator==(const Cue&) const = default;
};

// gtest finds this printer by argument-dependent lookup, so a failed comparison of cues shows
// their times and text rather than raw bytes.
std::ostream& operator<<(std::ostream& out, const Cue& cue) {
  return out << cue.startMs << "-" << cue.endMs << " '" << cue.text << "'";
}

// Reads the whole file as bytes; a file that cannot be opened gives an empty string rather than an
// error.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// An SRT in the shape of a real one: Chinese lines, italics, two-line cues,
// times that are not round.
std::string OwnSrt(int count, int firstMs) {
  // Cues take these lines in turn by i % 8, so 30 cues use each line about four times; a line with
  // "\n" makes a two-line cue.
  const char* lines[] = {"你好，我们到了。", "<i>他不会来的。</i>", "这是第三句话", "等一下！\n我马上回来",
                         "Where were you last night?", "<i>妈妈</i>说过\n不要相信他们", "好的", "谢谢你，真的。"};
  std::string srt;
  char times[64];
  for (int i = 0; i < count; ++i) {
    // The modulo binds to i * 13 only, so a cue lasts 1200 to 1699 ms and starts 1937 ms after the
    // one before, and cues never overlap. With firstMs 1234: cue 0 runs 1234–2434, cue 1 runs
    // 3171–4384.
    const int start = firstMs + i * 1937, end = start + 1200 + i * 13 % 500;
    const auto clock = [](int ms) {
      char text[32];
      // Splits milliseconds into the SRT clock, e.g. 3171 becomes 00:00:03,171.
      std::snprintf(text, sizeof text, "%02d:%02d:%02d,%03d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
      return std::string(text);
    };
    // Two 12-character stamps and the arrow take 29 characters, well inside the 64-byte buffer.
    std::snprintf(times, sizeof times, "%s --> %s", clock(start).c_str(), clock(end).c_str());
    // Each block is its number, its times, its text and a blank line, so the string ends in
    // "\n\n".
    srt += std::to_string(i + 1) + "\n" + times + "\n" + lines[i % 8] + "\n\n";
  }
  return srt;
}

// Cues of an SRT as FFmpeg writes it, with the tags it makes of tx3g style
// boxes, which the reader makes too.
std::vector<Cue> ParseSrt(const std::string& srt) {
  std::vector<Cue> cues;
  std::string clean;
  // Dropping every '\r' lets CRLF output parse like LF output and keeps '\r' out of the compared
  // text.
  for (char c : srt) {
    if (c != '\r') clean += c;
  }
  size_t at = 0;
  while (at < clean.size()) {
    // A blank line ends a block; the last block runs to the end when no blank line follows. Text
    // that held a blank line would be split, which these cues never do.
    const size_t end = clean.find("\n\n", at);
    const std::string block = clean.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? clean.size() : end + 2;
    // timesAt ends the number line and textAt ends the times line; everything after textAt is the
    // text.
    const size_t timesAt = block.find('\n'), textAt = block.find('\n', timesAt + 1);
    int h1, m1, s1, f1, h2, m2, s2, f2;
    // A block with no parsable times line, such as leftover blank text, is skipped rather than
    // failing the parse.
    if (timesAt == std::string::npos ||
        std::sscanf(block.c_str() + timesAt + 1, "%d:%d:%d,%d --> %d:%d:%d,%d", &h1, &m1, &s1, &f1, &h2, &m2, &s2,
                    &f2) != 8) {
      continue;
    }
    // The 60LL keeps the sum 64-bit; 00:00:03,171 gives ((0 * 60 + 0) * 60 + 3) * 1000 + 171 =
    // 3171.
    Cue cue{((h1 * 60LL + m1) * 60 + s1) * 1000 + f1, ((h2 * 60LL + m2) * 60 + s2) * 1000 + f2, ""};
    // The text keeps its inner newline; a block with no text line gives an empty text.
    cue.text = block.substr(textAt == std::string::npos ? block.size() : textAt + 1);
    cues.push_back(cue);
  }
  return cues;
}

// Each event becomes a cue with the same '\r' stripping that ParseSrt does, so both sides are
// compared on the same terms.
std::vector<Cue> CuesOf(const FilmDialogue& read) {
  std::vector<Cue> cues;
  // Rounds half up to milliseconds: 3'171'499'999 ns gives 3171 and 3'171'500'000 gives 3172. The
  // end is rounded as one sum, so start and duration errors do not add up.
  const auto ms = [](int64_t ns) { return (ns + 500'000) / 1'000'000; };
  for (const SubtitleEvent& event : read.events) {
    std::string text;
    for (char c : event.data) {
      if (c != '\r') text += c;
    }
    cues.push_back({ms(event.startNs), ms(event.startNs + event.durationNs), text});
  }
  return cues;
}

// Runs FFmpeg with its messages in `log`; its outputs are files.
void Ffmpeg(const std::vector<std::string>& args, const std::string& log) {
  // FFmpeg reads no input from the terminal, prints errors only, and -y overwrites outputs that
  // already exist from earlier runs in the same tree.
  std::vector<std::string> all{"ffmpeg", "-nostdin", "-hide_banner", "-v", "error", "-y"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv needs mutable char pointers; they point into `all`, which must live until the spawn has
  // run.
  for (std::string& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdin is /dev/null, its stdout the log (created or truncated), and its stderr a
  // copy of that stdout. The dup2 has to come after the open of descriptor 1, or stderr would copy
  // the test's own stdout.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t child = -1;
  // posix_spawnp looks ffmpeg up on PATH and passes this process's environment on.
  const int spawned = posix_spawnp(&child, "ffmpeg", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // A fatal assertion here returns from this helper only; the calling test goes on and fails later
  // on the missing output.
  ASSERT_EQ(spawned, 0) << "ffmpeg could not be run";
  int status = 0;
  // A wait broken by a signal is retried, so a stray signal cannot be read as ffmpeg's exit.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // On failure the log, which holds FFmpeg's own error lines, becomes the message.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(log);
}

// The extraction is written beside the film as <film>.<track>.srt; -map 0:s:N counts subtitle
// streams only, from zero.
std::vector<Cue> FfmpegCues(const std::string& film, int track) {
  const std::string srt = film + "." + std::to_string(track) + ".srt";
  // Times as the film holds them, not moved to start at zero.
  Ffmpeg({"-copyts", "-i", film, "-map", "0:s:" + std::to_string(track), "-c:s", "srt", srt}, film + ".log");
  return ParseSrt(ReadFile(srt));
}

FilmDialogue Read(const std::string& bytes) {
  MemoryByteSource source(bytes);
  return ReadFilmDialogue(source);
}

// Films muxed once for every test.
class Mp4Films : public ::testing::Test {
 protected:
  // Runs once before the suite's first test, so every test shares films muxed from a 60-second
  // black lavfi video and the two SRTs.
  static void SetUpTestSuite() {
    tree_ = new TempTree;
    const std::string chinese = tree_->AddFile("chinese.srt", OwnSrt(30, 1234));
    const std::string english = tree_->AddFile("english.srt", OwnSrt(12, 3000));
    const std::vector<std::string> video{"-f", "lavfi", "-i", "color=c=black:s=64x48:d=60"};
    // Each film's command is the video input, then the film's own inputs and codecs, then its
    // output path.
    const auto mux = [&](const std::string& name, std::vector<std::string> args) {
      std::vector<std::string> all = video;
      all.insert(all.end(), args.begin(), args.end());
      all.push_back(tree_->Path(name));
      Ffmpeg(all, tree_->Path("mux.log"));
    };
    // film.mp4 keeps the index after the media data; +faststart in the next film moves it ahead,
    // and the hostile cases patch that second layout.
    mux("film.mp4", {"-i", chinese, "-c:v", "libx264", "-c:s", "mov_text"});
    mux("faststart.mp4", {"-i", chinese, "-c:v", "mpeg4", "-c:s", "mov_text", "-movflags", "+faststart"});
    mux("film.mov", {"-i", chinese, "-c:v", "mpeg4", "-c:s", "mov_text"});
    // Input 0 is the video, 1 the English SRT and 2 the Chinese one; the second subtitle stream is
    // made default and tagged "chi", and the first has its disposition cleared.
    mux("two.mp4", {"-i", english, "-i", chinese, "-map", "0", "-map", "1", "-map", "2", "-c:v", "mpeg4", "-c:s",
                    "mov_text", "-disposition:s:0", "0", "-disposition:s:1", "default", "-metadata:s:s:1",
                    "language=chi"});
    // Noise keeps the video from shrinking: tens of MB around 30 small samples.
    Ffmpeg({"-f", "lavfi", "-i", "color=c=black:s=320x180:d=60:r=10,noise=alls=60:allf=t", "-i", chinese, "-c:v",
            "mpeg4", "-q:v", "4", "-c:s", "mov_text", tree_->Path("big.mp4")},
           tree_->Path("mux.log"));
  }
  // Paired with SetUpTestSuite; the shared films go away with the tree once the suite ends.
  static void TearDownTestSuite() {
    delete tree_;
    tree_ = nullptr;
  }
  static std::string Path(const std::string& name) { return tree_->Path(name); }

  static TempTree* tree_;
};

// The static member needs this single definition; it stays null outside the suite's run.
TempTree* Mp4Films::tree_ = nullptr;

// Each film, with the index before or after the media and as MP4 or MOV, must give exactly the 30
// cues FFmpeg extracts from its first subtitle stream.
TEST_F(Mp4Films, EveryCueEqualsFfmpegsOwnExtraction) {
  for (const char* name : {"film.mp4", "faststart.mp4", "film.mov", "big.mp4"}) {
    SCOPED_TRACE(name);
    const FilmDialogue read = Read(ReadFile(Path(name)));
    ASSERT_EQ(read.outcome, FilmDialogue::Outcome::Read) << read.reason;
    EXPECT_EQ(read.track.format, TrackFormat::MovText);
    EXPECT_EQ(read.track.codecId, name == std::string("film.mov") ? "text" : "tx3g");
    EXPECT_TRUE(read.track.isDefault);
    const std::vector<Cue> expected = FfmpegCues(Path(name), 0);
    ASSERT_EQ(expected.size(), 30u);
    EXPECT_EQ(CuesOf(read), expected);
  }
}

// Track 1 in FFmpeg's numbering is the Chinese one; matching its extraction and its 30 cues shows
// the reader skipped the first, non-default English track.
TEST_F(Mp4Films, TheEnabledTrackIsChosenOverTheFirst) {
  const FilmDialogue read = Read(ReadFile(Path("two.mp4")));
  ASSERT_EQ(read.outcome, FilmDialogue::Outcome::Read) << read.reason;
  // FFmpeg writes the default disposition as the track's "enabled" flag.
  EXPECT_TRUE(read.track.isDefault);
  EXPECT_EQ(read.track.language, "chi");
  EXPECT_EQ(CuesOf(read), FfmpegCues(Path("two.mp4"), 1));
  EXPECT_EQ(read.events.size(), 30u);
}

// Counts what is read, and checks that every read after the hint lies in a
// range the hint named.
class HintedSource : public MemoryByteSource {
 public:
  using MemoryByteSource::MemoryByteSource;
  // The hint may come only once, and its ranges must be strictly ascending with a gap between
  // them: a range that touches the one before fails as not joined.
  void WillRead(std::span<const ByteRange> ranges) override {
    EXPECT_TRUE(named_.empty()) << "named twice";
    named_.assign(ranges.begin(), ranges.end());
    for (size_t i = 1; i < named_.size(); ++i) {
      EXPECT_GT(named_[i].offset, named_[i - 1].offset + named_[i - 1].length) << "not sorted and joined";
    }
  }
  // Reads before any hint pass unchecked; after it, each read must lie wholly inside one named
  // range, and is counted.
  size_t ReadAt(uint64_t offset, std::span<char> out) override {
    if (!named_.empty()) {
      ++hintedReads;
      EXPECT_TRUE(std::any_of(named_.begin(), named_.end(), [&](const ByteRange& r) {
        return offset >= r.offset && offset + out.size() <= r.offset + r.length;
      })) << offset;
    }
    return MemoryByteSource::ReadAt(offset, out);
  }
  int hintedReads = 0;

 private:
  std::vector<ByteRange> named_;
};

// 20u << 20 is 20,971,520 bytes, so the film is past 20 MiB. At least 30 hinted reads and under 3%
// of the bytes read (about 630 KB of 21 MB) show the samples were fetched by their index rather
// than by scanning.
TEST_F(Mp4Films, ABigFilmIsReadByItsIndexAlone) {
  const std::string bytes = ReadFile(Path("big.mp4"));
  ASSERT_GT(bytes.size(), 20u << 20);
  HintedSource source(bytes);
  const FilmDialogue read = ReadFilmDialogue(source);
  ASSERT_EQ(read.outcome, FilmDialogue::Outcome::Read) << read.reason;
  EXPECT_EQ(read.events.size(), 30u);
  EXPECT_GE(source.hintedReads, 30);
  EXPECT_LT(source.bytesRead(), bytes.size() * 3 / 100) << source.bytesRead() << " of " << bytes.size();
}

// The offset of the first box of `type` at or after `from` (its size field).
size_t BoxAt(const std::string& film, const std::string& type, size_t from = 0) {
  // The size field sits 4 bytes before the type. A miss records a failure and returns 0; the four
  // letters may also occur in unrelated bytes, which `from` narrows.
  const size_t at = film.find(type, from);
  EXPECT_NE(at, std::string::npos) << type;
  return at == std::string::npos ? 0 : at - 4;
}

void Put32(std::string& film, size_t at, uint32_t value) {
  // Writes big-endian in place: 0x01020304 becomes the bytes 01 02 03 04. The caller must leave
  // four bytes of room at `at`.
  for (int i = 0; i < 4; ++i) film[at + i] = static_cast<char>(value >> (24 - 8 * i));
}

TEST_F(Mp4Films, HostileFilmsFailWithAReason) {
  const std::string faststart = ReadFile(Path("faststart.mp4"));
  const std::string moovLast = ReadFile(Path("film.mp4"));
  // The subtitle track is the last: its tables are the last of their kind.
  const size_t sbtl = faststart.rfind("sbtl");
  ASSERT_NE(sbtl, std::string::npos);
  const size_t stts = BoxAt(faststart, "stts", sbtl), stsc = BoxAt(faststart, "stsc", sbtl),
               stsz = BoxAt(faststart, "stsz", sbtl), stco = BoxAt(faststart, "stco", sbtl),
               mdhd = faststart.rfind("mdhd") - 4, moov = BoxAt(faststart, "moov");
  struct Case {
    const char* what;
    std::string film;
    const char* reason;
  };
  // Each case is a copy of the faststart film with one 32-bit field overwritten. Offsets count
  // from the box's size field: size, type and version/flags take 12 bytes, so +12 is a table's
  // first field and +16 its next.
  const auto patched = [&](size_t at, uint32_t value) {
    std::string film = faststart;
    Put32(film, at, value);
    return film;
  };
  const std::vector<Case> cases{
      {"moov cut short at the end", moovLast.substr(0, moovLast.size() - 100), "it is cut short"},
      {"media data cut short", faststart.substr(0, faststart.size() - 5000), "it is cut short"},
      {"only the first bytes", faststart.substr(0, 20), "it is cut short"},
      {"no moov at all", faststart.substr(0, moov), "it has no index"},
      {"moov past the end", patched(moov, 0xFFFFFFFF), "it is cut short"},
      {"moov below its header", patched(moov, 4), "its boxes are damaged"},
      {"a box inside moov past it", patched(stts, 0x7FFFFFF0), "its index is damaged"},
      {"a box inside moov below its header", patched(stsz, 3), "its index is damaged"},
      {"sample count in the billions", patched(stsz + 16, 0xFFFFFFFF), "its index is damaged"},
      {"constant sample size and count in the billions",
       [&] {
         // With a constant sample size the table lists no sizes, so a huge count is not limited by
         // the box's length and must be refused as too many subtitles rather than as damage.
         std::string film = patched(stsz + 12, 2);
         Put32(film, stsz + 16, 0xFFFFFFFF);
         return film;
       }(),
       "it holds too many subtitles"},
      {"huge constant sample size", patched(stsz + 12, 0x7FFFFFFF), "it is cut short"},
      {"stts entries in the billions", patched(stts + 12, 0xFFFFFFFF), "its index is damaged"},
      {"stts covering too few samples", patched(stts + 12, 1), "its index is damaged"},
      {"stsc entries in the billions", patched(stsc + 12, 0xFFFFFFFF), "its index is damaged"},
      {"stsc first chunk zero", patched(stsc + 16, 0), "its index is damaged"},
      {"stsc starting after the first chunk", patched(stsc + 16, 3), "its index is damaged"},
      {"chunk offsets in the billions", patched(stco + 12, 0xFFFFFFFF), "its index is damaged"},
      {"a chunk past the end", patched(stco + 16, 0xFFFFFFF0), "it is cut short"},
      {"too few chunks for the samples", patched(stco + 12, 1), "its index is damaged"},
      {"zero timescale", patched(mdhd + 20, 0), "its index is damaged"},
  };
  // Every hostile film must fail, and with exactly the reason given, not just any reason.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FilmDialogue read = Read(c.film);
    EXPECT_EQ(read.outcome, FilmDialogue::Outcome::Failed);
    EXPECT_EQ(read.reason, c.reason);
  }
  // Every cut of the film, at every box boundary and between: never a crash.
  for (size_t size = 0; size < faststart.size(); size += 97) Read(faststart.substr(0, size));
}

// A film built box by box, for what FFmpeg's muxer never writes.
std::string Be32(uint32_t value) {
  // Big-endian 32-bit field as a 4-byte string, built with Put32.
  std::string bytes(4, '\0');
  Put32(bytes, 0, value);
  return bytes;
}
// Keeps only the low 16 bits of value, high byte first.
std::string Be16(uint32_t value) { return {static_cast<char>(value >> 8), static_cast<char>(value)}; }
// The size counts the 8-byte header: Box("free", "ab") is 10 bytes with size field 10.
std::string Box(const std::string& type, const std::string& payload) {
  return Be32(static_cast<uint32_t>(8 + payload.size())) + type + payload;
}
// A text sample as the reader expects it: a 16-bit byte length, then the text.
std::string Sample(const std::string& text) { return Be16(static_cast<uint32_t>(text.size())) + text; }

struct HandTrack {
  uint32_t id = 1;
  bool enabled = true;
  std::string handler = "sbtl";
  std::string format = "tx3g";
  uint32_t language = 0x55C4;  // "und"
  std::vector<std::string> samples;
  // Milliseconds because HandFilm gives every mdhd a timescale of 1000.
  uint32_t delta = 1000;  // each sample's duration, in milliseconds
  std::string edits;      // elst entries
  std::string tref;       // tref payload
  // True writes co64 with 64-bit chunk offsets instead of stco's 32-bit ones.
  bool wideOffsets = false;
};

// ftyp, mdat with every track's samples, then moov with a largesize header.
std::string HandFilm(const std::vector<HandTrack>& tracks) {
  // ftyp with 8 payload bytes is 16 bytes long.
  std::string film = Box("ftyp", "isom" + Be32(0x200));
  std::string data;
  std::vector<std::vector<uint64_t>> offsets;
  // Samples start after ftyp and the 8-byte mdat header, so the first sample's absolute offset is
  // 16 + 8 = 24; offsets are kept per track, in sample order.
  const size_t dataAt = film.size() + 8;
  for (const HandTrack& track : tracks) {
    offsets.emplace_back();
    for (const std::string& sample : track.samples) {
      offsets.back().push_back(dataAt + data.size());
      data += sample;
    }
  }
  film += Box("mdat", data);
  // The fourth field, the movie timescale, is 1000; the rest of the mvhd is zero.
  std::string moov = Box("mvhd", Be32(0) + Be32(0) + Be32(0) + Be32(1000) + std::string(84, '\0'));
  for (size_t t = 0; t < tracks.size(); ++t) {
    const HandTrack& track = tracks[t];
    const auto count = static_cast<uint32_t>(track.samples.size());
    std::string sizes, chunks;
    for (size_t i = 0; i < track.samples.size(); ++i) {
      sizes += Be32(static_cast<uint32_t>(track.samples[i].size()));
      // Every sample is its own chunk, so the chunk table holds one offset per sample; a wide
      // offset puts zero in the high 32 bits.
      chunks += track.wideOffsets ? Be32(0) + Be32(static_cast<uint32_t>(offsets[t][i])) : Be32(static_cast<uint32_t>(offsets[t][i]));
    }
    // stts has one entry giving every sample the same delta; stsz's sample size is 0, so a size
    // per sample follows.
    const std::string stbl =
        Box("stsd", Be32(0) + Be32(1) + Box(track.format, std::string(8, '\0'))) +
        Box("stts", Be32(0) + Be32(1) + Be32(count) + Be32(track.delta)) +
        Box("stsc", Be32(0) + Be32(1) + Be32(1) + Be32(1) + Be32(1)) + Box("stsz", Be32(0) + Be32(0) + Be32(count) + sizes) +
        Box(track.wideOffsets ? "co64" : "stco", Be32(0) + Be32(count) + chunks);
    // The track's handler type sits in hdlr; mdhd carries the timescale of 1000 and the packed
    // language code.
    const std::string mdia =
        Box("mdhd", Be32(0) + Be32(0) + Be32(0) + Be32(1000) + Be32(0) + Be16(track.language) + Be16(0)) +
        Box("hdlr", Be32(0) + Be32(0) + track.handler + std::string(12, '\0') + "x") +
        Box("minf", Box("nmhd", Be32(0)) + Box("stbl", stbl));
    // An enabled track gets tkhd flags 3, a disabled one 0.
    std::string trak = Box("tkhd", Be32(track.enabled ? 3 : 0) + Be32(0) + Be32(0) + Be32(track.id) + std::string(68, '\0'));
    if (!track.tref.empty()) trak += Box("tref", track.tref);
    if (!track.edits.empty()) {
      // Each edit list entry is three 32-bit fields, so the entry count is the byte count over 12.
      trak += Box("edts", Box("elst", Be32(0) + Be32(static_cast<uint32_t>(track.edits.size() / 12)) + track.edits));
    }
    moov += Box("trak", trak + Box("mdia", mdia));
  }
  // moov's size field is 1, so a 64-bit largesize follows; with the 16-byte header it is 16 +
  // moov.size().
  return film + Be32(1) + "moov" + Be32(0) + Be32(static_cast<uint32_t>(16 + moov.size())) + moov;
}

// The first sample drops its trailing styl box, the empty one is left out, the UTF-16 one is
// decoded including its surrogate pair, the overlong length keeps the three bytes there, and the
// one-byte sample is dropped, leaving three events. The UTF-16 sample is the third, so it starts
// at 2 × 1000 ms and lasts 1000 ms.
TEST(Mp4HandBuilt, SampleTextsAsPlayersShowThem) {
  HandTrack track;
  track.samples = {
      Sample("plain") + Box("styl", Be16(0)),                               // style boxes left out
      Sample(""),                                                           // a gap: left out
      Sample("\xFE\xFF" + Be16(0x4F60) + Be16(0x597D) + Be16(0xD83D) + Be16(0xDE00)),  // UTF-16: 你好😀
      Be16(50) + "cut",                                                     // a length past the sample
      "x",                                                                  // no room for a length
  };
  track.wideOffsets = true;
  const FilmDialogue read = Read(HandFilm({track}));
  ASSERT_EQ(read.outcome, FilmDialogue::Outcome::Read) << read.reason;
  ASSERT_EQ(read.events.size(), 3u);
  EXPECT_EQ(read.events[0].data, "plain");
  EXPECT_EQ(read.events[1].data, "你好😀");
  EXPECT_EQ(read.events[1].startNs, 2'000'000'000);
  EXPECT_EQ(read.events[1].durationNs, 1'000'000'000);
  EXPECT_EQ(read.events[2].data, "cut");
}

// A text track named by a chapter reference is not dialogue; c608 captions and wvtt count as
// subtitles that are not text; a disabled text track is still chosen when it is the only one with
// dialogue.
TEST(Mp4HandBuilt, TracksListedAndChosen) {
  HandTrack chapters;  // named by the video's tref/chap: titles, not dialogue
  chapters.id = 2;
  chapters.handler = "text";
  chapters.samples = {Sample("Chapter 1")};
  HandTrack video;
  video.id = 1;
  video.handler = "vide";
  video.format = "avc1";
  video.tref = Box("chap", Be32(2));
  HandTrack dialogue;
  dialogue.id = 3;
  dialogue.enabled = false;
  dialogue.language = 0;  // a Macintosh language code: English
  dialogue.samples = {Sample("hello")};
  HandTrack captions;
  captions.id = 4;
  captions.handler = "clcp";
  captions.format = "c608";
  HandTrack vtt;
  vtt.id = 5;
  vtt.format = "wvtt";

  struct Case {
    const char* what;
    std::vector<HandTrack> tracks;
    FilmDialogue::Outcome outcome;
    uint64_t id;
  };
  // A track id of 0 is expected when the outcome chose no track.
  const std::vector<Case> cases{
      {"only video and chapters", {video, chapters}, FilmDialogue::Outcome::NoSubtitles, 0},
      {"no text subtitles", {video, captions, vtt}, FilmDialogue::Outcome::OnlyPictures, 0},
      {"a disabled text track before others", {video, chapters, captions, dialogue, vtt}, FilmDialogue::Outcome::Read, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FilmDialogue read = Read(HandFilm(c.tracks));
    EXPECT_EQ(read.outcome, c.outcome) << read.reason;
    EXPECT_EQ(read.track.id, c.id);
  }
  // Language code 0 must read as "eng", and a disabled track must not read as default.
  const FilmDialogue read = Read(HandFilm({video, chapters, dialogue}));
  EXPECT_EQ(read.track.language, "eng");
  EXPECT_FALSE(read.track.isDefault);
  ASSERT_EQ(read.events.size(), 1u);
  EXPECT_EQ(read.events[0].data, "hello");
}

TEST(Mp4HandBuilt, EditListsMoveTimesAsFfmpegDoes) {
  TempTree tree;
  struct Case {
    const char* what;
    std::string edits;
  };
  // The first case holds two 12-byte edit list entries and the second one; both tracks have three
  // one-second samples.
  const std::vector<Case> cases{
      {"an empty edit first", Be32(2500) + Be32(0xFFFFFFFF) + Be32(0x10000) + Be32(3000) + Be32(0) + Be32(0x10000)},
      {"starting into the media", Be32(2000) + Be32(1000) + Be32(0x10000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HandTrack track;
    track.samples = {Sample("one"), Sample("two"), Sample("three")};
    track.edits = c.edits;
    const std::string film = HandFilm({track});
    const FilmDialogue read = Read(film);
    ASSERT_EQ(read.outcome, FilmDialogue::Outcome::Read) << read.reason;
    std::vector<Cue> cues = CuesOf(read);
    const std::vector<Cue> expected = FfmpegCues(tree.AddFile("edited.mp4", film), 0);
    // FFmpeg loses the last sample's duration of an edited track; a player
    // shows it for as long as the film says.
    ASSERT_EQ(cues.size(), expected.size());
    // FFmpeg's last cue ends where it starts, so the reader's last end is set to its start before
    // the cues are compared.
    EXPECT_EQ(expected.back().endMs, expected.back().startMs);
    cues.back().endMs = cues.back().startMs;
    EXPECT_EQ(cues, expected);
  }
}

}  // namespace
}  // namespace varnel
