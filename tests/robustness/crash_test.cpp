// varnel-stamp killed with SIGKILL at random moments, over and over, on a tree
// of a few thousand movies with a long document. After every kill each
// subtitle file must hold either the whole document of the killed run or
// exactly what it held before; movies and other files stay as they were; and
// once a run is let finish, no temporary file is left anywhere. The same with
// two runs at once over one tree.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "hostile_tree.h"

namespace varnel {
namespace {

using testing::HostileTree;
using testing::TmpfsWherePossible;
using testing::PictureOf;
using testing::ProgramRun;
using testing::RunOptions;
using testing::RunStampProgram;
using testing::TreePicture;

constexpr int kFolders = 40;
constexpr int kMoviesPerFolder = 60;
// Runs are killed until this many have been, or the time below is spent and
// at least the least number have been (on a disk that flushes slowly, a run
// takes seconds).
constexpr int kKills = 100;
constexpr int kLeastKills = 10;
constexpr std::chrono::seconds kKillingTime(40);

bool IsTemporary(const std::string& path) {
  size_t slash = path.rfind('/');
  return path.compare(slash == std::string::npos ? 0 : slash + 1, 8, ".varnel-") == 0;
}

bool IsSubtitle(const std::string& path) {
  return path.size() > 4 && path.compare(path.size() - 4, 4, ".SRT") == 0;
}

// A lines file of `count` lines whose texts carry `mark`.
std::string WriteLinesFile(const std::string& path, int count, const std::string& mark) {
  std::ofstream out(path, std::ios::binary);
  for (int i = 0; i < count; ++i) out << (i % 7 + 1) << ":" << mark << " advertisement line " << i << "\n";
  return path;
}

// Starts varnel-stamp with `args` in `cwd`, its output thrown away.
pid_t StartStamp(const std::vector<std::string>& args, const std::string& cwd) {
  std::vector<char*> argv{const_cast<char*>(VARNEL_STAMP_PROGRAM)};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t child = fork();
  if (child == 0) {
    int devNull = open("/dev/null", O_RDWR);
    if (devNull < 0 || dup2(devNull, 0) < 0 || dup2(devNull, 1) < 0 || dup2(devNull, 2) < 0) _exit(125);
    if (chdir(cwd.c_str()) != 0) _exit(125);
    execv(argv[0], argv.data());
    _exit(126);
  }
  return child;
}

// Every difference between the tree before a killed run and after it that
// is not a subtitle file holding the whole `document`; the temporary files
// the run left are counted in `temporaries`.
std::vector<std::string> Faults(const TreePicture& before, const TreePicture& after, const std::string& document,
                                int& temporaries) {
  std::vector<std::string> faults;
  for (const auto& [path, entry] : after) {
    if (IsTemporary(path)) {
      if (!before.count(path)) ++temporaries;
      continue;
    }
    auto old = before.find(path);
    if (old != before.end() && old->second == entry) continue;
    if (IsSubtitle(path) && entry.kind == 'f' && entry.content == document) continue;
    faults.push_back((old == before.end() ? "new: " : "changed: ") + path + " (" +
                     std::to_string(entry.content.size()) + " bytes)");
  }
  for (const auto& [path, entry] : before) {
    if (!IsTemporary(path) && !after.count(path)) faults.push_back("gone: " + path);
  }
  return faults;
}

TEST(KilledRun, EverySubtitleIsWholeOrAsItWasBefore) {
  HostileTree tree;
  // In memory where this machine allows: each file's flush to the disk is
  // then free, so a run is short and the kills fall all over it. Flushing
  // matters for power cuts, not for kills.
  const TmpfsWherePossible tmpfs(tree.root(), "size=1g,mode=0755");
  RecordProperty("tree", tmpfs.mounted() ? "tmpfs" : "disk: " + tmpfs.whyNot());
  const unsigned seed = std::random_device{}();
  RecordProperty("seed", std::to_string(seed));
  std::mt19937 random(seed);
  for (int folder = 0; folder < kFolders; ++folder) {
    const std::string prefix = "f" + std::to_string(folder) + "/" + (folder % 2 ? "inner/" : "");
    for (int movie = 0; movie < kMoviesPerFolder; ++movie) {
      const std::string name = prefix + "m" + std::to_string(movie);
      tree.AddFile(name + ".avi", "movie");
      if (movie % 3 == 0) tree.AddFile(name + ".SRT", "an old subtitle of " + name);
    }
  }
  const std::string cwd = tree.top() + "cwd";
  const std::string linesA = WriteLinesFile(cwd + "/a.txt", 300, "first");
  const std::string linesB = WriteLinesFile(cwd + "/b.txt", 300, "second");

  // The two documents, as varnel-stamp writes them.
  tree.AddFile("../cwd/sample/x.avi", "movie");
  std::string documents[2];
  for (int i = 0; i < 2; ++i) {
    RunOptions options{.cwd = cwd};
    ProgramRun run = RunStampProgram({"--lines-file", i == 0 ? linesA : linesB, cwd + "/sample"}, options);
    ASSERT_EQ(run.status, 0) << run.err;
    documents[i] = PictureOf(cwd + "/sample/").at("x.SRT").content;
  }
  ASSERT_GT(documents[0].size(), 10000u);

  // A first run, let finish, gives the time a whole run takes; the kills then
  // fall anywhere within it.
  auto started = std::chrono::steady_clock::now();
  ProgramRun first = RunStampProgram({"--lines-file", linesA, tree.root()}, {.cwd = cwd});
  ASSERT_EQ(first.status, 0) << first.err;
  ASSERT_EQ(first.written, kFolders * kMoviesPerFolder);
  const auto wholeRun = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);

  int kills = 0;
  int temporaries = 0;
  int round = 0;
  TreePicture before = PictureOf(tree.root());
  for (const auto killing = std::chrono::steady_clock::now();
       kills < kKills && round < 20 * kKills &&
       (kills < kLeastKills || std::chrono::steady_clock::now() - killing < kKillingTime);
       ++round) {
    // Now and then a user removes the subtitles of some folders, so that new
    // files are killed in the making as well as replacements.
    if (round % 4 == 0) {
      for (int i = 0; i < 6; ++i) {
        const int folder = static_cast<int>(random() % kFolders);
        for (int movie = 0; movie < kMoviesPerFolder; ++movie) {
          tree.Remove("f" + std::to_string(folder) + "/" + (folder % 2 ? "inner/" : "") + "m" +
                      std::to_string(movie) + ".SRT");
        }
      }
      before = PictureOf(tree.root());
    }
    const int which = round % 2 ? 0 : 1;
    pid_t child = StartStamp({"--lines-file", which == 0 ? linesA : linesB, tree.root()}, cwd);
    ASSERT_GT(child, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % wholeRun.count()));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ++kills;

    TreePicture after = PictureOf(tree.root());
    std::vector<std::string> faults = Faults(before, after, documents[which], temporaries);
    ASSERT_TRUE(faults.empty()) << "after kill " << round << ", " << faults.size() << " faults, first: "
                                << faults.front();
    before = std::move(after);
  }
  std::printf("[   NOTE   ] %d of %d runs killed before their end, on %s (whole run %lld ms, seed %u); %d "
              "temporary files left by them\n",
              kills, round, tmpfs.mounted() ? "tmpfs" : "disk", static_cast<long long>(wholeRun.count() / 1000),
              seed, temporaries);
  RecordProperty("kills", kills);
  EXPECT_GE(kills, kLeastKills);

  // A run let finish writes every subtitle whole and leaves no temporary file,
  // its own or one a killed run left.
  ProgramRun last = RunStampProgram({"--lines-file", linesA, tree.root()}, {.cwd = cwd});
  EXPECT_EQ(last.status, 0) << last.err;
  EXPECT_EQ(last.written, kFolders * kMoviesPerFolder);
  int subtitles = 0;
  for (const auto& [path, entry] : PictureOf(tree.root())) {
    EXPECT_FALSE(IsTemporary(path)) << path;
    if (IsSubtitle(path)) {
      ++subtitles;
      EXPECT_EQ(entry.content, documents[0]) << path;
    }
  }
  EXPECT_EQ(subtitles, kFolders * kMoviesPerFolder);
}

// A removal killed at random moments, again and again, with a run that
// stamps the tree again now and then: after every kill each subtitle file is
// whole (the document or the dialogue it replaced), every dialogue is in
// place or under its backup name, never lost or doubled, and movies stay as
// they were. A removal let finish then leaves no document and no temporary.
TEST(KilledRun, RemovalLeavesEveryFileWholeAndNoDialogueLost) {
  HostileTree tree;
  const TmpfsWherePossible tmpfs(tree.root(), "size=1g,mode=0755");
  const unsigned seed = std::random_device{}();
  RecordProperty("seed", std::to_string(seed));
  std::mt19937 random(seed);
  std::map<std::string, std::string> dialogues;  // subtitle path: the dialogue it held first
  for (int folder = 0; folder < kFolders; ++folder) {
    for (int movie = 0; movie < kMoviesPerFolder; ++movie) {
      const std::string name = "f" + std::to_string(folder) + "/m" + std::to_string(movie);
      tree.AddFile(name + ".avi", "movie");
      if (movie % 2 == 0) {
        dialogues[name + ".SRT"] = "1\r\n00:00:01,000 --> 00:00:02,000\r\nDialogue of " + name + "\r\n\r\n";
        tree.AddFile(name + ".SRT", dialogues[name + ".SRT"]);
      }
    }
  }
  const std::string cwd = tree.top() + "cwd";
  const std::string lines = WriteLinesFile(cwd + "/a.txt", 50, "first");
  const auto stamp = [&] {
    ProgramRun run = RunStampProgram({"--lines-file", lines, tree.root()}, {.cwd = cwd});
    ASSERT_EQ(run.status, 0) << run.err;
  };
  stamp();
  const std::string document = PictureOf(tree.root()).at("f0/m1.SRT").content;
  const auto check = [&](const std::string& when) {
    const TreePicture picture = PictureOf(tree.root());
    for (const auto& [path, entry] : picture) {
      if (IsTemporary(path)) continue;
      if (path.size() > 4 && path.compare(path.size() - 4, 4, ".avi") == 0) {
        EXPECT_EQ(entry.content, "movie") << when << ": " << path;
      } else if (IsSubtitle(path)) {
        const auto own = dialogues.find(path);
        EXPECT_TRUE(entry.content == document || (own != dialogues.end() && entry.content == own->second))
            << when << ": " << path << " holds " << entry.content.size() << " bytes of something else";
      } else if (const size_t bak = path.find(".SRT.bak"); bak != std::string::npos) {
        EXPECT_EQ(entry.content, dialogues[path.substr(0, bak + 4)]) << when << ": " << path;
      } else if (entry.kind == 'f') {
        ADD_FAILURE() << when << ": " << path << " appeared";
      }
    }
    for (const auto& [subtitle, dialogue] : dialogues) {
      const auto at = picture.find(subtitle);
      const bool inPlace = at != picture.end() && at->second.content == dialogue;
      EXPECT_NE(inPlace, picture.count(subtitle + ".bak") == 1) << when << ": " << subtitle << " lost or doubled";
    }
  };

  // A removal let finish gives the time a whole one takes.
  auto started = std::chrono::steady_clock::now();
  ProgramRun whole = RunStampProgram({"--remove", tree.root()}, {.cwd = cwd});
  ASSERT_EQ(whole.status, 0) << whole.err;
  const auto wholeRemoval =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
  check("after a whole removal");
  int kills = 0;
  int round = 0;
  for (const auto killing = std::chrono::steady_clock::now();
       kills < kKills && round < 20 * kKills &&
       (kills < kLeastKills || std::chrono::steady_clock::now() - killing < kKillingTime);
       ++round) {
    if (round % 3 == 0) stamp();
    pid_t child = StartStamp({"--remove", tree.root()}, cwd);
    ASSERT_GT(child, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % (wholeRemoval.count() + 1)));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ++kills;
    check("after kill " + std::to_string(round));
    if (HasFailure()) return;
  }
  RecordProperty("kills", kills);
  EXPECT_GE(kills, kLeastKills);

  // Let finish, a removal takes every document off and leaves no temporary.
  ProgramRun last = RunStampProgram({"--remove", tree.root()}, {.cwd = cwd});
  EXPECT_EQ(last.status, 0) << last.err;
  for (const auto& [path, entry] : PictureOf(tree.root())) {
    EXPECT_FALSE(IsTemporary(path)) << path;
    EXPECT_NE(entry.content, document) << path;
  }
}

// Waits for `child` and returns how it ended, as ProgramRun's status does.
int WaitFor(pid_t child) {
  int status = 0;
  waitpid(child, &status, 0);
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

// Two runs with other lines over one tree at the same time, both killed at
// random moments, again and again, while dialogue subtitles keep turning up
// beside the movies; then both let finish at once, and one more alone. No
// dialogue subtitle is ever lost (each is in place or under a backup name of
// its own), no advertisement document is ever kept as if it were someone's
// file, every subtitle file is whole, and in the end no temporary file is left
// and a last run writes every subtitle once.
TEST(KilledRun, TwoRunsAtOnce) {
  HostileTree tree;
  const TmpfsWherePossible tmpfs(tree.root(), "size=1g,mode=0755");
  const unsigned seed = std::random_device{}();
  RecordProperty("seed", std::to_string(seed));
  std::mt19937 random(seed);
  constexpr int kTwoRunFolders = 20;
  constexpr int kTwoRunMovies = 40;
  const std::string cwd = tree.top() + "cwd";
  const std::string lines[3] = {WriteLinesFile(cwd + "/a.txt", 100, "first"),
                                WriteLinesFile(cwd + "/b.txt", 100, "second"),
                                WriteLinesFile(cwd + "/old.txt", 3, "older")};
  tree.AddFile("../cwd/sample/x.avi", "movie");
  std::set<std::string> documents;
  std::string documentA;
  for (const std::string& file : lines) {
    ProgramRun run = RunStampProgram({"--lines-file", file, cwd + "/sample"}, {.cwd = cwd});
    ASSERT_EQ(run.status, 0) << run.err;
    documents.insert(PictureOf(cwd + "/sample/").at("x.SRT").content);
    if (documentA.empty()) documentA = *documents.begin();
  }
  const std::string olderDocument = PictureOf(cwd + "/sample/").at("x.SRT").content;
  ASSERT_EQ(documents.size(), 3u);

  // Every subtitle path, and the dialogue contents each ever held.
  std::vector<std::string> subtitles;
  std::map<std::string, std::vector<std::string>> dialogues;
  auto addDialogue = [&](const std::string& subtitle, int round) {
    const std::string content =
        "1\r\n00:00:01,000 --> 00:00:02,000\r\nDialogue " + std::to_string(round) + " of " + subtitle + "\r\n\r\n";
    tree.Remove(subtitle);
    tree.AddFile(subtitle, content);
    dialogues[subtitle].push_back(content);
  };
  for (int folder = 0; folder < kTwoRunFolders; ++folder) {
    for (int movie = 0; movie < kTwoRunMovies; ++movie) {
      const std::string name = "f" + std::to_string(folder) + "/m" + std::to_string(movie);
      tree.AddFile(name + ".avi", "movie");
      subtitles.push_back(name + ".SRT");
      if (movie % 3 == 0) addDialogue(name + ".SRT", 0);
      if (movie % 3 == 1) tree.AddFile(name + ".SRT", olderDocument);
    }
  }
  const auto check = [&](const std::string& when) {
    const TreePicture picture = PictureOf(tree.root());
    std::map<std::string, std::set<std::string>> kept;  // by subtitle: what it and its backups hold
    for (const auto& [path, entry] : picture) {
      const size_t bak = path.find(".SRT.bak");
      if (bak != std::string::npos) {
        EXPECT_FALSE(documents.count(entry.content)) << when << ": an advertisement document kept as " << path;
        kept[path.substr(0, bak + 4)].insert(entry.content);
      } else if (IsSubtitle(path)) {
        kept[path].insert(entry.content);
        const auto own = dialogues.find(path);
        const bool dialogue = own != dialogues.end() && std::find(own->second.begin(), own->second.end(),
                                                                  entry.content) != own->second.end();
        EXPECT_TRUE(entry.kind == 'f' && (documents.count(entry.content) || dialogue))
            << when << ": " << path << " holds " << entry.content.size() << " bytes of something else";
      }
    }
    for (const auto& [subtitle, contents] : dialogues) {
      for (const std::string& content : contents) {
        EXPECT_TRUE(kept[subtitle].count(content)) << when << ": a dialogue of " << subtitle << " is lost";
      }
    }
  };

  // How long a whole run takes, on a copy of the tree's shape; the kills
  // then fall anywhere within it.
  for (int movie = 0; movie < kTwoRunFolders * kTwoRunMovies; ++movie) {
    tree.AddFile("../cwd/timing/f" + std::to_string(movie % kTwoRunFolders) + "/m" + std::to_string(movie) + ".avi",
                 "movie");
  }
  auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(RunStampProgram({"--lines-file", lines[0], cwd + "/timing"}, {.cwd = cwd}).status, 0);
  const auto wholeRun = std::max<long long>(
      1000, std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count());

  int round = 0;
  for (const auto killing = std::chrono::steady_clock::now();
       round < 60 && (round < 10 || std::chrono::steady_clock::now() - killing < std::chrono::seconds(20)); ++round) {
    // New dialogue turns up beside some movies, where a run must keep it
    // (never in the place of dialogue not yet kept).
    const TreePicture now = PictureOf(tree.root());
    for (int i = 0; i < 40; ++i) {
      const std::string& subtitle = subtitles[random() % subtitles.size()];
      const auto found = now.find(subtitle);
      if (found == now.end() || documents.count(found->second.content)) addDialogue(subtitle, round + 1);
    }
    const pid_t first = StartStamp({"--lines-file", lines[0], tree.root()}, cwd);
    const pid_t second = StartStamp({"--lines-file", lines[1], tree.root()}, cwd);
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    long long killFirst = random() % (2 * wholeRun), killSecond = random() % (2 * wholeRun);
    const bool firstFirst = killFirst <= killSecond;
    std::this_thread::sleep_for(std::chrono::microseconds(std::min(killFirst, killSecond)));
    kill(firstFirst ? first : second, SIGKILL);
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::max(killFirst, killSecond) - std::min(killFirst, killSecond)));
    kill(firstFirst ? second : first, SIGKILL);
    WaitFor(first);
    WaitFor(second);
    check("after round " + std::to_string(round));
    if (::testing::Test::HasFailure()) return;
  }

  // Both let finish at once: either may find the other in its way and say
  // so, but nothing is lost.
  const pid_t first = StartStamp({"--lines-file", lines[0], tree.root()}, cwd);
  const pid_t second = StartStamp({"--lines-file", lines[1], tree.root()}, cwd);
  WaitFor(first);
  WaitFor(second);
  check("after two whole runs");
  // One more alone writes every subtitle once and finds nothing to back up.
  ProgramRun last = RunStampProgram({"--lines-file", lines[0], tree.root()}, {.cwd = cwd});
  EXPECT_EQ(last.status, 0) << last.err;
  EXPECT_EQ(last.written, kTwoRunFolders * kTwoRunMovies);
  EXPECT_EQ(last.failed, 0);
  check("after the last run");
  for (const auto& [path, entry] : PictureOf(tree.root())) {
    EXPECT_FALSE(IsTemporary(path)) << path;
    if (IsSubtitle(path)) {
      EXPECT_EQ(entry.content, documentA) << path;
    }
  }
  std::printf("[   NOTE   ] %d rounds of two runs killed (whole run %lld ms, seed %u)\n", round, wholeRun / 1000, seed);
}

}  // namespace
}  // namespace varnel
