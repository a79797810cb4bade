// varnel-stamp.exe and the Windows host on folder trees that fight back. After
// each run the whole top folder is compared with what it held before: movies
// and every other file byte for byte and attribute for attribute as they were,
// nothing made outside the walked tree, no partial or temporary file, and the
// summary's counts matching what is on disk.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <random>

#include "batch/batch_job.h"
#include "hostile_tree_win.h"
#include "platform/host.h"
#include "subtitle/documents.h"

namespace varnel {
namespace {

using testing::CompareRun;
using testing::CountLinesWith;
using testing::HostileTree;
using testing::ProgramRun;
using testing::TreeChanges;
using testing::TreePicture;
using testing::Utf8;

const std::vector<AdLine> kRows{{"5", "Watch more films at our site"}, {"3", "Second line"}};
const std::vector<std::wstring> kLineOptions{L"-l", L"5:Watch more films at our site", L"-l",
                                             L"3:Second line"};

std::string Document() { return BuildSrtDocument("10", kRows); }

// Files another program holds open while varnel-stamp runs: this test
// program, which is another process to it.
class HeldFiles {
 public:
  void Add(std::wstring path, DWORD sharing) { wanted_.push_back({std::move(path), sharing}); }
  void HoldAll() {
    for (const auto& [path, sharing] : wanted_) {
      HANDLE file = CreateFileW(testing::LongForm(path).c_str(), GENERIC_READ | GENERIC_WRITE, sharing,
                                nullptr, OPEN_EXISTING, 0, nullptr);
      ASSERT_NE(file, INVALID_HANDLE_VALUE) << Utf8(path);
      handles_.push_back(file);
    }
  }
  void Release() {
    for (HANDLE file : handles_) CloseHandle(file);
    handles_.clear();
  }
  ~HeldFiles() { Release(); }

 private:
  std::vector<std::pair<std::wstring, DWORD>> wanted_;
  std::vector<HANDLE> handles_;
};

struct Outcome {
  ProgramRun run;
  TreeChanges changes;
  TreePicture after;
};

// Runs varnel-stamp.exe over `folder` (the tree's root when empty) after the
// line options and `extra`, in the tree's cwd\ folder, and compares the whole
// top folder before and after. Files in `held` are held open during the run.
Outcome StampTree(HostileTree& tree, const std::vector<std::wstring>& extra = {}, std::wstring folder = {},
                  HeldFiles* held = nullptr) {
  const TreePicture before = tree.Picture();
  std::vector<std::wstring> args = kLineOptions;
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(folder.empty() ? tree.root() : folder);
  if (held) held->HoldAll();
  Outcome outcome;
  outcome.run = testing::RunStampProgram(args, tree.Path(L"cwd\\"));
  if (held) held->Release();
  outcome.after = tree.Picture();
  outcome.changes = CompareRun(before, outcome.after, Document());
  return outcome;
}

std::string Problems(const TreeChanges& changes) {
  std::string all;
  for (const std::string& problem : changes.problems) all += "  " + problem + "\n";
  return all;
}

// The tree held nothing unexpected afterwards, and the summary and the
// messages agree with what is on disk.
void ExpectSoundRun(const Outcome& o, int written, int failed) {
  EXPECT_FALSE(o.run.timedOut) << "varnel-stamp did not end";
  EXPECT_TRUE(o.changes.problems.empty()) << Problems(o.changes);
  EXPECT_EQ(o.run.written, written) << o.run.out << o.run.err;
  EXPECT_EQ(o.changes.created + o.changes.replaced, written);
  EXPECT_EQ(o.run.skipped, 0);
  EXPECT_EQ(o.run.failed, failed);
  // A file of the user's own is kept under a backup name first, so a
  // failure can be in either step.
  EXPECT_EQ(CountLinesWith(o.run.err, "varnel-stamp: cannot write ") +
                CountLinesWith(o.run.err, "varnel-stamp: cannot back up "),
            failed)
      << o.run.err;
  EXPECT_EQ(CountLinesWith(o.run.err, "varnel-stamp: cannot list "), 0) << o.run.err;
  EXPECT_EQ(o.run.status, failed > 0 ? 1u : 0u) << o.run.err;
}

bool HasDocument(const Outcome& o, const std::wstring& path) {
  auto found = o.after.find(path);
  return found != o.after.end() && found->second.kind == 'f' && found->second.content == Document();
}

// The host refuses these itself: Wine, run as root, would let the system
// replace them. Hidden and system movies are movies like any other.
TEST(HostileTreeWin, ExistingFilesItMustNotReplace) {
  HostileTree tree;
  for (const wchar_t* movie : {L"ReadOnly.avi", L"Hidden.avi", L"System.avi", L"Old.avi", L"Folder.avi"}) {
    tree.AddFile(std::wstring(L"tree\\") + movie, "movie");
  }
  tree.AddFile(L"tree\\ReadOnly.SRT", "keep", FILE_ATTRIBUTE_READONLY);
  tree.AddFile(L"tree\\Hidden.SRT", "keep", FILE_ATTRIBUTE_HIDDEN);
  tree.AddFile(L"tree\\System.SRT", "keep", FILE_ATTRIBUTE_SYSTEM);
  tree.AddFile(L"tree\\Old.SRT", "old subtitle");
  tree.AddFolder(L"tree\\Folder.SRT");
  tree.AddFile(L"tree\\Secret.avi", "hidden movie", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  // With SRT among the movie extensions, a file of that extension is still
  // a subtitle: it is never written over with the document.
  tree.AddFile(L"tree\\Trailer.SRT", "a movie by the ticked extensions");

  Outcome o = StampTree(tree, {L"--ext", L"avi,srt"});
  ExpectSoundRun(o, 2, 4);
  EXPECT_TRUE(HasDocument(o, L"tree\\Old.SRT"));
  EXPECT_EQ(o.changes.backups, 1);
  EXPECT_EQ(o.after.at(L"tree\\Old.SRT.bak").content, "old subtitle");
  EXPECT_TRUE(HasDocument(o, L"tree\\Secret.SRT"));
  for (const char* refusal :
       {"ReadOnly.SRT: the existing file is read-only", "Hidden.SRT: the existing file is hidden",
        "System.SRT: the existing file is a system file", "Folder.SRT: a folder of that name exists"}) {
    EXPECT_EQ(CountLinesWith(o.run.err, refusal), 1) << refusal << "\n" << o.run.err;
  }
}

TEST(HostileTreeWin, FilesHeldOpenByAnotherProgram) {
  HostileTree tree;
  HeldFiles held;
  // Movies being played or copied: their subtitle files are written.
  held.Add(tree.AddFile(L"tree\\Copying.avi", "movie 1"), 0);
  held.Add(tree.AddFile(L"tree\\Playing.avi", "movie 2"), FILE_SHARE_READ);
  // Subtitle files open in an editor, in a player, in a program that lets
  // everyone in: left alone, whatever the other program shares.
  const DWORD sharings[] = {0, FILE_SHARE_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE};
  for (size_t i = 0; i < std::size(sharings); ++i) {
    const std::wstring name = L"tree\\Open" + std::to_wstring(i);
    tree.AddFile(name + L".avi", "movie");
    held.Add(tree.AddFile(name + L".SRT", "old subtitle"), sharings[i]);
  }

  Outcome o = StampTree(tree, {}, {}, &held);
  ExpectSoundRun(o, 2, 3);
  EXPECT_TRUE(HasDocument(o, L"tree\\Copying.SRT"));
  EXPECT_TRUE(HasDocument(o, L"tree\\Playing.SRT"));
  EXPECT_EQ(CountLinesWith(o.run.err, ": the file is open in another program"), 3) << o.run.err;
}

// Found, walked and written whatever the system code page (936) can hold:
// Hangul, Thai, Devanagari with a combining mark, characters outside the
// Basic Multilingual Plane, Latin letters GBK lacks; the FOLDER argument too.
TEST(HostileTreeWin, NamesOutsideTheCodePage) {
  HostileTree tree;
  const std::wstring top = L"tree\\영화 모음\\";
  const std::vector<std::wstring> movies{L"영화.avi",          L"\U0001F3AC clip.mp4",
                                         L"ภาพยนตร์.avi",       L"फ़िल्म.avi",
                                         L"Noël Ångström.avi", L"电影.flv",
                                         L"폴더\\안쪽.avi",    L"\U0001F4C1\U0001F4C1\\깊은\\x.rm"};
  for (const std::wstring& movie : movies) tree.AddFile(top + movie, "movie");
  tree.AddFile(top + L"읽기.avi", "movie");
  tree.AddFile(top + L"읽기.SRT", "keep", FILE_ATTRIBUTE_READONLY);

  Outcome o = StampTree(tree, {}, tree.Path(top));
  ExpectSoundRun(o, static_cast<int>(movies.size()), 1);
  for (const std::wstring& movie : movies) {
    const std::wstring subtitle = top + movie.substr(0, movie.rfind(L'.')) + L".SRT";
    EXPECT_TRUE(HasDocument(o, subtitle)) << Utf8(subtitle);
  }
  // The message names the file in UTF-8, whatever the code page.
  EXPECT_EQ(CountLinesWith(o.run.err, Utf8(L"영화 모음\\읽기.SRT: the existing file is read-only")), 1)
      << o.run.err;
}

// Links to folders are never entered: a cycle cannot trap the walk, and
// nothing is written outside the tree through a link. Wine makes no Windows
// links on disk, so there the links are the Unix file system's own.
TEST(HostileTreeWin, LinkCyclesAreNotFollowed) {
  HostileTree tree;
  tree.AddFile(L"tree\\Film.avi", "movie 1");
  tree.AddFile(L"tree\\a\\x.avi", "movie 2");
  tree.AddFolder(L"tree\\a\\b\\c");
  tree.AddFile(L"outside\\o.avi", "not ours");
  tree.AddFile(L"outside\\victim", "must stay");
  tree.AddFile(L"tree\\Linked.avi", "movie 3");
  const std::pair<const wchar_t*, const wchar_t*> links[] = {{L"tree\\a\\loop", L"tree"},
                                                             {L"tree\\a\\b\\c\\top", L"tree"},
                                                             {L"tree\\self", L"tree"},
                                                             {L"tree\\out", L"outside"},
                                                             {L"tree\\to-movie.avi", L"outside\\o.avi"},
                                                             {L"tree\\Linked.SRT", L"outside\\victim"}};
  for (const auto& [link, target] : links) {
    const std::string whyNot = tree.AddLink(link, target);
    if (!whyNot.empty()) GTEST_SKIP() << "skipped: no links here: " << whyNot;
  }

  Outcome o = StampTree(tree);
  // The link holds another file of the user's, so it would be kept under a
  // backup name first: a link is never renamed. On Windows the link is seen;
  // Wine shows a Unix link to a file as the file itself, and the path the
  // system opens through it tells.
  ExpectSoundRun(o, 3, 1);
  EXPECT_EQ(CountLinesWith(o.run.err, "Linked.SRT: a link of that name exists"), 1) << o.run.err;
  for (const wchar_t* written : {L"tree\\Film.SRT", L"tree\\a\\x.SRT", L"tree\\to-movie.SRT"}) {
    EXPECT_TRUE(HasDocument(o, written)) << Utf8(written);
  }
  EXPECT_EQ(o.after.at(L"outside\\victim").content, "must stay");
}

// A folder path longer than the old limit of 260 characters is walked and
// written, whatever form the FOLDER argument takes; names that the system's
// usual path rules would change (a device name, a trailing dot or blank) name
// the files themselves.
TEST(HostileTreeWin, FolderPathsPastTheOldLimit) {
  const std::wstring longA(120, L'A'), longB(120, L'B');
  const std::wstring base = L"tree\\" + longA + L"\\" + longB + L"\\";
  std::wstring deepest;
  for (int level = 0; level < 7; ++level) {
    deepest += std::wstring(120, static_cast<wchar_t>(L'c' + level)) + L"\\";
  }
  const std::vector<std::wstring> movies{L"Film.avi",
                                         L"NUL.avi",
                                         L"con.mp4",
                                         L"dir.\\Film.avi",
                                         L"dir\\Film.avi",
                                         L"sub \\Film.avi",
                                         deepest + L"Deepest.avi"};

  wchar_t temp[MAX_PATH + 1];
  ASSERT_GT(GetTempPathW(MAX_PATH + 1, temp), 2u);
  const wchar_t drive = temp[0];
  const std::wstring uncShare = std::wstring(L"\\\\localhost\\") + drive + L"$";
  struct Form {
    const char* what;
    std::function<std::wstring(const std::wstring& folder)> argument;  // from the absolute folder
  } forms[] = {
      {"absolute", [](const std::wstring& f) { return f; }},
      {"with / separators",
       [](std::wstring f) {
         std::replace(f.begin(), f.end(), L'\\', L'/');
         return f;
       }},
      {"relative to the current folder", [&](const std::wstring&) { return L"..\\" + base; }},
      {"relative, with . and ..", [&](const std::wstring&) { return L".\\..\\cwd\\..\\" + base + L".\\"; }},
      {"relative to the drive's current folder",
       [&](const std::wstring&) {
         return std::wstring{drive, L':'} + L"..\\" + base;
       }},
      {"from the drive's root", [](const std::wstring& f) { return f.substr(2); }},
      {"long form", [](const std::wstring& f) { return L"\\\\?\\" + f; }},
      {"UNC", [&](const std::wstring& f) { return uncShare + f.substr(2); }},
      {"UNC long form",
       [&](const std::wstring& f) {
         return L"\\\\?\\UNC\\localhost\\" + std::wstring{drive} + L"$" + f.substr(2);
       }},
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(form.what);
    HostileTree tree;
    for (const std::wstring& movie : movies) tree.AddFile(base + movie, "movie");
    const std::wstring folder = tree.Path(base);
    ASSERT_GT(folder.size(), 260u);
    const std::wstring argument = form.argument(folder);
    if (argument.starts_with(L"\\\\localhost") || argument.starts_with(L"\\\\?\\UNC")) {
      // Wine reaches the share through the prefix's dosdevices\unc (made by
      // cmake/wine-run); Windows through its administrative share.
      const std::wstring share = uncShare + L"\\";
      if (GetFileAttributesW(share.c_str()) == INVALID_FILE_ATTRIBUTES) {
        if (testing::UnderWine()) {
          ADD_FAILURE() << "no share " << Utf8(share);
        } else {
          std::cout << "[   NOTE   ] " << form.what << ": skipped, no share " << Utf8(share) << "\n";
        }
        continue;
      }
    }

    Outcome o = StampTree(tree, {}, argument);
    ExpectSoundRun(o, static_cast<int>(movies.size()), 0);
    for (const std::wstring& movie : movies) {
      const std::wstring subtitle = base + movie.substr(0, movie.rfind(L'.')) + L".SRT";
      EXPECT_TRUE(HasDocument(o, subtitle)) << Utf8(subtitle);
    }
  }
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

// The real Windows host, with a hook in the event pump (run once per entry,
// before the entry is handled) that changes the tree under the walk.
class MeddlingHost : public SystemHost {
 public:
  std::function<void(const std::wstring& folder, int entry)> meddle;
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

  std::wstring folder_;
  int entry_ = 0;
};

TEST(HostileTreeWin, EntriesVanishDuringTheWalk) {
  HostileTree tree;
  for (const wchar_t* movie : {L"a.avi", L"b.avi", L"c.avi", L"later\\l.avi", L"doomed\\d1.avi",
                               L"doomed\\d2.avi", L"doomed\\inner\\i.avi"}) {
    tree.AddFile(std::wstring(L"tree\\") + movie, "movie");
  }
  const TreePicture before = tree.Picture();

  MeddlingHost host;
  host.meddle = [&](const std::wstring& folder, int entry) {
    if (folder == tree.root() && entry == 1) {
      tree.Remove(L"tree\\later");  // listed, gone before it is entered
      tree.Remove(L"tree\\b.avi");  // gone before or after the walker sees it
    }
    // The folder in hand, while its listing is open.
    if (folder == tree.root() + L"doomed\\" && entry == 1) tree.Remove(L"tree\\doomed");
  };
  JobSettings settings;
  settings.adRowCount = static_cast<int>(kRows.size());
  settings.rows = kRows;
  settings.leadInText = "10";
  settings.extensionSlots[0] = L"AVI";
  settings.folderText = tree.root();
  QuietWindow window(settings);
  BatchJob job(window, host);
  job.RunBatch();

  TreeChanges changes =
      CompareRun(before, tree.Picture(), Document(), {L"tree\\later\\", L"tree\\b.avi", L"tree\\doomed\\"});
  EXPECT_TRUE(changes.problems.empty()) << Problems(changes);
  EXPECT_EQ(changes.created + changes.replaced, job.state().filesWritten);
  EXPECT_GE(job.state().filesWritten, 2);  // a.SRT and c.SRT at least
  EXPECT_GE(host.unlisted, 1);             // later\, and doomed\inner\ when the listing still gave it
}

// A chain of folders far past the old limit of 260 characters is walked to
// its bottom. Wine holds about 2,000 levels (a Unix path of 4,096 bytes),
// but its own cost per call grows with the depth: 250 levels take it half a
// second, 500 four, 1,000 half a minute. So the test stops at 600.
TEST(HostileTreeWin, DeepTreeWalkedToItsBottom) {
  HostileTree tree;
  // Room is left at the bottom for a movie and the temporary file of its
  // subtitle.
  const int depth = testing::MakeFolderChain(tree.root(), 600, 10);
  struct Chain {
    std::wstring folder;
    int depth;
    ~Chain() { testing::RemoveFolderChain(folder, depth); }
  } chain{tree.root(), depth};
  std::cout << "[   NOTE   ] a chain of " << depth << " folders, " << testing::FolderChainBottom(tree.root(), depth).size()
            << " characters deep\n";
  RecordProperty("depth", depth);
  ASSERT_GT(depth, 100);
  const std::wstring bottom = testing::FolderChainBottom(L"tree\\", depth);
  tree.AddFile(bottom + L"Deepest.avi", "movie");
  tree.AddFile(L"tree\\d\\First.avi", "movie");

  const ProgramRun run = testing::RunStampProgram(
      [] {
        std::vector<std::wstring> args = kLineOptions;
        return args;
      }(),
      tree.Path(L"cwd\\"));
  (void)run;
  std::vector<std::wstring> args = kLineOptions;
  args.push_back(tree.root());
  const ProgramRun stamped = testing::RunStampProgram(args, tree.Path(L"cwd\\"));
  EXPECT_FALSE(stamped.timedOut);
  EXPECT_EQ(stamped.status, 0u) << stamped.err.substr(0, 2000);
  EXPECT_EQ(stamped.written, 2) << stamped.out;
  EXPECT_EQ(testing::ReadFileBytes(tree.Path(bottom + L"Deepest.SRT")), Document());
}

bool IsTemporary(const std::wstring& path) {
  const size_t slash = path.rfind(L'\\', path.size() - 2);
  return path.compare(slash == std::wstring::npos ? 0 : slash + 1, 8, L".varnel-") == 0;
}

bool IsSubtitle(const std::wstring& path) {
  return path.size() > 4 && path.compare(path.size() - 4, 4, L".SRT") == 0;
}

// varnel-stamp.exe ended by TerminateProcess at random moments, over and
// over: after each, every subtitle file holds the whole document of the run
// or exactly what it held before; a run let finish leaves no temporary file.
TEST(HostileTreeWin, KilledAtRandomMoments) {
  HostileTree tree;
  constexpr int kFolders = 10, kMovies = 30;
  for (int folder = 0; folder < kFolders; ++folder) {
    for (int movie = 0; movie < kMovies; ++movie) {
      const std::wstring name = L"tree\\f" + std::to_wstring(folder) + L"\\m" + std::to_wstring(movie);
      tree.AddFile(name + L".avi", "movie");
      if (movie % 3 == 0) tree.AddFile(name + L".SRT", "an old subtitle");
    }
  }
  std::string lines[2];
  for (int i = 0; i < 2; ++i) {
    for (int line = 0; line < 200; ++line) {
      lines[i] += std::to_string(line % 7 + 1) + ":" + (i ? "second" : "first") + " advertisement line " +
                  std::to_string(line) + "\n";
    }
    tree.AddFile(L"cwd\\lines" + std::to_wstring(i) + L".txt", lines[i]);
  }
  auto arguments = [&](int which, const std::wstring& folder) {
    return std::vector<std::wstring>{L"--lines-file", tree.Path(L"cwd\\lines" + std::to_wstring(which) + L".txt"),
                                     folder};
  };
  // The two documents as varnel-stamp.exe writes them.
  std::string documents[2];
  tree.AddFile(L"cwd\\sample\\x.avi", "movie");
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(testing::RunStampProgram(arguments(i, tree.Path(L"cwd\\sample")), tree.Path(L"cwd\\")).status, 0u);
    documents[i] = testing::ReadFileBytes(tree.Path(L"cwd\\sample\\x.SRT")).value_or("");
  }
  ASSERT_GT(documents[0].size(), 5000u);

  const DWORD started = GetTickCount();
  const ProgramRun first = testing::RunStampProgram(arguments(0, tree.root()), tree.Path(L"cwd\\"));
  ASSERT_EQ(first.status, 0u) << first.out << first.err.substr(0, 3000);
  const DWORD wholeRun = std::max<DWORD>(GetTickCount() - started, 10);

  std::mt19937 random(std::random_device{}());
  TreePicture before = tree.Picture();
  int kills = 0, round = 0;
  for (const DWORD killing = GetTickCount(); kills < 30 && GetTickCount() - killing < 40000; ++round) {
    if (round % 4 == 0) {
      // A user removes the subtitles of a folder: new files are killed in
      // the making as well as replacements.
      const std::wstring folder = L"tree\\f" + std::to_wstring(random() % kFolders) + L"\\m";
      for (int movie = 0; movie < kMovies; ++movie) tree.Remove(folder + std::to_wstring(movie) + L".SRT");
      before = tree.Picture();
    }
    const int which = round % 2 ? 0 : 1;
    const ProgramRun run =
        testing::RunStampProgram(arguments(which, tree.root()), tree.Path(L"cwd\\"), random() % wholeRun);
    if (run.timedOut) ++kills;
    const TreePicture after = tree.Picture();
    for (const auto& [path, entry] : after) {
      if (IsTemporary(path)) continue;
      auto old = before.find(path);
      if (old != before.end() && old->second == entry) continue;
      ASSERT_TRUE(IsSubtitle(path) && entry.kind == 'f' && entry.content == documents[which])
          << "after kill " << round << ": " << Utf8(path) << " holds " << entry.content.size() << " bytes";
    }
    for (const auto& [path, entry] : before) {
      ASSERT_TRUE(IsTemporary(path) || after.count(path)) << "after kill " << round << ": gone " << Utf8(path);
    }
    before = after;
  }
  std::cout << "[   NOTE   ] " << kills << " of " << round << " runs ended before their end (whole run " << wholeRun
            << " ms)\n";
  RecordProperty("kills", kills);
  EXPECT_GE(kills, 5);

  const ProgramRun last = testing::RunStampProgram(arguments(0, tree.root()), tree.Path(L"cwd\\"));
  EXPECT_EQ(last.status, 0u) << last.err;
  EXPECT_EQ(last.written, kFolders * kMovies);
  for (const auto& [path, entry] : tree.Picture()) {
    EXPECT_FALSE(IsTemporary(path)) << Utf8(path);
    if (IsSubtitle(path) && path.rfind(L"tree\\", 0) == 0) {
      EXPECT_EQ(entry.content, documents[0]) << Utf8(path);
    }
  }
}

}  // namespace
}  // namespace varnel
