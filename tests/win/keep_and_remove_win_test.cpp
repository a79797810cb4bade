// varnel-stamp.exe over a collection that already has subtitle files, the
// same run again, and --remove: on Windows Film.srt and Film.SRT are one file.
#include <gtest/gtest.h>
#include <windows.h>

#include <map>

#include "hostile_tree_win.h"
#include "subtitle/documents.h"

namespace varnel {
namespace {

using testing::CountLinesWith;
using testing::HostileTree;
using testing::ProgramRun;
using testing::TreePicture;

// Every subtitle file gets this same cue plus a different tail, so the checks after the run can
// tell which backup holds which original.
const std::string kDialogue = "1\r\n00:00:01,000 --> 00:00:03,500\r\nWhere were you?\r\n\r\n";
const std::string kOlderSrt = "1\r\n\r\n00:00:10,100 --> 00:00:15,100\r\n\r\nold offer\r\n\r\n";
const std::string kOlderSsa = "\xEF\xBB\xBF" + BuildSsaDocument(SsaStyle{}, "0", std::vector<AdLine>{{"5", "old offer"}});

ProgramRun Stamp(HostileTree& tree, std::vector<std::wstring> args) {
  args.push_back(tree.root());
  return testing::RunStampProgram(args, tree.Path(L"cwd\\"));
}

// The last write time of every file under tree\, by path.
std::map<std::wstring, ULONGLONG> Dates(const HostileTree& tree) {
  std::map<std::wstring, ULONGLONG> dates;
  for (const auto& [path, entry] : tree.Picture()) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // Only files whose attributes can be read get an entry; folders and failed lookups stay out of
    // the map.
    if (entry.kind == 'f' &&
        GetFileAttributesExW(testing::LongForm(tree.Path(path)).c_str(), GetFileExInfoStandard, &data)) {
      // Joins FILETIME's two 32-bit halves into one 64-bit count, so two maps compare by plain
      // value.
      dates[path] = (static_cast<ULONGLONG>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                    data.ftLastWriteTime.dwLowDateTime;
    }
  }
  return dates;
}

TEST(KeepAndRemoveWin, ARunThenRemoveLeavesTheCollectionAsItWas) {
  HostileTree tree;
  tree.AddFile(L"tree\\Plain.avi", "movie");
  tree.AddFile(L"tree\\Film.avi", "movie");
  tree.AddFile(L"tree\\Film.srt", kDialogue + "lower case");
  tree.AddFile(L"tree\\Clip.mp4", "movie");
  tree.AddFile(L"tree\\Clip.SRT", kDialogue + "upper case");
  tree.AddFile(L"tree\\Own.wmv", "movie");
  tree.AddFile(L"tree\\Own.SRT", kDialogue + "with a backup of the user's own");
  tree.AddFile(L"tree\\Own.SRT.bak", "the user's own backup");
  tree.AddFile(L"tree\\第一季\\第01集.rmvb", "movie");
  tree.AddFile(L"tree\\第一季\\第01集.SRT", kOlderSrt);
  tree.AddFile(L"tree\\第一季\\第01集.SSA", kOlderSsa);
  tree.AddFile(L"tree\\第一季\\notes.SRT", kDialogue);
  // Taken before any run, so that it can be compared with the tree after --remove.
  TreePicture before = tree.Picture();
  const std::vector<std::wstring> lines{L"-l", L"5:欢迎观看本站电影"};
  const std::string document = BuildSrtDocument("10", std::vector<AdLine>{{"5", "\xBB\xB6\xD3\xAD\xB9\xDB\xBF\xB4\xB1\xBE\xD5\xBE\xB5\xE7\xD3\xB0"}});

  ProgramRun run = Stamp(tree, lines);
  EXPECT_EQ(run.status, 0u) << run.err;
  // Five movies: Plain.avi, Film.avi, Clip.mp4, Own.wmv and 第01集.rmvb; notes.SRT has no movie
  // beside it.
  EXPECT_EQ(run.written, 5) << run.out;
  EXPECT_EQ(CountLinesWith(run.out, "tree\\Film.srt -> "), 1) << run.out;
  EXPECT_EQ(CountLinesWith(run.out, "tree\\Own.SRT -> "), 1) << run.out;
  // Film.srt, Clip.SRT and Own.SRT are each backed up; 第01集.SRT, which held an older
  // advertisement, is not.
  EXPECT_EQ(CountLinesWith(run.out, "backup: "), 3) << run.out;
  TreePicture stamped = tree.Picture();
  EXPECT_EQ(stamped.at(L"tree\\Film.srt.bak").content, kDialogue + "lower case");
  EXPECT_EQ(stamped.at(L"tree\\Film.SRT").content, document);
  EXPECT_EQ(stamped.at(L"tree\\Clip.SRT.bak").content, kDialogue + "upper case");
  // Own.SRT.bak is already taken by the user's own file, so the backup goes to .bak2.
  EXPECT_EQ(stamped.at(L"tree\\Own.SRT.bak2").content, kDialogue + "with a backup of the user's own");
  EXPECT_EQ(stamped.at(L"tree\\第一季\\第01集.SRT").content, document);

  // The same run again writes nothing: every date stays.
  const auto dates = Dates(tree);
  ProgramRun again = Stamp(tree, lines);
  // written still counts the five movies, though no backup is made and no date changes.
  EXPECT_EQ(again.written, 5) << again.out << again.err;
  EXPECT_EQ(CountLinesWith(again.out, "backup: "), 0) << again.out;
  EXPECT_EQ(tree.Picture(), stamped);
  EXPECT_EQ(Dates(tree), dates);

  ProgramRun remove = Stamp(tree, {L"--remove"});
  EXPECT_EQ(remove.status, 0u) << remove.err;
  // restored: 3 matches the three backups; removed: 6 is the five stamped documents plus the older
  // 第01集.SSA.
  EXPECT_NE(remove.out.find("removed: 6, restored: 3, failed: 0"), std::string::npos) << remove.out << remove.err;
  // As before the run, name for name, less the advertisement documents that
  // were there.
  before.erase(L"tree\\第一季\\第01集.SRT");
  before.erase(L"tree\\第一季\\第01集.SSA");
  EXPECT_EQ(tree.Picture(), before);
}

}  // namespace
}  // namespace varnel
