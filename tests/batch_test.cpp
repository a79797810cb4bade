// The run controller and the walker against a scripted window and an
// in-memory file system, so every step of a run can be watched.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "batch/batch_job.h"
#include "batch/caseless_hash.h"

namespace varnel {
namespace {

using Entries = std::vector<FolderEntry>;

FolderEntry File(std::string name) { return {std::move(name), false, false}; }
FolderEntry Folder(std::string name) { return {std::move(name), true, false}; }
FolderEntry FolderLink(std::string name) { return {std::move(name), true, true}; }

class FakeHost;

// One open folder of the fake host: its entries, and every other operation
// passed on to the host by path.
class FakeFolder : public FolderListing {
 public:
  FakeFolder(FakeHost& host, Entries entries);
  ~FakeFolder() override;
  bool Next(FolderEntry& entry) override {
    if (next_ >= entries_.size()) return false;
    entry = entries_[next_++];
    return true;
  }
  std::unique_ptr<FolderListing> OpenSubfolder(const NativeText& name, NativeView path) override;
  bool WriteWholeFile(const NativeText& name, NativeView path, std::string_view bytes) override;
  std::vector<FailedWrite> CommitWrites() override;

 private:
  FakeHost& host_;
  Entries entries_;
  size_t next_ = 0;
};

// Folders by path (ending in "/"); every listing starts with "." and "..".
// `onEntry` runs inside the event pump, once per examined entry.
class FakeHost : public BatchHost {
 public:
  std::map<std::string, Entries> folders;
  std::set<std::string> refused;  // writes to these paths fail
  std::vector<std::string> writes;
  std::map<std::string, Bytes> files;
  std::vector<std::string> listed;
  std::vector<std::string> drives;
  int pumps = 0;
  std::function<void(int)> onPump;
  int openNow = 0;   // folders open at this moment
  int mostOpen = 0;  // and at the most
  // With `staging`, a write is kept aside until the next commit, which
  // fails those in `failAtCommit`; `commits` holds how many each put in place.
  bool staging = false;
  std::map<std::string, Bytes> staged;
  std::set<std::string> failAtCommit;
  std::vector<size_t> commits;

  std::unique_ptr<FolderListing> ListFolder(const NativeText& folder) override {
    listed.push_back(folder);
    auto found = folders.find(folder);
    if (found == folders.end()) return nullptr;
    Entries entries{Folder("."), Folder("..")};
    entries.insert(entries.end(), found->second.begin(), found->second.end());
    return std::make_unique<FakeFolder>(*this, entries);
  }
  bool WriteWholeFile(const NativeText& path, std::string_view bytes) {
    writes.push_back(path);
    if (refused.count(path)) return false;
    (staging ? staged : files)[path] = Bytes(bytes);
    return true;
  }
  std::vector<FailedWrite> Commit() {
    std::vector<FailedWrite> failed;
    size_t placed = 0;
    for (auto& [path, bytes] : staged) {
      if (failAtCommit.count(path)) {
        failed.push_back({path, "full"});
      } else {
        files[path] = std::move(bytes);
        ++placed;
      }
    }
    staged.clear();
    if (placed || !failed.empty()) commits.push_back(placed);
    return failed;
  }
  std::vector<NativeText> ListFixedDrives() override { return drives; }
  void ProcessPendingEvents() override {
    ++pumps;
    if (onPump) onPump(pumps);
  }
};

FakeFolder::FakeFolder(FakeHost& host, Entries entries) : host_(host), entries_(std::move(entries)) {
  host_.mostOpen = std::max(host_.mostOpen, ++host_.openNow);
}
FakeFolder::~FakeFolder() { --host_.openNow; }

std::unique_ptr<FolderListing> FakeFolder::OpenSubfolder(const NativeText&, NativeView path) {
  return host_.ListFolder(NativeText(path));
}
bool FakeFolder::WriteWholeFile(const NativeText& name, NativeView path, std::string_view bytes) {
  EXPECT_EQ(path.substr(path.size() - name.size()), name);
  return host_.WriteWholeFile(NativeText(path), bytes);
}
std::vector<FailedWrite> FakeFolder::CommitWrites() { return host_.Commit(); }

class FakeWindow : public BatchWindow {
 public:
  JobSettings settings;
  std::string caption = "开始工作";
  std::string status;
  std::vector<std::string> statusLog;
  std::vector<std::string> messages;

  FakeWindow() {
    settings.rows = {{"5", "A"}, {"3", "B"}};
    settings.adRowCount = 2;
    std::array<bool, kExtensionSlots> ticked{};
    std::fill_n(ticked.begin(), 8, true);
    settings.extensionSlots = ExtensionSlotsFromTicks(ticked, {});
    settings.leadInText = "10";
    settings.folderText = "/v";
  }
  JobSettings ReadJobSettings() override { return settings; }
  void SetStartButtonCaption(NativeView text) override { caption = text; }
  void SetStatusText(NativeView text) override {
    status = text;
    statusLog.push_back(status);
  }
  void ShowMessageBox(NativeView text, unsigned style, NativeView title) override {
    messages.push_back(std::string(title) + "|" + std::string(text) + "|" + std::to_string(style));
  }
};

std::string Done(int count) { return " 恭喜,处理完成!   共添加字幕: " + std::to_string(count) + " 个"; }

class BatchJobTest : public ::testing::Test {
 protected:
  FakeWindow window;
  FakeHost host;
  BatchJob job{window, host};
};

TEST(MovieRule, Table) {
  std::array<bool, kExtensionSlots> ticked{};
  std::fill(ticked.begin(), ticked.end(), true);
  ticked[10] = false;
  MovieExtensionSlots slots = ExtensionSlotsFromTicks(ticked, {"mkv", ".Mov", "TS"});
  struct Case {
    const char* name;
    int32_t type;
    const char* output;  // nullptr: no movie
  } cases[] = {
      {"Film.avi", 0, "/v/Film.SRT"},
      {"Film.avi", 1, "/v/Film.SSA"},
      {"Film.avi", -1, nullptr},
      {"film.Avi", 0, "/v/film.SRT"},
      {"My.Film.part1.rmvb", 0, "/v/My.Film.part1.SRT"},
      {"a.rm", 0, "/v/a.SRT"},
      {"a.r", 0, nullptr},              // unknown extension
      {"RMVB", 0, nullptr},             // no dot
      {".avi", 0, "/v/.SRT"},
      {"Film.", 0, nullptr},            // empty extension
      {"b.RMVB.txt", 0, nullptr},
      {"x.MKV", 0, "/v/x.SRT"},         // a free-text extension in any case, with or without its dot
      {"x.mov", 0, "/v/x.SRT"},
      {"x.ts", 0, nullptr},             // its box is not ticked
      {"电影.avi", 0, "/v/电影.SRT"},
      {"电影.ａvi", 0, nullptr},        // a full-width letter is not "a"
  };
  const MovieExtensionKeys keys(slots);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The walk's packed form of the rule says the same.
    EXPECT_EQ(keys.IsMovie(c.name), IsMovieName(c.name, slots));
    std::optional<NativeText> output = MovieSubtitlePath("/v/", c.name, slots, c.type);
    if (c.output) {
      ASSERT_TRUE(output.has_value());
      EXPECT_EQ(*output, c.output);
    } else {
      EXPECT_FALSE(output.has_value());
    }
  }
  // An extension too long to pack, beside short ones.
  const MovieExtensionKeys withLong(MovieExtensionSlots{"AVI", "MATROSKAVIDEO"});
  EXPECT_TRUE(withLong.IsMovie("a.matroskavideo"));
  EXPECT_TRUE(withLong.IsMovie("a.avi"));
  EXPECT_FALSE(withLong.IsMovie("a.matroskavide"));
  // Short names are never movies, whatever the slots hold.
  MovieExtensionSlots single{"X"};
  EXPECT_FALSE(MovieExtensionKeys(single).IsMovie("a.x"));
  EXPECT_TRUE(MovieExtensionKeys(single).IsMovie("ab.x"));
  EXPECT_FALSE(MovieSubtitlePath("/v/", "a.x", single, 0).has_value());
  EXPECT_EQ(MovieSubtitlePath("/v/", "ab.x", single, 0), "/v/ab.SRT");
}

// The walk's sets of names and paths take ASCII letters in either case for
// one; names that differ otherwise hash apart.
TEST(CaselessHash, TakesLettersInEitherCaseForOne) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"Film.SRT", "film.srt", true},
      {"/v/Some Long Folder/My.Film.Part1.SRT", "/V/SOME LONG FOLDER/my.film.part1.srt", true},
      {"Film.SRT", "Film.SRU", false},
      {"Film.SRT", "Film.SRT ", false},
      {"/v/Some Long Folder/My.Film.Part1.SRT", "/v/Some Long Folder/My.Film.Part2.SRT", false},
      {"a.avi", "b.avi", false},
      {"", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " | " + c.b);
    EXPECT_EQ(CaselessHash(c.a) == CaselessHash(c.b), c.same);
    EXPECT_NE(CaselessHash(c.a), 0u);
  }
}

TEST(StatusTexts, ProgressAndCompletion) {
  const std::string folder30 = "/123456789/123456789/12345678/";
  ASSERT_EQ(folder30.size(), 30u);
  EXPECT_EQ(ProgressText(folder30, "a.avi"), " 正在搜索..." + folder30 + "a.avi");
  EXPECT_EQ(ProgressText(folder30 + "b/", "a.avi"), " 正在搜索..." + folder30 + ".../a.avi");
  EXPECT_EQ(CompletionText(0), Done(0));
  EXPECT_EQ(CompletionText(12345), " 恭喜,处理完成!   共添加字幕: 12345 个");
}

TEST_F(BatchJobTest, WalksTheTreeFilesFirstThenSubfolders) {
  host.folders["/v/"] = {File("Film.avi"), Folder("sub"), File("note.txt"), Folder(".hidden"),
                         Folder("Clip.avi"), FolderLink("loop"), File("Film.mp4")};
  host.folders["/v/sub/"] = {File("b.wmv")};
  host.folders["/v/Clip.avi/"] = {File("c.flv")};
  host.folders["/v/.hidden/"] = {File("h.avi")};
  host.folders["/v/loop/"] = {File("l.avi")};

  job.RunBatch();

  // Film.SRT twice (both counted), the second time once the batch holding
  // the first is in place; a folder named like a movie gets nothing but is
  // walked; dot folders and links are not entered.
  EXPECT_EQ(host.writes, (std::vector<std::string>{"/v/Film.SRT", "/v/sub/b.SRT", "/v/Clip.avi/c.SRT", "/v/Film.SRT"}));
  EXPECT_EQ(host.listed, (std::vector<std::string>{"/v/", "/v/sub/", "/v/Clip.avi/"}));
  EXPECT_EQ(host.files["/v/Film.SRT"], BuildSrtDocument("10", window.settings.rows));
  EXPECT_EQ(job.state().filesWritten, 4);
  // A progress text for every listed entry, "." and ".." included.
  EXPECT_EQ(window.statusLog.front(), " 正在搜索.../v/.");
  EXPECT_EQ(window.statusLog[2], " 正在搜索.../v/Film.avi");
  EXPECT_EQ(window.statusLog.size(), 9u + 3u + 3u + 1u);
  EXPECT_EQ(window.status, Done(4));
  EXPECT_EQ(host.pumps, 9 + 3 + 3);
  // The end of a walk leaves the run "finished": flag and caption stay.
  EXPECT_EQ(job.state().runFlag, 1);
  EXPECT_EQ(window.caption, "结束工作");
}

// Every level of a deep tree has a subfolder left to enter while the walk is
// below it. Only so many folders may be open at once (each holds one of the
// system's descriptors); the walk still reaches everything, in the same order.
TEST_F(BatchJobTest, DeepBranchingTreeIsWalkedWholeWithFewFoldersOpen) {
  constexpr int kLevels = 300;
  std::string path = "/v/";
  for (int level = 0; level < kLevels; ++level) {
    host.folders[path] = {Folder("a"), Folder("b")};
    host.folders[path + "b/"] = {File("m" + std::to_string(level) + ".avi")};
    path += "a/";
  }
  host.folders[path] = {File("bottom.avi")};

  job.RunBatch();

  // Depth first: the bottom, then each level's "b" from the deepest up.
  std::vector<std::string> expected{path + "bottom.SRT"};
  for (int level = kLevels - 1; level >= 0; --level) {
    path.resize(path.size() - 2);
    expected.push_back(path + "b/m" + std::to_string(level) + ".SRT");
  }
  EXPECT_EQ(host.writes, expected);
  EXPECT_EQ(job.state().filesWritten, kLevels + 1);
  EXPECT_LE(host.mostOpen, 70);
  EXPECT_EQ(host.openNow, 0);
}

TEST_F(BatchJobTest, FolderWithOrWithoutTrailingSeparatorGivesTheSameWalk) {
  host.folders["/v/"] = {File("Film.avi")};
  job.RunBatch();
  std::vector<std::string> first = window.statusLog;
  job.RunBatch();  // back to idle
  window.statusLog.clear();
  window.settings.folderText = "/v/";
  job.RunBatch();
  EXPECT_EQ(window.statusLog, first);
  EXPECT_EQ(host.writes, (std::vector<std::string>{"/v/Film.SRT", "/v/Film.SRT"}));
}

TEST_F(BatchJobTest, SsaFormatAndFailedWrites) {
  host.folders["/v/"] = {File("a.avi"), File("b.avi")};
  host.refused = {"/v/a.SSA"};
  window.settings.subtitleType = 1;
  job.RunBatch();
  EXPECT_EQ(host.writes, (std::vector<std::string>{"/v/a.SSA", "/v/b.SSA"}));
  EXPECT_EQ(host.files["/v/b.SSA"], BuildSsaDocument(SsaStyle{}, "10", window.settings.rows));
  EXPECT_EQ(window.status, Done(1));
}

TEST_F(BatchJobTest, NoFormatSelectedWalksButWritesNothing) {
  host.folders["/v/"] = {File("a.avi")};
  window.settings.subtitleType = -1;
  job.RunBatch();
  EXPECT_TRUE(host.writes.empty());
  EXPECT_EQ(window.statusLog.size(), 4u);
  EXPECT_EQ(window.status, Done(0));
}

TEST_F(BatchJobTest, UnlistableFolderShowsNothingButTheCompletion) {
  window.settings.folderText = "/missing";
  job.RunBatch();
  EXPECT_EQ(window.statusLog, std::vector<std::string>{Done(0)});
}

TEST_F(BatchJobTest, EachClickFlipsTheRun) {
  host.folders["/v/"] = {File("a.avi")};
  job.RunBatch();  // runs to its end: finished
  EXPECT_EQ(window.status, Done(1));
  job.RunBatch();  // finished -> idle: nothing walked, same count
  EXPECT_EQ(job.state().runFlag, 0);
  EXPECT_EQ(window.caption, "开始工作");
  EXPECT_EQ(host.writes.size(), 1u);
  EXPECT_EQ(window.status, Done(1));
  job.RunBatch();  // a new run, counted from 0
  EXPECT_EQ(host.writes.size(), 2u);
  EXPECT_EQ(window.status, Done(1));
}

TEST_F(BatchJobTest, EmptyListShowsTheMessageAndLeavesTheJobIdle) {
  host.folders["/v/"] = {File("a.avi")};
  window.settings.rows.clear();
  window.settings.adRowCount = 0;
  job.RunBatch();
  EXPECT_EQ(window.messages, std::vector<std::string>{" 提示...|没有可添加的字幕!|16"});
  EXPECT_EQ(job.state().runFlag, 0);
  EXPECT_EQ(window.caption, "开始工作");
  EXPECT_TRUE(window.statusLog.empty());
  EXPECT_TRUE(host.listed.empty());

  // The next click with lines starts a run at once.
  window.settings.rows = {{"1", "x"}};
  window.settings.adRowCount = 1;
  job.RunBatch();
  EXPECT_EQ(host.writes.size(), 1u);
  EXPECT_EQ(window.caption, "结束工作");

  // From "finished", an empty list stops too and the caption follows.
  window.settings.rows.clear();
  window.settings.adRowCount = 0;
  job.RunBatch();
  EXPECT_EQ(job.state().runFlag, 0);
  EXPECT_EQ(window.caption, "开始工作");
}

TEST_F(BatchJobTest, StopClickFinishesTheEntryInHandThenUnwinds) {
  host.folders["/v/"] = {File("a.avi"), File("b.avi"), Folder("sub"), File("c.avi")};
  host.folders["/v/sub/"] = {File("d.avi")};
  // The click arrives in the pump before b.avi (the 4th entry) is examined.
  host.onPump = [&](int pump) {
    if (pump == 4) job.RunBatch();
  };
  job.RunBatch();
  EXPECT_EQ(host.writes, (std::vector<std::string>{"/v/a.SRT", "/v/b.SRT"}));
  EXPECT_EQ(host.listed, std::vector<std::string>{"/v/"});
  EXPECT_EQ(job.state().runFlag, 0);
  EXPECT_EQ(window.caption, "开始工作");
  // The nested completion text is replaced by b.avi's progress, then the
  // outer call writes the count of the whole run, the entry in hand included.
  ASSERT_GE(window.statusLog.size(), 3u);
  EXPECT_EQ(window.statusLog[window.statusLog.size() - 3], Done(1));
  EXPECT_EQ(window.statusLog[window.statusLog.size() - 2], " 正在搜索.../v/b.avi");
  EXPECT_EQ(window.status, Done(2));
}

TEST_F(BatchJobTest, StopClickUsesTheSettingsOfTheStopClick) {
  host.folders["/v/"] = {File("a.avi"), File("b.avi")};
  host.onPump = [&](int pump) {
    if (pump != 4) return;
    window.settings.subtitleType = 1;  // changed while the run went on
    job.RunBatch();
  };
  job.RunBatch();
  // The entry in hand is written with the document the stop click built.
  EXPECT_EQ(host.writes, (std::vector<std::string>{"/v/a.SRT", "/v/b.SSA"}));
  EXPECT_EQ(host.files["/v/b.SSA"], BuildSsaDocument(SsaStyle{}, "10", window.settings.rows));
}

TEST_F(BatchJobTest, TwoClicksInOnePumpRunANestedRunThenGoOn) {
  host.folders["/v/"] = {File("a.avi"), File("b.avi"), File("c.avi")};
  host.onPump = [&](int pump) {
    if (pump != 4) return;
    host.onPump = nullptr;
    job.RunBatch();  // stop
    job.RunBatch();  // start again: a complete nested run
  };
  job.RunBatch();
  // Nested run: a, b, c; then the outer walk goes on with b and c.
  EXPECT_EQ(host.writes, (std::vector<std::string>{"/v/a.SRT", "/v/a.SRT", "/v/b.SRT", "/v/c.SRT",
                                                   "/v/b.SRT", "/v/c.SRT"}));
  // The count continues from the nested run's count.
  EXPECT_EQ(window.status, Done(5));
  EXPECT_EQ(job.state().runFlag, 1);
  EXPECT_EQ(window.caption, "结束工作");
}

TEST_F(BatchJobTest, StopClickWithAnEmptyListStopsTheRun) {
  host.folders["/v/"] = {File("a.avi"), File("b.avi"), File("c.avi")};
  host.onPump = [&](int pump) {
    if (pump != 4) return;
    window.settings.rows.clear();
    window.settings.adRowCount = 0;
    job.RunBatch();
  };
  job.RunBatch();
  EXPECT_EQ(window.messages.size(), 1u);
  EXPECT_EQ(host.writes, (std::vector<std::string>{"/v/a.SRT", "/v/b.SRT"}));
  EXPECT_EQ(window.caption, "开始工作");
  EXPECT_EQ(window.status, Done(2));
}

// Writes are put in place a batch at a time, and a file counts once its
// batch is committed; one that fails at its commit does not count.
TEST_F(BatchJobTest, WritesAreCommittedInBatchesAndCountedWhenInPlace) {
  host.staging = true;
  Entries many;
  for (int i = 0; i < 600; ++i) many.push_back(File("m" + std::to_string(1000 + i) + ".avi"));
  host.folders["/v/"] = many;
  host.folders["/v/"].push_back(Folder("sub"));
  host.folders["/v/sub/"] = {File("last.avi")};
  host.failAtCommit = {"/v/m1003.SRT", "/v/sub/last.SRT"};
  job.RunBatch();
  EXPECT_TRUE(host.staged.empty());
  EXPECT_EQ(host.files.size(), 599u);
  EXPECT_EQ(host.commits, (std::vector<size_t>{255, 256, 88}));
  EXPECT_EQ(window.status, Done(599));
}

// Movies of one name share their subtitle file: the first one's write is put
// in place before the second looks at the file, so no batch holds two writes
// of one file (of which a failing second would take the first one's count).
TEST_F(BatchJobTest, MoviesOfOneNameNeverShareABatch) {
  host.staging = true;
  host.folders["/v/"] = {File("Film.avi"), File("other.avi"), File("Film.mp4"), File("film.wmv")};
  job.RunBatch();
  EXPECT_EQ(host.commits, (std::vector<size_t>{2, 1, 1}));
  EXPECT_EQ(window.status, Done(4));
}

// A movie that waited for its name's write finds the file as that write left
// it: when the write failed, it tries again itself (and fails here too).
TEST_F(BatchJobTest, AMovieThatWaitedForAFailedWriteTriesAgain) {
  host.staging = true;
  host.failAtCommit = {"/v/Film.SRT"};
  host.folders["/v/"] = {File("Film.avi"), File("other.avi"), File("Film.mp4"), File("film.wmv")};
  job.RunBatch();
  EXPECT_EQ(std::count(host.writes.begin(), host.writes.end(), "/v/Film.SRT"), 2);
  EXPECT_EQ(host.commits, (std::vector<size_t>{1, 0, 1}));
  EXPECT_EQ(window.status, Done(2));
}

// A stop click puts the batch in place before the run ends, the entry in
// hand included.
TEST_F(BatchJobTest, StopClickCommitsTheBatch) {
  host.staging = true;
  host.folders["/v/"] = {File("a.avi"), File("b.avi"), File("c.avi")};
  host.onPump = [&](int pump) {
    if (pump != 4) return;
    job.RunBatch();
    // The stop click's completion text counts what was in place then.
    EXPECT_EQ(window.status, Done(1));
    EXPECT_EQ(host.files.size(), 1u);
  };
  job.RunBatch();
  EXPECT_TRUE(host.staged.empty());
  EXPECT_EQ(host.files.size(), 2u);
  EXPECT_EQ(window.status, Done(2));
}

// A window that closes (or Escape) stops the run after the entry in hand;
// the run still puts its batch in place before it ends.
TEST_F(BatchJobTest, ClosingTheWindowCommitsTheBatch) {
  host.staging = true;
  host.folders["/v/"] = {File("a.avi"), File("b.avi"), File("c.avi")};
  host.onPump = [&](int pump) {
    if (pump == 4) job.StopRun();
  };
  job.RunBatch();
  EXPECT_TRUE(host.staged.empty());
  EXPECT_EQ(host.files.size(), 2u);
  EXPECT_EQ(window.status, Done(2));
}

TEST_F(BatchJobTest, DrivesAreWalkedWhenAskedOrWhenNoFolderIsGiven) {
  host.drives = {"C:", "D:"};
  host.folders["C:/"] = {File("c.avi")};
  host.folders["D:/"] = {File("d.avi")};
  host.folders["/v/"] = {File("v.avi")};

  window.settings.allDrives = true;  // a ticked box wins over a folder
  job.RunBatch();
  EXPECT_EQ(host.listed, (std::vector<std::string>{"C:/", "D:/"}));
  job.RunBatch();

  host.listed.clear();
  window.settings.allDrives = false;
  window.settings.folderText.clear();  // no folder: the drives
  job.RunBatch();
  EXPECT_EQ(host.listed, (std::vector<std::string>{"C:/", "D:/"}));
  EXPECT_EQ(window.status, Done(2));
}

TEST_F(BatchJobTest, StopDuringTheFirstDriveLeavesTheOthersUnwalked) {
  host.drives = {"C:", "D:"};
  host.folders["C:/"] = {File("c.avi")};
  host.folders["D:/"] = {File("d.avi")};
  window.settings.allDrives = true;
  host.onPump = [&](int pump) {
    if (pump == 1) job.RunBatch();
  };
  job.RunBatch();
  EXPECT_EQ(host.listed, std::vector<std::string>{"C:/"});
  EXPECT_TRUE(host.writes.empty());
  EXPECT_EQ(window.status, Done(0));
}

}  // namespace
}  // namespace varnel
