// A run over a collection that already has subtitle files, the same run
// again, and taking the advertisements off: with the real varnel-stamp.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "hostile_tree.h"
#include "subtitle/documents.h"

namespace varnel {
namespace {

using testing::CountLinesWith;
using testing::HostileTree;
using testing::ProgramRun;
using testing::RunOptions;
using testing::RunStampProgram;
using testing::TreePicture;

const Bytes kDialogue = "1\r\n00:00:01,000 --> 00:00:03,500\r\nWhere were you?\r\n\r\n";
const Bytes kOlderSrt = "1\r\n\r\n00:00:10,100 --> 00:00:15,100\r\n\r\nold offer\r\n\r\n";
const Bytes kOlderSsa = BuildSsaDocument(SsaStyle{}, "0", std::vector<AdLine>{{"5", "old offer"}});

// Movies without subtitles, dialogue subtitles in either case of extension,
// older advertisement documents, and a backup of the user's own.
void MakeCollection(HostileTree& tree) {
  tree.AddFile("Plain.avi", "movie");
  tree.AddFile("Film.avi", "movie");
  tree.AddFile("Film.srt", kDialogue + "lower case");
  tree.AddFile("Clip.mp4", "movie");
  tree.AddFile("Clip.SRT", kDialogue + "upper case");
  tree.AddFile("Own.wmv", "movie");
  tree.AddFile("Own.SRT", kDialogue + "with a backup of the user's own");
  tree.AddFile("Own.SRT.bak", "the user's own backup");
  tree.AddFile("Season 1/Ep 01.rmvb", "movie");
  tree.AddFile("Season 1/Ep 01.SRT", kOlderSrt);
  tree.AddFile("Season 1/Ep 01.SSA", kOlderSsa);
  tree.AddFile("Season 1/notes.SRT", kDialogue);  // no movie of that name
}

ProgramRun Stamp(HostileTree& tree, std::vector<std::string> args) {
  args.push_back(tree.root());
  RunOptions options;
  options.cwd = tree.top() + "cwd";
  return RunStampProgram(args, options);
}

// Modification times of every file under tree/, by path.
std::map<std::string, timespec> Dates(const HostileTree& tree) {
  std::map<std::string, timespec> dates;
  for (const auto& [path, entry] : tree.Picture()) {
    struct stat info;
    if (entry.kind == 'f' && stat((tree.top() + path).c_str(), &info) == 0) dates[path] = info.st_mtim;
  }
  return dates;
}

TEST(KeepAndRemove, ARunThenRemoveLeavesTheCollectionAsItWas) {
  HostileTree tree;
  MakeCollection(tree);
  TreePicture before = tree.Picture();
  const std::vector<std::string> lines{"--encoding", "gbk", "-l", "5:Watch more films at our site", "-l", "3:广告"};
  const Bytes document = BuildSrtDocument("10", std::vector<AdLine>{{"5", "Watch more films at our site"},
                                                                    {"3", "\xB9\xE3\xB8\xE6"}});

  ProgramRun run = Stamp(tree, lines);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.substr(run.out.rfind("written")), "written: 5, skipped: 0, failed: 0\n");
  EXPECT_EQ(CountLinesWith(run.out, "backup: " + tree.root() + "Clip.SRT -> " + tree.root() + "Clip.SRT.bak"), 1);
  EXPECT_EQ(CountLinesWith(run.out, "backup: " + tree.root() + "Own.SRT -> " + tree.root() + "Own.SRT.bak2"), 1);
  EXPECT_EQ(CountLinesWith(run.out, "backup: "), 2) << run.out;
  TreePicture stamped = tree.Picture();
  EXPECT_EQ(stamped.at("tree/Clip.SRT.bak").content, kDialogue + "upper case");
  EXPECT_EQ(stamped.at("tree/Own.SRT.bak2").content, kDialogue + "with a backup of the user's own");
  EXPECT_EQ(stamped.at("tree/Own.SRT.bak").content, "the user's own backup");
  for (const char* written : {"tree/Plain.SRT", "tree/Film.SRT", "tree/Clip.SRT", "tree/Own.SRT", "tree/Season 1/Ep 01.SRT"}) {
    EXPECT_EQ(stamped.at(written).content, document) << written;
  }
  EXPECT_EQ(stamped.at("tree/Film.srt").content, kDialogue + "lower case");  // another file on Linux

  // The same run again changes nothing, not even a date, and counts as before.
  const auto dates = Dates(tree);
  ProgramRun again = Stamp(tree, lines);
  EXPECT_EQ(again.out, "written: 5, skipped: 0, failed: 0\n") << again.err;
  EXPECT_EQ(tree.Picture(), stamped);
  const auto datesAfter = Dates(tree);
  for (const auto& [path, date] : dates) {
    EXPECT_TRUE(datesAfter.at(path).tv_sec == date.tv_sec && datesAfter.at(path).tv_nsec == date.tv_nsec) << path;
  }

  // A dry run lists what it would do and does nothing.
  ProgramRun dry = Stamp(tree, {"--remove", "-n"});
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(CountLinesWith(dry.out, "remove: "), 6) << dry.out;
  EXPECT_EQ(CountLinesWith(dry.out, "restore: " + tree.root() + "Own.SRT.bak2 -> " + tree.root() + "Own.SRT"), 1);
  EXPECT_EQ(CountLinesWith(dry.out, "restore: "), 2) << dry.out;
  EXPECT_EQ(tree.Picture(), stamped);

  ProgramRun remove = Stamp(tree, {"--remove"});
  EXPECT_EQ(remove.status, 0) << remove.err;
  EXPECT_EQ(remove.out, "removed: 6, restored: 2, failed: 0\n");
  // As before the run, less the advertisement documents that were there.
  before.erase("tree/Season 1/Ep 01.SRT");
  before.erase("tree/Season 1/Ep 01.SSA");
  EXPECT_EQ(tree.Picture(), before);

  // Nothing is left to take off; other files are never deleted.
  ProgramRun twice = Stamp(tree, {"--remove"});
  EXPECT_EQ(twice.out, "removed: 0, restored: 0, failed: 0\n");
  EXPECT_EQ(tree.Picture(), before);
}

// Files that are no plain file, or lead elsewhere, are looked at without
// being opened for what they hold and are never renamed or deleted.
TEST(KeepAndRemove, PipesAndLinksAreNeitherReadNorMoved) {
  HostileTree tree;
  const Bytes older = BuildSrtDocument("0", std::vector<AdLine>{{"5", "old offer"}});
  tree.AddFile("Pipe.avi", "movie");
  ASSERT_EQ(mkfifo((tree.root() + "Pipe.SRT").c_str(), 0644), 0);  // reading it would wait for ever
  tree.AddFile("Linked.avi", "movie");
  tree.AddFile("../outside/offer", older);
  tree.AddLink("Linked.SRT", "../outside/offer");
  tree.AddFile("Film.avi", "movie");
  tree.AddFile("Film.SRT", older);
  tree.AddLink("Film.SRT.bak", "../outside/offer");
  const TreePicture before = tree.Picture();

  ProgramRun run = Stamp(tree, {"-l", "1:x"});
  EXPECT_EQ(run.out, "written: 1, skipped: 0, failed: 2\n") << run.err;
  EXPECT_EQ(CountLinesWith(run.err, "Pipe.SRT: not a plain file"), 1) << run.err;
  EXPECT_EQ(CountLinesWith(run.err, "Linked.SRT: a symbolic link of that name exists"), 1) << run.err;

  ProgramRun remove = Stamp(tree, {"--remove"});
  // Only the document in Film.SRT goes; the link named like its backup is
  // not put back, and what it leads to stays where it is.
  EXPECT_EQ(remove.out, "removed: 1, restored: 0, failed: 0\n") << remove.err;
  TreePicture after = tree.Picture();
  TreePicture expected = before;
  expected.erase("tree/Film.SRT");  // an older advertisement document
  EXPECT_EQ(after, expected);
}

}  // namespace
}  // namespace varnel
