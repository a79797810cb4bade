// The file that brings a film's dialogue track out beside it.
#include "container/dialogue_file.h"

#include <gtest/gtest.h>

#include "platform/encoding.h"
#include "subtitle/merge.h"

namespace varnel {
namespace {

// Event times are int64 nanoseconds: 1 * kSecond + 500'000'000 is printed below as 0:00:01.50.
constexpr int64_t kSecond = 1'000'000'000;

// Each event is {start, duration, text}: {61 * kSecond, kSecond, ...} becomes the cue 00:01:01,000
// --> 00:01:02,000.
FilmDialogue Track(TrackFormat format, std::string language, std::vector<SubtitleEvent> events,
                   std::string header = {}) {
  FilmDialogue read;
  read.outcome = FilmDialogue::Outcome::Read;
  read.track.format = format;
  read.track.language = std::move(language);
  read.header = std::move(header);
  read.events = std::move(events);
  return read;
}

// A script header ending at the [Events] Format line; the PlayRes lines must come out unchanged
// apart from CRLF line ends.
const std::string kHeader =
    "[Script Info]\nScriptType: v4.00+\nPlayResX: 1280\nPlayResY: 720\n\n[V4+ Styles]\n"
    "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, "
    "Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, "
    "MarginR, MarginV, Encoding\n"
    "Style: Default,Arial,48,&H00FFFFFF,&H000000FF,&H00000000,&H80000000,0,0,0,0,100,100,0,0,1,2,1,2,20,20,30,1\n\n"
    "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";

// Each script event's text leads with ReadOrder then Layer, so "0,1,Default,..." is the sign on
// layer 1, written as "Dialogue: 1,...". The sign ends at 2 s + 3.004 s, printed 0:00:05.00.
TEST(DialogueFile, AScriptKeepsItsHeaderAndTakesItsEventsInTheScriptsOrder) {
  // Stored by time; the sign (ReadOrder 0) was first in the script.
  const FilmDialogue read = Track(TrackFormat::Ass, "jpn",
                                  {{1 * kSecond + 500'000'000, 2 * kSecond, "1,0,Default,Mei,0,0,0,,Home.\\NLate."},
                                   {2 * kSecond, 3 * kSecond + 4'000'000, "0,1,Default,,0,0,0,,{\\pos(1,2)}Sign"}},
                                  kHeader);
  const std::optional<DialogueFile> file = MakeDialogueFile(read);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->label, "jpn");
  EXPECT_EQ(file->extension, "ass");
  EXPECT_TRUE(file->ssa());
  const std::string& bytes = file->bytes;
  // 26 bytes are the 3-byte BOM, "[Script Info]" (13), "\r\n" (2) and "; Varnel" (8).
  EXPECT_EQ(bytes.substr(0, 26), "\xEF\xBB\xBF[Script Info]\r\n; Varnel");
  EXPECT_NE(bytes.find("PlayResX: 1280\r\nPlayResY: 720\r\n"), std::string::npos);
  const size_t sign = bytes.find("Dialogue: 1,0:00:02.00,0:00:05.00,Default,,0,0,0,,{\\pos(1,2)}Sign\r\n");
  const size_t home = bytes.find("Dialogue: 0,0:00:01.50,0:00:03.50,Default,Mei,0,0,0,,Home.\\NLate.\r\n");
  ASSERT_NE(sign, std::string::npos) << bytes;
  ASSERT_NE(home, std::string::npos) << bytes;
  EXPECT_LT(sign, home);
  // The first bare "\n" is the one right after the first "\r\n", so the first line break is CRLF.
  EXPECT_EQ(bytes.find("\n"), bytes.find("\r\n") + 1);
}

TEST(DialogueFile, TextTracksBecomeSrtCues) {
  for (TrackFormat format : {TrackFormat::Srt, TrackFormat::WebVtt, TrackFormat::MovText}) {
    // "CHI" comes out as the label "chi", and the blank line inside the first text leaves a single
    // CRLF between its two lines.
    const FilmDialogue read =
        Track(format, "CHI", {{61 * kSecond, kSecond, "<i>第一行</i>\n\n第二行"}, {3600 * kSecond, 2 * kSecond, "末"}});
    const std::optional<DialogueFile> file = MakeDialogueFile(read);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->label, "chi");
    EXPECT_EQ(file->extension, "srt");
    const std::string expected =
        "1\r\n00:01:01,000 --> 00:01:02,000\r\n<i>第一行</i>\r\n第二行\r\n\r\n"
        "2\r\n01:00:00,000 --> 01:00:02,000\r\n末\r\n";
    std::string bytes = file->bytes;
    // Erasing the mark and the 8 bytes after it, 21 in all, leaves exactly the BOM and the cues to
    // compare.
    const size_t mark = bytes.find(" varnel-film ");
    ASSERT_NE(mark, std::string::npos);
    bytes.erase(mark, 21);
    EXPECT_EQ(bytes, "\xEF\xBB\xBF" + expected);
  }
  // A track whose only text is a line break gives no file.
  EXPECT_FALSE(MakeDialogueFile(Track(TrackFormat::Srt, "eng", {{0, kSecond, "\n"}})));
  // The latest time a film can name, rounded without passing it.
  const std::optional<DialogueFile> last =
      MakeDialogueFile(Track(TrackFormat::Srt, "eng", {{INT64_MAX, INT64_MAX, "end"}}));
  ASSERT_TRUE(last);
  // The end is start plus duration, 2 × INT64_MAX ns, past int64's range, yet it prints as
  // 5124095:34:33,710 rather than wrapping. Here .854775807 s and .709551614 s become 855 and 710
  // ms.
  EXPECT_NE(last->bytes.find("2562047:47:16,855 --> 5124095:34:33,710"), std::string::npos) << last->bytes;
  // A picture track has no text to write, so it gives no file.
  EXPECT_FALSE(MakeDialogueFile(Track(TrackFormat::Picture, "eng", {{0, kSecond, "x"}})));
}

TEST(DialogueFile, LanguageLabels) {
  const std::pair<const char*, const char*> cases[] = {
      {"chi", "chi"}, {"JPN", "jpn"}, {"und", "und"}, {"", "und"}, {"zh", "und"}, {"zh-Hans", "und"}, {"c1i", "und"}};
  for (const auto& [language, label] : cases) EXPECT_EQ(LanguageLabel(language), label) << language;
}

TEST(DialogueFile, OnlyAnUntouchedFileIsKnownAsMadeFromTheFilm) {
  const FilmDialogue tracks[] = {
      Track(TrackFormat::Ass, "jpn", {{kSecond, kSecond, "0,0,Default,,0,0,0,,Hello"}}, kHeader),
      Track(TrackFormat::Srt, "chi", {{kSecond, kSecond, "你好"}, {3 * kSecond, kSecond, "再见"}})};
  for (const FilmDialogue& read : tracks) {
    const std::optional<DialogueFile> file = MakeDialogueFile(read);
    ASSERT_TRUE(file);
    EXPECT_TRUE(IsUntouchedDialogueFile(file->bytes));

    // Merged and taken off again, it is the same file.
    const std::vector<AdLine> rows{{"5", "Visit us"}};
    SsaStyle style;
    style.Fontname = "Arial";
    // The kind follows the file made: scripts merge as SSA/ASS, everything else as SRT.
    const SubtitleFileKind kind = file->ssa() ? SubtitleFileKind::SsaOrAss : SubtitleFileKind::Srt;
    const MergeResult merged = MergeIntoSubtitle(file->bytes, kind, {"10", rows, style, Utf8ToCodePage936});
    ASSERT_TRUE(merged.merged) << merged.reason;
    // Taking the merged lines off must give back bytes that pass the check again, so merging is
    // undone exactly.
    const std::optional<Bytes> original = TakeOffMergedAdvertisements(merged.bytes, kind);
    ASSERT_TRUE(original);
    EXPECT_TRUE(IsUntouchedDialogueFile(*original));

    // One character changed, or the mark alone copied into another file.
    std::string edited = file->bytes;
    edited.back() = ' ';
    EXPECT_FALSE(IsUntouchedDialogueFile(edited));
    // The first half still holds the mark but fails, so the check covers the whole content, not
    // the mark alone.
    EXPECT_FALSE(IsUntouchedDialogueFile(file->bytes.substr(0, file->bytes.size() / 2)));
  }
}

}  // namespace
}  // namespace varnel
