// The system menu's "移除广告字幕": found where a user looks for it, asked
// first, and a removal that gives a run's folder back byte for byte, or
// stops after the entry in hand with every file whole.
#include <algorithm>
#include <optional>

#include "hostile_tree_win.h"
#include "main_window_fixture.h"

namespace varnel::ui {
namespace {

using testing::PictureOf;
using testing::TreePicture;

const std::string kDialogue = "1\r\n00:00:01,000 --> 00:00:03,500\r\nWhere were you?\r\n\r\n";

// An item of the window's system menu, as GetMenuItemInfo gives it.
struct MenuItem {
  UINT id = 0;
  UINT type = 0;
  UINT state = 0;
  std::wstring text;
};

std::vector<MenuItem> SystemMenuItems(HWND window) {
  HMENU menu = GetSystemMenu(window, FALSE);
  std::vector<MenuItem> items;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    wchar_t text[128] = {};
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_ID | MIIM_FTYPE | MIIM_STATE | MIIM_STRING;
    info.dwTypeData = text;
    info.cch = 128;
    if (GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info)) {
      items.push_back({info.wID, info.fType, info.fState, text});
    }
  }
  return items;
}

class WindowRemovalTest : public MainWindowTest {
 protected:
  // The removal's item of the system menu, found by its text.
  std::optional<MenuItem> RemovalItem() const {
    for (const MenuItem& item : SystemMenuItems(window_.handle())) {
      if (item.text == L"移除广告字幕(&D)...") return item;
    }
    return std::nullopt;
  }

  // The question a removal asks, and how it was answered.
  struct Question {
    std::wstring title;
    std::wstring text;
  };
  enum class Answer { Yes, EnterKey };
  // Chooses the item, as the system menu sends it, and answers its question.
  Question ChooseRemoval(Answer answer) {
    Question asked;
    const std::optional<MenuItem> item = RemovalItem();
    if (!item) {
      ADD_FAILURE() << "no removal item in the system menu";
      return asked;
    }
    AnswerDialog([&] { SendMessageW(window_.handle(), WM_SYSCOMMAND, item->id, 0); },
                 [&](HWND box) {
                   asked.title = WindowTextOf(box);
                   asked.text = WindowTextOf(GetDlgItem(box, 0xFFFF));
                   if (answer == Answer::Yes) {
                     PostMessageW(GetDlgItem(box, IDYES), BM_CLICK, 0, 0);
                   } else {
                     PostMessageW(GetFocus(), WM_KEYDOWN, VK_RETURN, 1);
                     PostMessageW(GetFocus(), WM_KEYUP, VK_RETURN, 0xC0000001);
                   }
                 });
    return asked;
  }

  // A run over `folder` of the test's, with one line; merged into the
  // movies' own subtitles when `merge`. Left idle ("开始工作") afterwards.
  void RunOver(const std::wstring& folder, bool merge) {
    SetText(Ctl::FolderBox, folder_.Path(folder));
    SetTicked(Ctl::AllDrivesBox, false);
    SetTicked(Ctl::MergeBox, merge);
    Click(Ctl::StartButton);
    Click(Ctl::StartButton);
    ASSERT_EQ(Text(Ctl::StartButton), L"开始工作");
  }

  // A collection: in plain\ films with their own subtitles and one without,
  // in merged\ films with theirs (tagged, upper case) and one without.
  void AddCollection(int films) {
    for (int i = 0; i < films; ++i) {
      const std::wstring n = std::to_wstring(i);
      folder_.AddFile(L"plain\\Film" + n + L".avi", "movie");
      folder_.AddFile(L"plain\\Film" + n + L".srt", kDialogue + "plain " + std::to_string(i));
      folder_.AddFile(L"merged\\Clip" + n + L".mp4", "movie");
      folder_.AddFile(L"merged\\Clip" + n + (i % 2 ? L".en.srt" : L".SRT"), kDialogue + "merged " + std::to_string(i));
    }
    folder_.AddFile(L"plain\\Bare.wmv", "movie");
    folder_.AddFile(L"merged\\Bare.wmv", "movie");
    folder_.AddFile(L"notes.txt", "not a film");
  }

  // Stamps the collection: a plain run over plain\, a merging one over merged\.
  TreePicture Stamp() {
    AddRow(L"5", L"A");
    RunOver(L"plain", false);
    RunOver(L"merged", true);
    return PictureOf(folder_.root());
  }
};

TEST_F(WindowRemovalTest, ItemAfterASeparatorAtTheEndOfTheSystemMenuGreyedDuringARun) {
  const std::vector<MenuItem> items = SystemMenuItems(window_.handle());
  ASSERT_GE(items.size(), 3u);
  EXPECT_EQ(items.back().text, L"移除广告字幕(&D)...");
  EXPECT_TRUE(items[items.size() - 2].type & MFT_SEPARATOR);
  EXPECT_FALSE(items.back().state & MFS_GRAYED);
  // The system's own items keep their places and keys: close is still there.
  EXPECT_TRUE(std::any_of(items.begin(), items.end(), [](const MenuItem& item) { return item.id == SC_CLOSE; }));

  // Opened during a run, the menu shows it greyed; after it, enabled again.
  PrepareRunOverMovies(3);
  HMENU menu = GetSystemMenu(window_.handle(), FALSE);
  std::optional<UINT> stateDuringRun;
  host_.beforePump = [&](int pump) {
    if (pump != 2) return;
    SendMessageW(window_.handle(), WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), MAKELPARAM(0, TRUE));
    stateDuringRun = RemovalItem()->state;
  };
  Click(Ctl::StartButton);
  ASSERT_TRUE(stateDuringRun);
  EXPECT_TRUE(*stateDuringRun & MFS_GRAYED);
  SendMessageW(window_.handle(), WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), MAKELPARAM(0, TRUE));
  EXPECT_FALSE(RemovalItem()->state & MFS_GRAYED);
}

// Opened from the keyboard (Alt+Space), the system menu comes up; its
// picture is kept, with the item in it.
HWND openMenu = nullptr;
void CALLBACK TakeMenuPicture(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  openMenu = FindWindowW(L"#32768", nullptr);
  HWND window = FindWindowW(L"VarnelMainWindow", nullptr);
  EXPECT_TRUE(SaveScreenshot(window, ScreenshotFolder() + L"\\system-menu.png"));
  EndMenu();
}

TEST_F(WindowRemovalTest, AltSpaceOpensTheMenuWithTheItem) {
  SetTimer(nullptr, 0, 500, TakeMenuPicture);
  SendMessageW(window_.handle(), WM_SYSCOMMAND, SC_KEYMENU, L' ');
  EXPECT_NE(openMenu, nullptr) << "no menu opened";
}

// No is the default button: Enter changes nothing, for a folder or for all
// drives (folders of the test here), and walks nothing.
TEST_F(WindowRemovalTest, TheDefaultAnswerChangesNothing) {
  AddCollection(2);
  const TreePicture stamped = Stamp();
  host_.drives = std::vector<NativeText>{folder_.Path(L"plain"), folder_.Path(L"merged")};
  const std::wstring status = Text(Ctl::StatusLabel);
  struct Case {
    bool allDrives;
    std::wstring named;
  } cases[] = {{false, L"：\n\n" + folder_.root() + L"\n\n"}, {true, L"在所有固定磁盘上添加的广告字幕"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.allDrives ? "all drives" : "a folder");
    SetText(Ctl::FolderBox, folder_.root());
    SetTicked(Ctl::AllDrivesBox, c.allDrives);
    host_.opened.clear();
    const Question asked = ChooseRemoval(Answer::EnterKey);
    EXPECT_EQ(asked.title, L" 提示...");
    EXPECT_NE(asked.text.find(c.named), std::wstring::npos) << Utf8(asked.text);
    EXPECT_NE(asked.text.find(L"恢复电影原有的字幕"), std::wstring::npos) << Utf8(asked.text);
    EXPECT_TRUE(host_.opened.empty());
    EXPECT_EQ(PictureOf(folder_.root()), stamped);
    EXPECT_EQ(Text(Ctl::StatusLabel), status);
    EXPECT_EQ(Text(Ctl::StartButton), L"开始工作");
    EXPECT_EQ(GetActiveWindow(), window_.handle());
  }
}

// Films with their own subtitles kept as backups, and films with merged
// ones: the removal gives the folder back byte for byte, says so in the
// label, and the next click starts a run.
TEST_F(WindowRemovalTest, RemovalGivesARunsFolderBackByteForByte) {
  AddCollection(3);
  folder_.AddFile(L"plain\\Own.avi", "movie");
  folder_.AddFile(L"plain\\Own.SRT", kDialogue + "beside the user's own backup");
  folder_.AddFile(L"plain\\Own.SRT.bak", "the user's own backup");
  const TreePicture before = PictureOf(folder_.root());
  const TreePicture stamped = Stamp();
  EXPECT_EQ(stamped.at(L"plain\\Film0.srt.bak").content, before.at(L"plain\\Film0.srt").content);
  EXPECT_EQ(stamped.at(L"plain\\Own.SRT.bak2").content, before.at(L"plain\\Own.SRT").content);
  EXPECT_EQ(stamped.at(L"merged\\Clip1.en.srt.bak").content, before.at(L"merged\\Clip1.en.srt").content);
  EXPECT_NE(stamped.at(L"merged\\Clip1.en.srt").content, before.at(L"merged\\Clip1.en.srt").content);
  EXPECT_TRUE(stamped.count(L"merged\\Bare.SRT"));

  // The folder of the box, named in the question; no lines are needed to
  // take the advertisements off.
  SetText(Ctl::FolderBox, folder_.root());
  SetTicked(Ctl::AllDrivesBox, false);
  SetTicked(Ctl::MergeBox, false);
  ListView_DeleteAllItems(Control(Ctl::AdList));  // no lines needed to take them off
  const Question asked = ChooseRemoval(Answer::Yes);
  EXPECT_NE(asked.text.find(folder_.root()), std::wstring::npos) << Utf8(asked.text);

  EXPECT_EQ(PictureOf(folder_.root()), before);
  // Documents deleted: five in plain\, one in merged\; merged files taken
  // off: three. Backups put back: four in plain\, three in merged\.
  EXPECT_EQ(Text(Ctl::StatusLabel), L" 恭喜,移除完成!   共移除字幕: 9 个, 恢复原字幕: 7 个");
  EXPECT_EQ(Text(Ctl::StartButton), L"开始工作");
  EXPECT_EQ(window_.runState().runFlag, 0);

  AddRow(L"5", L"A");
  Click(Ctl::StartButton);
  EXPECT_EQ(Text(Ctl::StatusLabel), CompletionText(9));
  EXPECT_EQ(Text(Ctl::StartButton), L"结束工作");
}

// A file the removal cannot delete (read-only) is counted as failed and
// kept, with its backup.
TEST_F(WindowRemovalTest, AFileThatCannotBeDeletedIsCountedAsFailed) {
  AddCollection(1);
  Stamp();
  const std::wstring locked = folder_.Path(L"plain\\Film0.SRT");
  ASSERT_TRUE(SetFileAttributesW(locked.c_str(), FILE_ATTRIBUTE_READONLY));
  SetText(Ctl::FolderBox, folder_.Path(L"plain"));
  ChooseRemoval(Answer::Yes);
  SetFileAttributesW(locked.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(Text(Ctl::StatusLabel), L" 恭喜,移除完成!   共移除字幕: 1 个, 恢复原字幕: 0 个, 失败: 1 个");
  EXPECT_TRUE(folder_.Exists(L"plain\\Film0.srt.bak"));
}

// Stopped during the removal by the Start button, Escape or the close
// button: the entry in hand is finished, nothing after it; every file is as
// after the run or as before it, and every film's own subtitle is in place
// or under its backup name. Left open, the window finishes the job with a
// second removal and then starts a run with the next click.
enum class StopBy { StartButton, EscapeKey, CloseButton };

class StopDuringRemovalTest : public WindowRemovalTest, public ::testing::WithParamInterface<StopBy> {};

// Keeps every text the label is given, however soon another replaces it.
LRESULT CALLBACK KeepLabelTexts(HWND label, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                DWORD_PTR texts) {
  if (message == WM_SETTEXT) {
    reinterpret_cast<std::vector<std::wstring>*>(texts)->emplace_back(reinterpret_cast<const wchar_t*>(lParam));
  }
  return DefSubclassProc(label, message, wParam, lParam);
}

TEST_P(StopDuringRemovalTest, EveryFileWholeAndNoBackupLost) {
  AddCollection(12);
  const TreePicture before = PictureOf(folder_.root());
  const TreePicture stamped = Stamp();
  SetText(Ctl::FolderBox, folder_.root());
  SetTicked(Ctl::AllDrivesBox, false);
  host_.pumps = 0;
  std::wstring captionDuringRemoval;
  host_.beforePump = [&](int pump) {
    if (pump == 2) captionDuringRemoval = Text(Ctl::StartButton);
    if (pump != 12) return;  // part-way through merged\, the first folder below
    switch (GetParam()) {
      case StopBy::StartButton:
        PostMessageW(Control(Ctl::StartButton), BM_CLICK, 0, 0);
        break;
      case StopBy::EscapeKey:
        PostMessageW(GetFocus(), WM_KEYDOWN, VK_ESCAPE, 1);
        break;
      case StopBy::CloseButton:
        PostMessageW(window_.handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
        break;
    }
  };
  std::vector<std::wstring> labelTexts;
  SetWindowSubclass(Control(Ctl::StatusLabel), KeepLabelTexts, 1, reinterpret_cast<DWORD_PTR>(&labelTexts));
  ChooseRemoval(Answer::Yes);
  host_.beforePump = nullptr;
  EXPECT_EQ(captionDuringRemoval, L"结束工作");
  // The stop click started no run inside the removal, whose texts are all
  // the label showed.
  for (const std::wstring& text : labelTexts) {
    EXPECT_EQ(text.find(L"处理完成"), std::wstring::npos) << Utf8(text);
  }
  EXPECT_EQ(host_.pumps, 12);
  EXPECT_EQ(window_.runState().runFlag, 0);

  const TreePicture after = PictureOf(folder_.root());
  EXPECT_NE(after, before);
  EXPECT_NE(after, stamped);
  for (const auto& [path, entry] : after) {
    const auto was = [&](const TreePicture& picture) {
      auto found = picture.find(path);
      return found != picture.end() && found->second == entry;
    };
    EXPECT_TRUE(was(before) || was(stamped)) << Utf8(path) << " holds " << entry.content;
  }
  for (const auto& [path, entry] : before) {
    auto kept = after.find(path);
    auto backup = after.find(path + L".bak");
    EXPECT_TRUE((kept != after.end() && kept->second == entry) ||
                (backup != after.end() && backup->second.content == entry.content))
        << "lost: " << Utf8(path);
  }

  if (GetParam() != StopBy::StartButton) {
    ASSERT_EQ(window_.handle(), nullptr);
    EXPECT_TRUE(QuitRequested());
    return;
  }
  RemoveWindowSubclass(Control(Ctl::StatusLabel), KeepLabelTexts, 1);
  const BatchState& state = window_.runState();
  EXPECT_EQ(Text(Ctl::StatusLabel),
            RemovalCompletionText(state.filesRemoved, state.backupsRestored, state.removalsFailed));
  EXPECT_EQ(Text(Ctl::StartButton), L"开始工作");
  ChooseRemoval(Answer::Yes);
  EXPECT_EQ(PictureOf(folder_.root()), before);
  SetTicked(Ctl::MergeBox, false);
  Click(Ctl::StartButton);
  EXPECT_EQ(Text(Ctl::StatusLabel), CompletionText(26));
}

INSTANTIATE_TEST_SUITE_P(Any, StopDuringRemovalTest,
                         ::testing::Values(StopBy::StartButton, StopBy::EscapeKey, StopBy::CloseButton),
                         [](const ::testing::TestParamInfo<StopBy>& info) {
                           switch (info.param) {
                             case StopBy::StartButton:
                               return "StartButton";
                             case StopBy::EscapeKey:
                               return "EscapeKey";
                             default:
                               return "CloseButton";
                           }
                         });

}  // namespace
}  // namespace varnel::ui
