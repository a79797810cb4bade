// varnel-stamp.exe --merge over a collection with every kind of own subtitle
// file, the same run again, a run with other lines, and --remove: on Windows
// Film.srt and Film.SRT are one file.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "hostile_tree_win.h"
#include "platform/encoding.h"
#include "subtitle/merge.h"

namespace varnel {
namespace {

using testing::CountLinesWith;
using testing::HostileTree;
using testing::ProgramRun;
using testing::TreePicture;

const std::string kUtf8Srt = "1\n00:00:01,000 --> 00:00:04,000\nWake up, Neo.\n\n2\n00:00:12,000 --> 00:00:14,500\n<i>Follow</i>\nthe white rabbit.\n";
const std::string kGbkSrt = "1\r\n00:00:02,000 --> 00:00:05,000\r\n\xC4\xE3\xBA\xC3\r\n\r\n";  // 你好
const std::string kTaggedSrt = "1\r\n00:00:11,000 --> 00:00:13,000\r\nPreviously...\r\n\r\n";
const std::string kAss =
    "[Script Info]\r\nScriptType: v4.00+\r\nPlayResX: 1280\r\nPlayResY: 720\r\n\r\n"
    "[V4+ Styles]\r\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, "
    "Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, "
    "Alignment, MarginL, MarginR, MarginV, Encoding\r\n"
    "Style: Default,Arial,48,&H00FFFFFF,&H000000FF,&H00000000,&H80000000,0,0,0,0,100,100,0,0,1,2,1,2,20,20,30,1\r\n"
    "\r\n[Events]\r\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\r\n"
    "Dialogue: 0,0:00:11.00,0:00:14.00,Default,,0,0,0,,{\\fad(200,200)}Chihiro!\\NWhere are you?\r\n";
const std::string kAssWithoutEvents = "[Script Info]\r\nScriptType: v4.00+\r\n\r\n[V4+ Styles]\r\n";
const std::string kJunk("\x7F" "ELF\x02\x01\x01\x00\x00\xFF\xFE binary", 17);
const std::string kOldDialogue = "1\r\n00:00:03,000 --> 00:00:06,000\r\nStamped before.\r\n\r\n";

// Appends the tree root plus the optional subfolder as the last argument, so an empty folder
// stamps the whole tree; each run starts in the tree's own "cwd" folder.
ProgramRun Stamp(HostileTree& tree, std::vector<std::wstring> args, const std::wstring& folder = L"") {
  args.push_back(tree.root() + folder);
  return testing::RunStampProgram(args, tree.Path(L"cwd\\"));
}

// Keys each file's last-write time by its tree path, joining the two 32-bit halves into one
// number; directories and files whose attributes cannot be read are left out.
std::map<std::wstring, ULONGLONG> Dates(const HostileTree& tree) {
  std::map<std::wstring, ULONGLONG> dates;
  for (const auto& [path, entry] : tree.Picture()) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (entry.kind == 'f' &&
        GetFileAttributesExW(testing::LongForm(tree.Path(path)).c_str(), GetFileExInfoStandard, &data)) {
      dates[path] = (static_cast<ULONGLONG>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                    data.ftLastWriteTime.dwLowDateTime;
    }
  }
  return dates;
}

// Four runs over one tree: merge, the same merge, a merge with other lines, then remove; after the
// last, the tree must match the picture taken before any run.
TEST(MergeRoundTripWin, MergeAgainOtherLinesThenRemoveLeaveTheCollectionAsItWas) {
  HostileTree tree;
  tree.AddFile(L"tree\\The.Matrix.1999.mkv", "movie");
  tree.AddFile(L"tree\\The.Matrix.1999.srt", kUtf8Srt);
  tree.AddFile(L"tree\\Spirited.Away.mp4", "movie");
  tree.AddFile(L"tree\\Spirited.Away.ass", kAss);
  tree.AddFile(L"tree\\E01.mkv", "movie");
  tree.AddFile(L"tree\\E01.en.srt", kTaggedSrt);
  tree.AddFile(L"tree\\Amelie.avi", "movie");
  tree.AddFile(L"tree\\Amelie.SRT", kGbkSrt);
  tree.AddFile(L"tree\\Film.avi", "movie");
  tree.AddFile(L"tree\\Film.srt", "1\r\n00:00:20,000 --> 00:00:21,000\r\nFirst film.\r\n\r\n");
  tree.AddFile(L"tree\\Film.2.avi", "movie");
  tree.AddFile(L"tree\\Film.2.srt", kTaggedSrt);
  tree.AddFile(L"tree\\Junk.avi", "movie");
  tree.AddFile(L"tree\\Junk.srt", kJunk);
  tree.AddFile(L"tree\\Cut.avi", "movie");
  tree.AddFile(L"tree\\Cut.ass", kAssWithoutEvents);
  tree.AddFile(L"tree\\Locked.avi", "movie");
  tree.AddFile(L"tree\\Locked.en.srt", kTaggedSrt);
  tree.AddFile(L"tree\\Plain.avi", "movie");
  tree.AddFile(L"tree\\Stamped before\\Old.avi", "movie");
  tree.AddFile(L"tree\\Stamped before\\Old.srt", kOldDialogue);
  // Taken before the lock and the first run, so the final comparison also covers the folder
  // stamped without --merge.
  const TreePicture before = tree.Picture();

  // Held open with no sharing by another program: it cannot be read.
  HANDLE locked = CreateFileW(testing::LongForm(tree.Path(L"tree\\Locked.en.srt")).c_str(), GENERIC_READ, 0,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  // Share mode 0 makes every other open fail while the handle is held, so the merge runs below
  // must report this file as not merged; it is closed only before --remove.
  ASSERT_NE(locked, INVALID_HANDLE_VALUE);

  // A run before merging existed stamped one folder.
  ProgramRun plain = Stamp(tree, {L"-l", L"5:old offer"}, L"Stamped before");
  ASSERT_EQ(plain.status, 0u) << plain.err;

  // Kept in one vector so the second run repeats the first exactly and may change nothing.
  const std::vector<std::wstring> merge{L"--merge", L"--ext", L"MKV,MP4,AVI", L"-l", L"5:欢迎观看本站电影"};
  ProgramRun run = Stamp(tree, merge);
  EXPECT_EQ(run.status, 0u) << run.err;
  // Converted to UTF-8 because the program's output is compared as bytes.
  const std::string root = Utf8FromNative(tree.root());
  for (const char* file : {"The.Matrix.1999.srt", "Spirited.Away.ass", "E01.en.srt", "Amelie.SRT", "Film.srt",
                           "Film.2.srt", "Stamped before\\Old.srt"}) {
    // Counts 1 per file, so a file reported twice fails as well.
    EXPECT_EQ(CountLinesWith(run.out, "merged: " + root + file), 1) << file << "\n" << run.out;
  }
  for (const char* file : {"Junk.srt", "Cut.ass", "Locked.en.srt"}) {
    // The trailing ": " needs a reason after the name, which a "merged:" line would not have.
    EXPECT_EQ(CountLinesWith(run.out, "not merged: " + root + file + ": "), 1) << file << "\n" << run.out;
  }
  // One per film found by the extensions, merged or not: 2 .mkv + 1 .mp4 + 8 .avi, the one in
  // "Stamped before" included, gives 11.
  EXPECT_EQ(run.written, 11) << run.out;
  TreePicture merged = tree.Picture();
  EXPECT_EQ(merged.at(L"tree\\The.Matrix.1999.srt.bak").content, kUtf8Srt);
  // The backup holds the dialogue from before any run, even though this folder had already been
  // stamped.
  EXPECT_EQ(merged.at(L"tree\\Stamped before\\Old.srt.bak").content, kOldDialogue);
  EXPECT_EQ(merged.at(L"tree\\Junk.srt.bak").content, kJunk);  // as a run without merging keeps it
  // Only the backup's existence is checked here, not its content.
  EXPECT_EQ(merged.count(L"tree\\Film.2.srt.bak"), 1u);
  {
    SsaStyle style;
    style.Fontname = "黑体";
    const std::vector<AdLine> rows{{"5", "欢迎观看本站电影"}};
    // The expected bytes come from the library call itself, with the same rows and font and code
    // page 936 output, so the test follows the merge code rather than fixed bytes.
    const MergeResult expected = MergeIntoSubtitle(kGbkSrt, SubtitleFileKind::Srt, {"10", rows, style, Utf8ToCodePage936});
    EXPECT_EQ(merged.at(L"tree\\Amelie.SRT").content, expected.bytes);
  }

  // The same run again changes nothing, not even a date.
  const auto dates = Dates(tree);
  ProgramRun again = Stamp(tree, merge);
  EXPECT_EQ(again.written, 11) << again.out << again.err;
  // No new backup lines means the backups from the first run stay as they were.
  EXPECT_EQ(CountLinesWith(again.out, "backup: "), 0) << again.out;
  EXPECT_EQ(tree.Picture(), merged);
  EXPECT_EQ(Dates(tree), dates);

  // Other lines replace the earlier ones.
  ProgramRun other = Stamp(tree, {L"--merge", L"--ext", L"MKV,MP4,AVI", L"-l", L"7:Other offer"});
  EXPECT_EQ(other.written, 11) << other.out << other.err;
  // Backups are not refreshed with already-merged content; they still hold the originals for
  // --remove.
  EXPECT_EQ(CountLinesWith(other.out, "backup: "), 0) << other.out;
  {
    SsaStyle style;
    style.Fontname = "黑体";
    const std::vector<AdLine> rows{{"7", "Other offer"}};
    const MergeResult expected = MergeIntoSubtitle(kUtf8Srt, SubtitleFileKind::Srt, {"10", rows, style, Utf8ToCodePage936});
    EXPECT_EQ(tree.Picture().at(L"tree\\The.Matrix.1999.srt").content, expected.bytes);
  }

  // Released so that the remove run can read every file.
  CloseHandle(locked);
  ProgramRun remove = Stamp(tree, {L"--remove", L"--ext", L"MKV,MP4,AVI"});
  EXPECT_EQ(remove.status, 0u) << remove.err;
  // Restored 8 = the seven merged files plus Junk.srt, whose backup was also written; the other
  // three films had nothing to restore.
  EXPECT_NE(remove.out.find("removed: 11, restored: 8, failed: 0"), std::string::npos) << remove.out << remove.err;
  EXPECT_EQ(tree.Picture(), before);
}

// Reads a sample film whole, in binary; a missing file yields an empty string, which the caller
// rejects.
std::string Film(const wchar_t* name) {
  std::ifstream film(std::filesystem::path(std::wstring(VARNEL_TEST_FILMS) + L"\\" + name), std::ios::binary);
  std::stringstream bytes;
  bytes << film.rdbuf();
  return bytes.str();
}

// Films whose dialogue is inside them: the track a player shows comes out
// beside each with the advertisements, and the removal deletes it again.
TEST(MergeRoundTripWin, FilmsWithTheirDialogueInsideThemAndBackAgain) {
  HostileTree tree;
  for (const wchar_t* film : {L"Anime.mkv", L"Movie.mkv", L"Clip.mp4", L"Plain.mkv"}) {
    const std::string bytes = Film(film);
    ASSERT_FALSE(bytes.empty()) << Utf8FromNative(film);
    tree.AddFile(std::wstring(L"tree\\") + film, bytes);
  }
  const TreePicture before = tree.Picture();
  const std::vector<std::wstring> merge{L"--merge", L"--ext", L"MKV,MP4", L"-l", L"5:欢迎观看本站电影"};
  ProgramRun run = Stamp(tree, merge);
  EXPECT_EQ(run.status, 0u) << run.err;
  // One per film; each has a subtitle track or gets a new file.
  EXPECT_EQ(run.written, 4) << run.out;
  const TreePicture merged = tree.Picture();
  // The new file's name follows the track's language and format; Plain.mkv has no track and gets
  // Plain.SRT.
  for (const wchar_t* made : {L"tree\\Anime.jpn.ass", L"tree\\Movie.chi.srt", L"tree\\Clip.eng.srt", L"tree\\Plain.SRT"}) {
    EXPECT_EQ(merged.count(made), 1u) << Utf8FromNative(made) << "\n" << run.out;
  }
  EXPECT_NE(merged.at(L"tree\\Movie.chi.srt").content.find("\xE6\xAC\xA2\xE8\xBF\x8E"), std::string::npos)
      << "the advertisement, in the file's UTF-8";

  ProgramRun again = Stamp(tree, merge);
  EXPECT_EQ(again.written, 4) << again.out << again.err;
  // Repeating the merge leaves every made file byte for byte as it was.
  EXPECT_EQ(tree.Picture(), merged);

  ProgramRun remove = Stamp(tree, {L"--remove", L"--ext", L"MKV,MP4"});
  EXPECT_EQ(remove.status, 0u) << remove.err;
  // Restored is 0 because none of these films had a subtitle beside it before; the made files are
  // only deleted.
  EXPECT_NE(remove.out.find("removed: 4, restored: 0, failed: 0"), std::string::npos) << remove.out << remove.err;
  EXPECT_EQ(tree.Picture(), before);
}

}  // namespace
}  // namespace varnel
