// The POSIX host against a real folder tree of the test's own.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <dirent.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "platform/host.h"
#include "temp_tree.h"

namespace varnel {
namespace {

using testing::TempTree;

std::map<std::string, std::pair<bool, bool>> ListAll(const std::string& folder) {
  std::map<std::string, std::pair<bool, bool>> entries;  // name -> (isFolder, isLink)
  std::unique_ptr<FolderListing> listing = OpenFolderListing(folder);
  EXPECT_TRUE(listing);
  if (!listing) return entries;
  FolderEntry entry;
  while (listing->Next(entry)) entries[entry.name] = {entry.isFolder, entry.isLink};
  EXPECT_FALSE(listing->Next(entry));  // stays at the end
  return entries;
}

TEST(PosixListing, EveryEntryWithItsKind) {
  TempTree tree;
  tree.AddFile("Film.avi");
  tree.AddFile("\xff\xfe bad utf-8.avi");
  tree.AddFolder("sub");
  ASSERT_EQ(symlink(tree.Path("sub").c_str(), tree.Path("to-sub").c_str()), 0);
  ASSERT_EQ(symlink(tree.Path("Film.avi").c_str(), tree.Path("to-film.avi").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", tree.Path("dangling").c_str()), 0);
  ASSERT_EQ(chmod(tree.AddFile("locked.avi").c_str(), 0), 0);

  auto entries = ListAll(tree.root());
  std::map<std::string, std::pair<bool, bool>> expected{
      {".", {true, false}},         {"..", {true, false}},       {"Film.avi", {false, false}},
      {"\xff\xfe bad utf-8.avi", {false, false}},                 {"sub", {true, false}},
      {"to-sub", {true, true}},     {"to-film.avi", {false, true}}, {"dangling", {false, true}},
      {"locked.avi", {false, false}},
  };
  EXPECT_EQ(entries, expected);
}

TEST(PosixListing, UnlistableFolderSaysWhy) {
  TempTree tree;
  FailureReason why;
  EXPECT_EQ(OpenFolderListing(tree.Path("missing/"), &why), nullptr);
  EXPECT_EQ(why, "No such file or directory");
  EXPECT_EQ(OpenFolderListing(tree.AddFile("file") + "/", &why), nullptr);
  EXPECT_EQ(why, "Not a directory");
}

TEST(PosixWrite, CreatesAndReplacesWholeFiles) {
  TempTree tree;
  EXPECT_TRUE(WriteWholeFile(tree.Path("new.SRT"), "abc"));
  EXPECT_TRUE(WriteWholeFile(tree.Path("empty.SRT"), ""));
  std::string old = tree.AddFile("old.SRT", "a much longer old content");
  ASSERT_EQ(chmod(old.c_str(), 0640), 0);
  EXPECT_TRUE(WriteWholeFile(old, "new"));

  EXPECT_EQ(tree.Snapshot(), "empty.SRT = \nnew.SRT = abc\nold.SRT = new\n");
  struct stat info;
  ASSERT_EQ(stat(old.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);  // the replaced file keeps its permissions
}

TEST(PosixWrite, RefusesWhatItMustNotReplace) {
  TempTree tree;
  std::string readOnly = tree.AddFile("ro.SRT", "keep");
  ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
  tree.AddFolder("dir.SRT");
  ASSERT_EQ(symlink(tree.AddFile("target", "keep").c_str(), tree.Path("link.SRT").c_str()), 0);
  const std::string before = tree.Snapshot();

  struct Case {
    std::string path;
    FailureReason reason;
  } cases[] = {
      {readOnly, "the existing file is read-only"},
      {tree.Path("dir.SRT"), "a folder of that name exists"},
      {tree.Path("link.SRT"), "a symbolic link of that name exists"},
      {tree.Path("missing/x.SRT"), "No such file or directory"},
      {"", "empty path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    FailureReason why;
    EXPECT_FALSE(WriteWholeFile(c.path, "new", &why));
    EXPECT_EQ(why, c.reason);
  }
  EXPECT_EQ(tree.Snapshot(), before);
}

// Runs WriteWholeFile in a child whose files may not grow past `limit` bytes,
// so the write itself fails part of the way through.
bool WriteWithSizeLimit(const std::string& path, const std::string& bytes, rlim_t limit) {
  pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit small{limit, limit};
    setrlimit(RLIMIT_FSIZE, &small);
    _exit(WriteWholeFile(path, bytes) ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(PosixWrite, AFailedWriteLeavesNoPartialFile) {
  TempTree tree;
  const std::string big(100000, 'x');
  EXPECT_FALSE(WriteWithSizeLimit(tree.Path("new.SRT"), big, 4096));
  tree.AddFile("old.SRT", "old content");
  EXPECT_FALSE(WriteWithSizeLimit(tree.Path("old.SRT"), big, 4096));
  // Nothing new, the old file as it was, and no temporary file left behind.
  EXPECT_EQ(tree.Snapshot(), "old.SRT = old content\n");
}

TEST(PosixListing, TemporariesOfAnEndedRunAreRemovedAndNeverListed) {
  TempTree tree;
  tree.AddFile(".varnel-abc123", "left by a killed run");
  const std::string live = tree.AddFile(".varnel-zz9999", "being written by a run going on");
  for (const char* other : {".varnel-ABC123", ".varnel-abc1234", ".varnel-abc12", "x.varnel-abc123"}) {
    tree.AddFile(other, "a user's file");
  }
  int lock = open(live.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);

  auto entries = ListAll(tree.root());
  close(lock);
  EXPECT_EQ(entries.count(".varnel-abc123"), 0u);
  EXPECT_EQ(entries.count(".varnel-zz9999"), 0u);
  EXPECT_EQ(entries.size(), 2u + 4u);  // ".", ".." and the user's files
  EXPECT_FALSE(tree.Exists(".varnel-abc123"));
  EXPECT_TRUE(tree.Exists(".varnel-zz9999"));  // its run still holds it
}

TEST(PosixFolder, WorksOnWhatItOpenedNeverOnALinkPutInItsPlace) {
  TempTree tree;
  tree.AddFile("sub/a.avi");
  tree.AddFile("elsewhere/b.avi");
  tree.AddFile("file");
  std::unique_ptr<SystemFolder> root = OpenFolderListing(tree.root());
  ASSERT_TRUE(root);
  FailureReason why;
  std::unique_ptr<SystemFolder> sub = root->OpenSubfolder("sub", tree.Path("sub/"), &why);
  ASSERT_TRUE(sub) << why;

  // The folder moves away and a link takes its name: the link is refused,
  // and what the open folder writes lands in the folder it opened.
  ASSERT_EQ(rename(tree.Path("sub").c_str(), tree.Path("moved").c_str()), 0);
  ASSERT_EQ(symlink("elsewhere", tree.Path("sub").c_str()), 0);
  EXPECT_EQ(root->OpenSubfolder("sub", tree.Path("sub/"), &why), nullptr);
  EXPECT_EQ(why, "it is a symbolic link now");
  EXPECT_EQ(root->OpenSubfolder("file", tree.Path("file/"), &why), nullptr);
  EXPECT_EQ(why, "Not a directory");
  EXPECT_EQ(root->OpenSubfolder("gone", tree.Path("gone/"), &why), nullptr);
  EXPECT_EQ(why, "No such file or directory");
  EXPECT_TRUE(sub->WriteWholeFile("a.SRT", tree.Path("sub/a.SRT"), "doc", &why)) << why;
  EXPECT_TRUE(sub->CommitWrites().empty());
  EXPECT_EQ(tree.Read("moved/a.SRT"), "doc");
  EXPECT_FALSE(tree.Exists("elsewhere/a.SRT"));
}

// Writes of a walk are staged and put in place together by a commit through
// any of its folders: before it every name holds what it held, after it the
// new documents; one that cannot be put in place is named, with why, and its
// name is left as it was.
TEST(PosixFolder, WritesWaitForTheirCommit) {
  TempTree tree;
  tree.AddFile("a/old.SRT", "old");
  tree.AddFile("b/x");
  std::unique_ptr<SystemFolder> root = OpenFolderListing(tree.root());
  ASSERT_TRUE(root);
  FailureReason why;
  std::unique_ptr<SystemFolder> a = root->OpenSubfolder("a", tree.Path("a/"), &why);
  std::unique_ptr<SystemFolder> b = root->OpenSubfolder("b", tree.Path("b/"), &why);
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(a->WriteWholeFile("old.SRT", tree.Path("a/old.SRT"), "new", &why)) << why;
  EXPECT_TRUE(a->WriteWholeFile("new.SRT", tree.Path("a/new.SRT"), "fresh", &why)) << why;
  EXPECT_TRUE(b->WriteWholeFile("gone.SRT", tree.Path("b/gone.SRT"), "doc", &why)) << why;
  EXPECT_EQ(tree.Read("a/old.SRT"), "old");
  EXPECT_FALSE(tree.Exists("a/new.SRT"));
  // A folder takes the third one's name before the commit.
  ASSERT_EQ(mkdir(tree.Path("b/gone.SRT").c_str(), 0755), 0);
  a.reset();  // a folder let go still has its writes put in place

  const std::vector<FailedWrite> failed = root->CommitWrites();
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].path, tree.Path("b/gone.SRT"));
  EXPECT_EQ(failed[0].why, "a folder of that name exists");
  EXPECT_EQ(tree.Read("a/old.SRT"), "new");
  EXPECT_EQ(tree.Read("a/new.SRT"), "fresh");
  EXPECT_TRUE(b->CommitWrites().empty());
  // No temporary file is left anywhere.
  for (const char* folder : {"", "a/", "b/"}) {
    DIR* dir = opendir(tree.Path(folder).c_str());
    ASSERT_TRUE(dir);
    while (const dirent* found = readdir(dir)) EXPECT_NE(std::string(found->d_name).rfind(".varnel-", 0), 0u);
    closedir(dir);
  }
}

// A folder listed to its end answers for the names it did not list without
// looking (on this machine's file systems, which spell names as they list
// them); a name listed in another case of its letters, or changed by the
// run, is looked at; and a write under a name that was free by the listing
// never replaces a file made since.
TEST(PosixFolder, ANameNotListedIsFreeAndAFileMadeSinceIsLeftAlone) {
  TempTree tree;
  tree.AddFile("a.avi");
  tree.AddFile("a.SRT", "mine");
  std::unique_ptr<SystemFolder> folder = OpenFolderListing(tree.root());
  ASSERT_TRUE(folder);
  FolderEntry entry;
  while (folder->Next(entry)) {
  }
  const auto inspect = [&](const std::string& name) { return folder->Inspect(name, tree.Path(name), 100); };
  EXPECT_EQ(inspect("a.SRT").bytes, "mine");

  tree.AddFile("A.srt", "made since, named as a listed one in other letters");
  EXPECT_TRUE(inspect("A.srt").exists);
  tree.AddFile("b.SRT", "made since");
  if (inspect("b.SRT").exists) GTEST_SKIP() << "this file system may take a name in another spelling";
  // Free by the listing.
  FailureReason why;
  EXPECT_TRUE(folder->WriteWholeFile("b.SRT", tree.Path("b.SRT"), "document", &why)) << why;
  EXPECT_FALSE(inspect("c.SRT").exists);
  EXPECT_TRUE(folder->WriteWholeFile("c.SRT", tree.Path("c.SRT"), "document", &why)) << why;
  const std::vector<FailedWrite> failed = folder->CommitWrites();
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].path, tree.Path("b.SRT"));
  EXPECT_EQ(failed[0].why, "a file of that name was made after the folder was listed");
  EXPECT_EQ(tree.Read("b.SRT"), "made since");
  // What the run wrote is looked at from then on.
  EXPECT_EQ(inspect("c.SRT").bytes, "document");
  EXPECT_EQ(inspect("b.SRT").bytes, "made since");
}

}  // namespace
}  // namespace varnel
