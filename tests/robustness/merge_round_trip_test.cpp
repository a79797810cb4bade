// Merging the advertisements into a collection's own subtitles with the real
// varnel-stamp: the run, the same run again, a run with other lines, and
// taking them off, which leaves the collection as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "hostile_tree.h"
#include "platform/encoding.h"
#include "subtitle/documents.h"
#include "subtitle/merge.h"

namespace varnel {
namespace {

using testing::CountLinesWith;
using testing::HostileTree;
using testing::ProgramRun;
using testing::RunOptions;
using testing::RunStampProgram;
using testing::TreePicture;

const Bytes kUtf8Srt = "1\n00:00:01,000 --> 00:00:04,000\nWake up, Neo.\n\n2\n00:00:12,000 --> 00:00:14,500\n<i>Follow</i>\nthe white rabbit.\n";
const Bytes kGbkSrt = "1\r\n00:00:02,000 --> 00:00:05,000\r\n\xC4\xE3\xBA\xC3\r\n\r\n";  // 你好
const Bytes kTaggedSrt = "1\r\n00:00:11,000 --> 00:00:13,000\r\nPreviously...\r\n\r\n";
const Bytes kAss =
    "\xEF\xBB\xBF[Script Info]\r\nScriptType: v4.00+\r\nPlayResX: 1280\r\nPlayResY: 720\r\n\r\n"
    "[V4+ Styles]\r\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, "
    "Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, "
    "Alignment, MarginL, MarginR, MarginV, Encoding\r\n"
    "Style: Default,Arial,48,&H00FFFFFF,&H000000FF,&H00000000,&H80000000,0,0,0,0,100,100,0,0,1,2,1,2,20,20,30,1\r\n"
    "\r\n[Events]\r\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\r\n"
    "Dialogue: 0,0:00:11.00,0:00:14.00,Default,,0,0,0,,{\\fad(200,200)}Chihiro!\\NWhere are you?\r\n"
    "Comment: 0,0:00:12.00,0:00:13.00,Default,,0,0,0,,a note\r\n";
const Bytes kAssWithoutEvents = "[Script Info]\r\nScriptType: v4.00+\r\n\r\n[V4+ Styles]\r\n";
const Bytes kJunk("\x7F" "ELF\x02\x01\x01\x00\x00\xFF\xFE binary", 17);
const Bytes kOldDialogue = "1\r\n00:00:03,000 --> 00:00:06,000\r\nStamped before.\r\n\r\n";

// Every case of a collection: own subtitles of each kind and encoding, a
// language-tagged one, movies sharing the start of their names, files that
// cannot be merged, a movie without own subtitles, and a folder stamped by a
// run without merging.
void MakeCollection(HostileTree& tree) {
  tree.AddFile("The.Matrix.1999.mkv", "movie");
  tree.AddFile("The.Matrix.1999.srt", kUtf8Srt);
  tree.AddFile("Spirited.Away.mp4", "movie");
  tree.AddFile("Spirited.Away.ass", kAss);
  tree.AddFile("E01.mkv", "movie");
  tree.AddFile("E01.en.srt", kTaggedSrt);
  tree.AddFile("Amelie.avi", "movie");
  tree.AddFile("Amelie.SRT", kGbkSrt);
  tree.AddFile("Film.avi", "movie");
  tree.AddFile("Film.srt", "1\r\n00:00:20,000 --> 00:00:21,000\r\nFirst film.\r\n\r\n");
  tree.AddFile("Film.2.avi", "movie");
  tree.AddFile("Film.2.srt", kTaggedSrt);
  tree.AddFile("Twin.avi", "movie");  // two movies of one name share it
  tree.AddFile("Twin.mp4", "movie");
  tree.AddFile("Twin.chs.srt", kTaggedSrt);
  tree.AddFile("Junk.avi", "movie");
  tree.AddFile("Junk.srt", kJunk);
  tree.AddFile("Cut.avi", "movie");
  tree.AddFile("Cut.ass", kAssWithoutEvents);
  tree.AddFile("Pipe.avi", "movie");
  tree.AddFile("Plain.avi", "movie");
  tree.AddFile("Stamped before/Old.avi", "movie");
  tree.AddFile("Stamped before/Old.SRT", kOldDialogue);
}

ProgramRun Stamp(HostileTree& tree, std::vector<std::string> args, const std::string& folder = "") {
  args.push_back(tree.root() + folder);
  RunOptions options;
  options.cwd = tree.top() + "cwd";
  return RunStampProgram(args, options);
}

std::map<std::string, timespec> Dates(const HostileTree& tree) {
  std::map<std::string, timespec> dates;
  for (const auto& [path, entry] : tree.Picture()) {
    struct stat info;
    if (entry.kind == 'f' && stat((tree.top() + path).c_str(), &info) == 0) dates[path] = info.st_mtim;
  }
  return dates;
}

// `original` with the advertisements `rows` (UTF-8) merged in as the
// program merges them with its default style.
Bytes Merged(const Bytes& original, SubtitleFileKind kind, const std::vector<AdLine>& rows) {
  SsaStyle style;
  style.Fontname = "黑体";
  MergeResult result = MergeIntoSubtitle(original, kind, {"10", rows, style, Utf8ToCodePage936});
  EXPECT_TRUE(result.merged) << result.reason;
  return result.bytes;
}

TEST(MergeRoundTrip, MergeAgainOtherLinesThenRemoveLeaveTheCollectionAsItWas) {
  HostileTree tree;
  MakeCollection(tree);
  ASSERT_EQ(mkfifo((tree.root() + "Pipe.srt").c_str(), 0644), 0);  // cannot be read
  const TreePicture before = tree.Picture();
  const std::vector<std::string> ext{"--ext", "MKV,MP4,AVI"};

  // A run before merging existed stamped one folder.
  ProgramRun plain = Stamp(tree, {"-l", "5:old offer"}, "Stamped before");
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_EQ(tree.Picture().at("tree/Stamped before/Old.SRT.bak").content, kOldDialogue);

  const std::vector<AdLine> rows{{"5", "Watch more at our site"}, {"3", "广告"}};
  std::vector<std::string> merge{"--merge", "--ext", "MKV,MP4,AVI", "-l", "5:Watch more at our site", "-l", "3:广告"};
  // A dry run lists what it would merge and changes nothing.
  const TreePicture stampedBefore = tree.Picture();
  std::vector<std::string> dryRun = merge;
  dryRun.push_back("-n");
  ProgramRun dry = Stamp(tree, dryRun);
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(CountLinesWith(dry.out, "merged: ") - CountLinesWith(dry.out, "not merged: "), 8) << dry.out;
  EXPECT_EQ(tree.Picture(), stampedBefore);

  ProgramRun run = Stamp(tree, merge);
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string root = tree.root();
  for (const char* file : {"The.Matrix.1999.srt", "Spirited.Away.ass", "E01.en.srt", "Amelie.SRT", "Film.srt",
                           "Film.2.srt", "Twin.chs.srt", "Stamped before/Old.SRT"}) {
    EXPECT_EQ(CountLinesWith(run.out, "merged: " + root + file), 1) << file << "\n" << run.out;
  }
  EXPECT_EQ(CountLinesWith(run.out, "not merged: " + root + "Junk.srt: "), 1) << run.out;
  EXPECT_EQ(CountLinesWith(run.out, "not merged: " + root + "Cut.ass: "), 1) << run.out;
  EXPECT_EQ(CountLinesWith(run.out, "not merged: " + root + "Pipe.srt: "), 1) << run.out;
  // Eight merged files, and the documents of the four movies without a file
  // that takes them: Junk, Cut, Pipe and Plain.
  EXPECT_EQ(run.out.substr(run.out.rfind("written")), "written: 12, skipped: 0, failed: 0\n") << run.out;

  TreePicture merged = tree.Picture();
  EXPECT_EQ(merged.at("tree/The.Matrix.1999.srt").content, Merged(kUtf8Srt, SubtitleFileKind::Srt, rows));
  EXPECT_EQ(merged.at("tree/Spirited.Away.ass").content, Merged(kAss, SubtitleFileKind::SsaOrAss, rows));
  EXPECT_EQ(merged.at("tree/Amelie.SRT").content, Merged(kGbkSrt, SubtitleFileKind::Srt, rows));
  EXPECT_EQ(merged.at("tree/Stamped before/Old.SRT").content, Merged(kOldDialogue, SubtitleFileKind::Srt, rows));
  EXPECT_EQ(merged.at("tree/The.Matrix.1999.srt.bak").content, kUtf8Srt);
  EXPECT_EQ(merged.at("tree/Stamped before/Old.SRT.bak").content, kOldDialogue);
  EXPECT_EQ(merged.at("tree/Junk.srt").content, kJunk);
  for (const char* document : {"tree/Junk.SRT", "tree/Cut.SRT", "tree/Pipe.SRT", "tree/Plain.SRT"}) {
    EXPECT_EQ(merged.count(document), 1u) << document;
  }
  // No separate file of advertisements beside a movie whose own subtitles took them.
  EXPECT_EQ(merged.at("tree/Twin.chs.srt").content, Merged(kTaggedSrt, SubtitleFileKind::Srt, rows));
  for (const char* none : {"tree/The.Matrix.1999.SRT", "tree/E01.SRT", "tree/Twin.SRT", "tree/Film.SRT", "tree/Film.2.SRT",
                           "tree/Spirited.Away.SRT"}) {
    EXPECT_EQ(merged.count(none), 0u) << none;
  }

  // The same run again changes nothing, not even a date.
  const auto dates = Dates(tree);
  ProgramRun again = Stamp(tree, merge);
  EXPECT_EQ(again.out.substr(again.out.rfind("written")), "written: 12, skipped: 0, failed: 0\n") << again.out;
  EXPECT_EQ(tree.Picture(), merged);
  const auto datesAfter = Dates(tree);
  for (const auto& [path, date] : dates) {
    EXPECT_TRUE(datesAfter.at(path).tv_sec == date.tv_sec && datesAfter.at(path).tv_nsec == date.tv_nsec) << path;
  }

  // Other lines replace the earlier ones; no second set, no second backup.
  const std::vector<AdLine> otherRows{{"7", "Other offer"}};
  ProgramRun other = Stamp(tree, {"--merge", "--ext", "MKV,MP4,AVI", "--lead-in", "20", "-l", "7:Other offer"});
  EXPECT_EQ(other.status, 0) << other.err;
  EXPECT_EQ(CountLinesWith(other.out, "backup: "), 0) << other.out;
  TreePicture otherMerged = tree.Picture();
  EXPECT_EQ(otherMerged.size(), merged.size());
  {
    SsaStyle style;
    style.Fontname = "黑体";
    MergeResult expected =
        MergeIntoSubtitle(kUtf8Srt, SubtitleFileKind::Srt, {"20", otherRows, style, Utf8ToCodePage936});
    EXPECT_EQ(otherMerged.at("tree/The.Matrix.1999.srt").content, expected.bytes);
  }

  ProgramRun remove = Stamp(tree, {"--remove", "--ext", "MKV,MP4,AVI"});
  EXPECT_EQ(remove.status, 0) << remove.err;
  EXPECT_EQ(remove.out, "removed: 12, restored: 8, failed: 0\n") << remove.out;
  EXPECT_EQ(tree.Picture(), before);
}

}  // namespace
}  // namespace varnel
