// varnel-stamp killed with SIGKILL at random moments, over and over, on a tree
// of a few thousand movies with a long document. After every kill each
// subtitle file must hold either the whole document of the killed run or
// exactly what it held before; movies and other files stay as they were; and
// once a run is let finish, no temporary file is left anywhere.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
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

}  // namespace
}  // namespace varnel
