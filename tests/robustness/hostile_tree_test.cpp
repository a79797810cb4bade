// varnel-stamp and the POSIX host on folder trees that fight back. After each
// run the whole tree is compared with what it held before: movies and every
// other file byte for byte as they were, nothing made outside the walked
// tree, no partial or temporary file, and the summary's counts matching what
// is on disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>

#include "batch/batch_job.h"
#include "hostile_tree.h"
#include "platform/host.h"
#include "subtitle/documents.h"

namespace varnel {
namespace {

using testing::CompareRun;
using testing::CountLinesWith;
using testing::HostileTree;
using testing::MountTmpfs;
using testing::TmpfsWherePossible;
using testing::ProgramRun;
using testing::RunOptions;
using testing::RunStampProgram;
using testing::TreeChanges;
using testing::TreePicture;

const std::vector<AdLine> kRows{{"5", "Watch more films at our site"}, {"3", "Second line"}};

std::vector<std::string> LineOptions(const std::vector<AdLine>& rows) {
  std::vector<std::string> options;
  for (const AdLine& row : rows) options.insert(options.end(), {"-l", row.displayTime + ":" + row.text});
  return options;
}

// The document varnel-stamp writes here by default for ASCII rows: UTF-8,
// which starts with the byte-order mark.
Bytes StampedDocument(const std::vector<AdLine>& rows) { return "\xEF\xBB\xBF" + BuildSrtDocument("10", rows); }

struct Outcome {
  ProgramRun run;
  TreeChanges changes;
  TreePicture after;
};

// Runs varnel-stamp over the tree (after `extra` options) and compares the
// whole top folder before and after.
Outcome StampTree(HostileTree& tree, const std::vector<std::string>& extra = {}, RunOptions options = {},
                  const std::vector<AdLine>& rows = kRows) {
  TreePicture before = tree.Picture();
  std::vector<std::string> args = LineOptions(rows);
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(tree.root());
  if (options.cwd.empty()) options.cwd = tree.top() + "cwd";
  Outcome outcome;
  outcome.run = RunStampProgram(args, options);
  outcome.after = tree.Picture();
  outcome.changes = CompareRun(before, outcome.after, StampedDocument(rows));
  return outcome;
}

std::string Problems(const TreeChanges& changes) {
  std::string all;
  for (const std::string& problem : changes.problems) all += "  " + problem + "\n";
  return all;
}

// The tree held nothing unexpected afterwards, and the summary and the
// messages agree with what is on disk.
void ExpectSoundRun(const Outcome& o, int written, int failed, int unlisted = 0) {
  EXPECT_TRUE(o.changes.problems.empty()) << Problems(o.changes);
  EXPECT_EQ(o.run.written, written) << o.run.out << o.run.err;
  EXPECT_EQ(o.changes.created + o.changes.replaced, written);
  EXPECT_EQ(o.run.skipped, 0);
  EXPECT_EQ(o.run.failed, failed);
  EXPECT_EQ(CountLinesWith(o.run.err, "varnel-stamp: cannot write "), failed) << o.run.err;
  EXPECT_EQ(CountLinesWith(o.run.err, "varnel-stamp: cannot list "), unlisted) << o.run.err;
  EXPECT_EQ(o.run.status, failed + unlisted > 0 ? 1 : 0) << o.run.err;
}

TEST(HostileTree, LinkCyclesAreNotFollowed) {
  HostileTree tree;
  tree.AddFile("Film.avi", "movie 1");
  tree.AddFile("a/x.avi", "movie 2");
  tree.AddLink("a/loop", "..");
  tree.AddLink("a/b/c/top", tree.root());
  tree.AddLink("self", ".");
  tree.AddLink("out", "../outside");
  tree.AddFile("../outside/o.avi", "not ours");
  tree.AddLink("to-movie.avi", "../outside/o.avi");  // a link to a file: a movie by its name
  tree.AddLink("dangling.avi", "nowhere");
  Outcome o = StampTree(tree);
  ExpectSoundRun(o, 4, 0);
  for (const char* written : {"tree/Film.SRT", "tree/a/x.SRT", "tree/to-movie.SRT", "tree/dangling.SRT"}) {
    EXPECT_EQ(o.after.count(written), 1u) << written;
  }
}

TEST(HostileTree, UnlistableFolderIsReportedAndTheWalkGoesOn) {
  HostileTree tree;
  tree.AddFile("ok.avi", "movie");
  tree.AddFile("locked/inside.avi", "movie");
  tree.AddFile("sealed/m.avi", "movie");
  tree.SetMode("locked", 0);
  tree.SetMode("sealed", 0555);
  // Root reads and writes through any mode, so the run drops to nobody.
  RunOptions options;
  if (geteuid() == 0) {
    tree.GiveEverythingTo(65534, 65534);
    options.asNobody = true;
  }
  Outcome o = StampTree(tree, {}, options);
  if (o.run.status == 125) GTEST_SKIP() << "skipped: this machine does not let root become nobody (uid 65534)";
  ExpectSoundRun(o, 1, 1, 1);
  EXPECT_EQ(CountLinesWith(o.run.err, "cannot list " + tree.root() + "locked/: Permission denied"), 1) << o.run.err;
  EXPECT_EQ(CountLinesWith(o.run.err, "cannot write " + tree.root() + "sealed/m.SRT: Permission denied"), 1);
}

TEST(HostileTree, NamesOfEveryKind) {
  HostileTree tree;
  const std::string name255 = std::string(251, 'x') + ".avi";        // its subtitle's name is 255 bytes too
  const std::string tooLong = std::string(252, 'y') + ".rm";         // its subtitle's name would be 256
  const std::string folder255 = std::string(255, 'f');
  const std::vector<std::string> movies{
      "\xff\xfe\xfd not utf-8.avi", "new\nline.avi", "-rf.avi", "--help.avi", "-l/x.avi", "tab\there.avi",
      "\n/in newline folder.avi", "$(touch pwned).avi", "back\\slash.avi", name255, folder255 + "/in.avi",
      "\x1b[2Jescape.avi", "\xB5\xE7\xD3\xB0.avi" /* 电影 in code page 936 */};
  for (const std::string& movie : movies) tree.AddFile(movie, "movie " + movie);
  tree.AddFile(tooLong, "movie");
  Outcome o = StampTree(tree);
  ExpectSoundRun(o, static_cast<int>(movies.size()), 1);
  EXPECT_EQ(CountLinesWith(o.run.err, std::string(252, 'y') + ".SRT: File name too long"), 1) << o.run.err;
  EXPECT_EQ(o.after.count("tree/" + name255.substr(0, 251) + ".SRT"), 1u);

  // A FOLDER argument that starts with "-" is taken after "--".
  RunOptions inTree;
  inTree.cwd = tree.root();
  std::vector<std::string> args = LineOptions(kRows);
  args.insert(args.end(), {"--", "-l"});
  ProgramRun run = RunStampProgram(args, inTree);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "written: 1, skipped: 0, failed: 0\n");
}

TEST(HostileTree, PathLongerThanPathMax) {
  HostileTree tree;
  std::string deep;
  for (int level = 0; level < 20; ++level) {
    deep += std::string(250, static_cast<char>('a' + level)) + "/";
    if (level == 0 || level == 9) tree.AddFile(deep + "Film.avi", "movie");
  }
  tree.AddFile(deep + "Deepest.avi", "movie");
  ASSERT_GT((tree.root() + deep).size(), 5000u);
  Outcome o = StampTree(tree);
  ExpectSoundRun(o, 3, 0);
  EXPECT_EQ(o.after.count("tree/" + deep + "Deepest.SRT"), 1u);
}

TEST(HostileTree, FiftyThousandEntriesInOneFolder) {
  HostileTree tree;
  char name[32];
  for (int i = 0; i < 50000; ++i) {
    bool movie = i % 5 == 0;
    std::snprintf(name, sizeof name, movie ? "m%05d.avi" : "n%05d.txt", i);
    tree.AddFile(std::string("big/") + name, movie ? "m" : "");
  }
  Outcome o = StampTree(tree);
  ExpectSoundRun(o, 10000, 0);
}

TEST(HostileTree, ThreeHundredFoldersDeep) {
  HostileTree tree;
  std::string path;
  for (int level = 0; level < 300; ++level) {
    path += "d/";
    tree.AddFile(path + "m.avi", "movie " + std::to_string(level));
  }
  Outcome o = StampTree(tree);
  ExpectSoundRun(o, 300, 0);
}

TEST(HostileTree, ExistingSubtitleFiles) {
  HostileTree tree;
  tree.AddFile("ReadOnly.avi", "movie");
  tree.AddFile("ReadOnly.SRT", "keep");
  tree.SetMode("ReadOnly.SRT", 0444);
  tree.AddFile("Linked.avi", "movie");
  tree.AddFile("../outside/victim", "must stay");
  tree.AddLink("Linked.SRT", "../outside/victim");
  tree.AddFile("Folder.avi", "movie");
  tree.AddFolder("Folder.SRT");
  // An older advertisement document is replaced and keeps its mode; a file
  // of the user's own is kept whole under a backup name first.
  tree.AddFile("Old.avi", "movie");
  tree.AddFile("Old.SRT", BuildSrtDocument("0", std::vector<AdLine>{{"9", "older advertisement"}}));
  tree.SetMode("Old.SRT", 0640);
  tree.AddFile("Own.avi", "movie");
  tree.AddFile("Own.SRT", "1\r\n00:00:01,000 --> 00:00:02,000\r\nHello.\r\n\r\n");
  tree.SetMode("Own.SRT", 0600);
  // With SRT among the movie extensions, a file of that extension is still
  // a subtitle: it is never written over with the document.
  tree.AddFile("Trailer.SRT", "a movie by the ticked extensions");
  tree.AddFile("teaser.srt", "another one");
  Outcome o = StampTree(tree, {"--ext", "avi,srt"});
  ExpectSoundRun(o, 2, 3);
  EXPECT_EQ(o.changes.backups, 1);
  EXPECT_EQ(o.after.at("tree/Own.SRT.bak").mode, 0600u);
  EXPECT_EQ(CountLinesWith(o.run.out, "backup: " + tree.root() + "Own.SRT -> " + tree.root() + "Own.SRT.bak"), 1);
  EXPECT_EQ(CountLinesWith(o.run.err, "ReadOnly.SRT: the existing file is read-only"), 1) << o.run.err;
  EXPECT_EQ(CountLinesWith(o.run.err, "Linked.SRT: a symbolic link of that name exists"), 1);
  EXPECT_EQ(CountLinesWith(o.run.err, "Folder.SRT: a folder of that name exists"), 1);
  EXPECT_EQ(o.after.at("tree/Trailer.SRT").content, "a movie by the ticked extensions");
  EXPECT_EQ(o.after.at("tree/teaser.srt").content, "another one");
  EXPECT_EQ(o.after.at("tree/Old.SRT").mode, 0640u);
}

TEST(HostileTree, FullDisk) {
  HostileTree tree;
  // A document of about 16 KiB: a handful fit on the small disk.
  std::vector<AdLine> rows;
  for (int i = 0; i < 200; ++i) rows.push_back({"1", "Line " + std::to_string(i) + " of a long advertisement"});

  RunOptions options;
  std::string whyNotMounted = MountTmpfs(tree.root(), "size=256k,mode=0755");
  if (whyNotMounted.empty()) {
    std::cout << "[   NOTE   ] full disk: a 256 KiB tmpfs\n";
  } else {
    // Without a mount, a file size limit makes every write fail part of the way.
    options.fileSizeLimit = 8192;
    std::cout << "[   NOTE   ] full disk: tmpfs not mountable (" << whyNotMounted
              << "), so a file size limit of 8192 bytes stands in for it\n";
  }
  RecordProperty("full_disk", whyNotMounted.empty() ? "tmpfs" : "RLIMIT_FSIZE: " + whyNotMounted);
  char name[32];
  for (int i = 0; i < 20; ++i) {
    std::snprintf(name, sizeof name, "m%02d.avi", i);
    tree.AddFile(name, "m");
  }
  tree.AddFile("m00.SRT", "old subtitle");

  Outcome o = StampTree(tree, {}, options, rows);
  if (whyNotMounted.empty()) umount2(tree.root().c_str(), MNT_DETACH);
  EXPECT_TRUE(o.changes.problems.empty()) << Problems(o.changes);
  EXPECT_EQ(o.run.status, 1);
  EXPECT_EQ(o.run.written + o.run.failed, 20) << o.run.out;
  EXPECT_GT(o.run.failed, 0);
  if (whyNotMounted.empty()) {
    EXPECT_GT(o.run.written, 0);
  }
  EXPECT_EQ(o.changes.created + o.changes.replaced, o.run.written);
  const char* reason = whyNotMounted.empty() ? ": No space left on device" : ": File too large";
  EXPECT_EQ(CountLinesWith(o.run.err, reason), o.run.failed) << o.run.err;
}

// The window side of an in-process run: fixed settings, nothing shown.
class QuietWindow : public BatchWindow {
 public:
  explicit QuietWindow(JobSettings settings) : settings_(std::move(settings)) {}
  JobSettings ReadJobSettings() override { return settings_; }
  void SetStartButtonCaption(NativeView) override {}
  void SetStatusText(NativeView) override {}
  void ShowMessageBox(NativeView, unsigned, NativeView) override {}

 private:
  JobSettings settings_;
};

JobSettings SettingsFor(const HostileTree& tree) {
  JobSettings settings;
  settings.adRowCount = static_cast<int>(kRows.size());
  settings.rows = kRows;
  settings.leadInText = "10";
  settings.extensionSlots[0] = "AVI";
  settings.folderText = tree.root();
  return settings;
}

// The real POSIX host, with a hook in the event pump (run once per entry,
// before the entry is handled) that changes the tree under the walk.
class MeddlingHost : public SystemHost {
 public:
  std::function<void(const std::string& folder, int entry)> meddle;
  int unlisted = 0;

  std::unique_ptr<FolderListing> ListFolder(const NativeText& folder) override {
    return Entered(SystemHost::ListFolder(folder), folder);
  }
  void ProcessPendingEvents() override { meddle(folder_, ++entry_); }

 private:
  class Folder : public ForwardingFolder {
   public:
    Folder(MeddlingHost& host, std::unique_ptr<FolderListing> open)
        : ForwardingFolder(std::move(open)), host_(host) {}
    std::unique_ptr<FolderListing> OpenSubfolder(const NativeText& name, NativeView path) override {
      return host_.Entered(inner().OpenSubfolder(name, path), path);
    }

   private:
    MeddlingHost& host_;
  };

  std::unique_ptr<FolderListing> Entered(std::unique_ptr<FolderListing> open, NativeView folder) {
    folder_ = folder;
    entry_ = 0;
    if (!open) {
      ++unlisted;
      return nullptr;
    }
    return std::make_unique<Folder>(*this, std::move(open));
  }

  std::string folder_;
  int entry_ = 0;
};

TEST(HostileTree, EntriesVanishDuringTheWalk) {
  HostileTree tree;
  for (const char* movie : {"a.avi", "b.avi", "c.avi", "later/l.avi", "doomed/d1.avi", "doomed/d2.avi",
                            "doomed/inner/i.avi"}) {
    tree.AddFile(movie, "movie");
  }
  const TreePicture before = tree.Picture();

  MeddlingHost host;
  host.meddle = [&](const std::string& folder, int entry) {
    if (folder == tree.root() && entry == 1) {
      tree.Remove("later");  // listed, gone before it is entered
      tree.Remove("b.avi");  // gone before or after the walker sees it
    }
    if (folder == tree.root() + "doomed/" && entry == 1) tree.Remove("doomed");  // the folder in hand
  };
  QuietWindow window(SettingsFor(tree));
  BatchJob job(window, host);
  job.RunBatch();

  TreeChanges changes =
      CompareRun(before, tree.Picture(), BuildSrtDocument("10", kRows), {"tree/later/", "tree/b.avi", "tree/doomed/"});
  EXPECT_TRUE(changes.problems.empty()) << Problems(changes);
  EXPECT_EQ(changes.created + changes.replaced, job.state().filesWritten);
  EXPECT_GE(job.state().filesWritten, 2);  // a.SRT and c.SRT at least
  EXPECT_GE(host.unlisted, 1);  // later/, and doomed/inner/ when the listing still gave it
}

TEST(HostileTree, FolderSwappedForALinkBeforeItIsEntered) {
  HostileTree tree;
  tree.AddFile("a.avi", "movie");
  tree.AddFile("sub/s.avi", "movie");
  tree.AddFile("../outside/o.avi", "not ours");
  tree.AddFile("../outside/deeper/d.avi", "not ours");
  const TreePicture before = tree.Picture();

  // Listed as a folder, then replaced by a link to outside/ before the walk
  // enters it.
  MeddlingHost host;
  host.meddle = [&](const std::string& folder, int entry) {
    if (folder != tree.root() || entry != 1) return;
    tree.Remove("sub");
    tree.AddLink("sub", "../outside");
  };
  QuietWindow window(SettingsFor(tree));
  BatchJob job(window, host);
  job.RunBatch();

  TreeChanges changes = CompareRun(before, tree.Picture(), BuildSrtDocument("10", kRows), {"tree/sub/"});
  // Besides a.SRT, nothing but the test's own link: outside/ is untouched.
  EXPECT_EQ(changes.problems, std::vector<std::string>{"new: tree/sub"});
  EXPECT_EQ(changes.created, 1);
  EXPECT_EQ(job.state().filesWritten, 1);
  EXPECT_EQ(host.unlisted, 1);
}

// A chain of folders, each named "d" inside the one before, below a tree's
// root, with a movie at some levels: made, read and removed one level at a
// time through descriptors, so no path and no recursion grows with it.
class FolderChain {
 public:
  FolderChain(const std::string& root, int depth, int movieEvery) : root_(root), depth_(depth) {
    int folder = open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (int level = 1; level <= depth && folder >= 0; ++level) {
      int next = mkdirat(folder, "d", 0755) == 0 ? openat(folder, "d", O_PATH | O_DIRECTORY | O_CLOEXEC) : -1;
      close(folder);
      folder = next;
      if (folder >= 0 && level % movieEvery == 0) {
        close(openat(folder, "m.avi", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        ++movies_;
      }
    }
    made_ = folder >= 0;
    if (folder >= 0) close(folder);
  }
  ~FolderChain() {
    // Down to the bottom, then up again, emptying and removing each level.
    int folder = open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    int level = 0;
    for (int next; (next = openat(folder, "d", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) >= 0; ++level) {
      close(folder);
      folder = next;
    }
    for (; level > 0; --level) {
      int parent = openat(folder, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
      for (const char* name : {"m.avi", "m.SRT"}) unlinkat(folder, name, 0);
      close(folder);
      unlinkat(parent, "d", AT_REMOVEDIR);
      folder = parent;
    }
    close(folder);
  }
  bool made() const { return made_; }
  int movies() const { return movies_; }

  // The subtitle files of the chain that hold `document`.
  int SubtitlesHolding(const std::string& document) const {
    int count = 0;
    int folder = open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (int level = 1; level <= depth_ && folder >= 0; ++level) {
      int next = openat(folder, "d", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      close(folder);
      folder = next;
      int file = folder >= 0 ? openat(folder, "m.SRT", O_RDONLY | O_CLOEXEC) : -1;
      if (file < 0) continue;
      std::string content(document.size() + 1, '\0');
      ssize_t n = read(file, content.data(), content.size());
      close(file);
      if (n == static_cast<ssize_t>(document.size()) && content.compare(0, document.size(), document) == 0) ++count;
    }
    if (folder >= 0) close(folder);
    return count;
  }

 private:
  std::string root_;
  int depth_;
  int movies_ = 0;
  bool made_ = false;
};

TEST(HostileTree, HundredThousandFoldersDeep) {
  HostileTree tree;
  // In memory where this machine allows: removing a folder from a disk can
  // take a millisecond, and the chain has a hundred thousand of them.
  const TmpfsWherePossible tmpfs(tree.root(), "mode=0755");
  RecordProperty("tree", tmpfs.mounted() ? "tmpfs" : "disk: " + tmpfs.whyNot());
  constexpr int kDepth = 100000;
  FolderChain chain(tree.root(), kDepth, 20000);
  ASSERT_TRUE(chain.made());
  ASSERT_EQ(chain.movies(), 5);

  const auto started = std::chrono::steady_clock::now();
  std::vector<std::string> args = LineOptions(kRows);
  args.push_back(tree.root());
  ProgramRun run = RunStampProgram(args, {.cwd = tree.top() + "cwd"});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::cout << "[   NOTE   ] " << kDepth << " folders deep walked in " << seconds << " s\n";
  RecordProperty("seconds", std::to_string(seconds));

  EXPECT_EQ(run.status, 0) << run.err.substr(0, 2000);
  EXPECT_EQ(run.written, chain.movies());
  EXPECT_EQ(chain.SubtitlesHolding(StampedDocument(kRows)), chain.movies());
  // A walk that reached each folder again from the top took minutes here.
  EXPECT_LT(seconds, 60.0);
}

}  // namespace
}  // namespace varnel
