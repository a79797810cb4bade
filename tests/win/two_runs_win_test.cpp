// The window and varnel-stamp.exe at work on one folder at the same time,
// each ended at random moments (the window by a stop click, the program by
// TerminateProcess), over and over, while dialogue subtitles keep turning up
// beside the movies; then both let finish. No dialogue subtitle is ever lost
// (each is in place or under a backup name of its own), no advertisement
// document is ever kept as if it were someone's file, every subtitle file is
// whole, and in the end no temporary file is left.
#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "hostile_tree_win.h"
#include "main_window_fixture.h"

namespace varnel::ui {
namespace {

using testing::ProgramRun;

constexpr int kFolders = 4, kMovies = 25;

bool IsTemporaryPath(const std::wstring& path) {
  return path.compare(path.rfind(L'\\') + 1, 8, L".varnel-") == 0;
}

TEST_F(MainWindowTest, TwoRunsAtOnceWithVarnelStamp) {
  // The program's document, from a folder of its own.
  folder_.AddFile(L"cwd\\sample\\x.avi");
  const std::vector<std::wstring> stampLines{L"-l", L"3:second", L"-l", L"4:more"};
  auto stampArguments = [&](const std::wstring& folder) {
    std::vector<std::wstring> arguments = stampLines;
    arguments.push_back(folder);
    return arguments;
  };
  ASSERT_EQ(testing::RunStampProgram(stampArguments(folder_.Path(L"cwd\\sample")), folder_.Path(L"cwd")).status, 0u);
  const std::string stampDocument = folder_.Read(L"cwd\\sample\\x.SRT");
  const std::string windowDocument = BuildSrtDocument("10", std::vector<AdLine>{{"5", "A"}});
  const std::string olderDocument = BuildSrtDocument("0", std::vector<AdLine>{{"9", "old"}});
  const std::set<std::string> documents{stampDocument, windowDocument, olderDocument};
  ASSERT_EQ(documents.size(), 3u);

  const std::wstring tree = folder_.Path(L"tree\\");
  std::vector<std::wstring> subtitles;
  std::map<std::wstring, std::vector<std::string>> dialogues;
  auto addDialogue = [&](const std::wstring& subtitle, int round) {
    const std::string content = "1\r\n00:00:01,000 --> 00:00:02,000\r\nDialogue " + std::to_string(round) + " of " +
                                testing::Utf8(subtitle) + "\r\n\r\n";
    DeleteFileW(testing::LongForm(tree + subtitle).c_str());
    folder_.AddFile(L"tree\\" + subtitle, content);
    dialogues[subtitle].push_back(content);
  };
  for (int folder = 0; folder < kFolders; ++folder) {
    for (int movie = 0; movie < kMovies; ++movie) {
      const std::wstring name = L"f" + std::to_wstring(folder) + L"\\m" + std::to_wstring(movie);
      folder_.AddFile(L"tree\\" + name + L".avi");
      subtitles.push_back(name + L".SRT");
      if (movie % 3 == 0) addDialogue(name + L".SRT", 0);
      if (movie % 3 == 1) folder_.AddFile(L"tree\\" + name + L".SRT", olderDocument);
    }
  }
  const auto check = [&](const std::string& when) {
    std::map<std::wstring, std::set<std::string>> kept;  // by subtitle: what it and its backups hold
    for (const auto& [path, entry] : testing::PictureOf(tree)) {
      const size_t bak = path.find(L".SRT.bak");
      if (bak != std::wstring::npos) {
        EXPECT_FALSE(documents.count(entry.content)) << when << ": an advertisement document kept as "
                                                     << testing::Utf8(path);
        kept[path.substr(0, bak + 4)].insert(entry.content);
      } else if (path.ends_with(L".SRT")) {
        kept[path].insert(entry.content);
        const auto own = dialogues.find(path);
        const bool dialogue = own != dialogues.end() &&
                              std::find(own->second.begin(), own->second.end(), entry.content) != own->second.end();
        EXPECT_TRUE(entry.kind == 'f' && (documents.count(entry.content) || dialogue))
            << when << ": " << testing::Utf8(path) << " holds " << entry.content.size() << " bytes of something else";
      }
    }
    for (const auto& [subtitle, contents] : dialogues) {
      for (const std::string& content : contents) {
        EXPECT_TRUE(kept[subtitle].count(content)) << when << ": a dialogue of " << testing::Utf8(subtitle)
                                                   << " is lost";
      }
    }
  };

  AddRow(L"5", L"A");
  SetText(Ctl::FolderBox, tree);
  SetTicked(Ctl::AllDrivesBox, false);
  // One whole run of the program gives the time within which it is ended.
  const DWORD started = GetTickCount();
  ASSERT_EQ(testing::RunStampProgram(stampArguments(tree), folder_.Path(L"cwd")).status, 0u);
  const DWORD wholeRun = std::max<DWORD>(GetTickCount() - started, 10);

  std::mt19937 random(std::random_device{}());
  int round = 0;
  for (const DWORD going = GetTickCount(); round < 30 && (round < 5 || GetTickCount() - going < 25000); ++round) {
    // New dialogue turns up beside some movies (never in the place of
    // dialogue not kept yet).
    const testing::TreePicture now = testing::PictureOf(tree);
    for (int i = 0; i < 10; ++i) {
      const std::wstring& subtitle = subtitles[random() % subtitles.size()];
      const auto found = now.find(subtitle);
      if (found == now.end() || documents.count(found->second.content)) addDialogue(subtitle, round + 1);
    }
    const DWORD limit = random() % (2 * wholeRun);
    std::thread program([&] { testing::RunStampProgram(stampArguments(tree), folder_.Path(L"cwd"), limit); });
    // The window's run is stopped by a click at a random entry, or runs to
    // its end; either way it goes back to idle.
    const int stopAt = 1 + static_cast<int>(random() % (2 * kFolders * kMovies));
    host_.pumps = 0;
    host_.beforePump = [&](int pump) {
      if (pump == stopAt) PostMessageW(Control(Ctl::StartButton), BM_CLICK, 0, 0);
    };
    Click(Ctl::StartButton);
    host_.beforePump = nullptr;
    Pump();
    if (window_.runState().runFlag != 0) Click(Ctl::StartButton);
    program.join();
    check("after round " + std::to_string(round));
    if (HasFailure()) return;
  }

  // Both let finish at once, then the window alone: every subtitle is its
  // document, counted once, and no temporary file is left.
  std::thread program([&] { testing::RunStampProgram(stampArguments(tree), folder_.Path(L"cwd")); });
  Click(Ctl::StartButton);
  Click(Ctl::StartButton);
  program.join();
  check("after two whole runs");
  Click(Ctl::StartButton);
  EXPECT_EQ(window_.runState().filesWritten, kFolders * kMovies);
  EXPECT_EQ(Text(Ctl::StatusLabel), CompletionText(kFolders * kMovies));
  check("after the last run");
  for (const auto& [path, entry] : testing::PictureOf(tree)) {
    EXPECT_FALSE(IsTemporaryPath(path)) << testing::Utf8(path);
    if (path.ends_with(L".SRT")) {
      EXPECT_EQ(entry.content, windowDocument) << testing::Utf8(path);
    }
  }
  std::cout << "[   NOTE   ] " << round << " rounds of the window and varnel-stamp.exe (whole run " << wholeRun
            << " ms)\n";
}

}  // namespace
}  // namespace varnel::ui
