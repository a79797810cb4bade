// The root of a drive chosen in the folder dialog, and a run over the text it
// puts into the folder box. The drive is the test's own: with-test-drive maps
// a fresh temporary folder, holding only the file varnel-test-drive, to a
// drive letter for each run of this program and names the letter in
// VARNEL_TEST_DRIVE. No real drive is walked.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "batch/batch_job.h"
#include "main_window_fixture.h"
#include "subtitle/documents.h"

namespace varnel::ui {
namespace {

// "Q:" when this run has a drive of its own, else empty.
std::wstring TestDrive() {
  wchar_t letter[8] = {};
  const DWORD length = GetEnvironmentVariableW(L"VARNEL_TEST_DRIVE", letter, 8);
  const std::wstring drive(letter, length < 8 ? length : 0);
  if (drive.size() != 2 || drive[1] != L':' || drive[0] < L'Q' || drive[0] > L'Y') return {};
  return drive;
}

// Every file below `folder` (ending in "\"), by its path below it, with its
// bytes; folders end in "\" and map to nothing.
void Collect(const std::wstring& folder, const std::wstring& below, std::map<std::wstring, std::string>& tree) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((testing::LongForm(folder) + L"*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      tree[below + name + L"\\"];
      Collect(folder + name + L"\\", below + name + L"\\", tree);
    } else {
      tree[below + name] = testing::ReadFileBytes(testing::LongForm(folder + name)).value_or("(unreadable)");
    }
  } while (FindNextFileW(find, &data));
  FindClose(find);
}
std::map<std::wstring, std::string> Tree(const std::wstring& folder) {
  std::map<std::wstring, std::string> tree;
  Collect(folder, L"", tree);
  return tree;
}

void MakeFile(const std::wstring& path) {
  HANDLE file = CreateFileW(testing::LongForm(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << Utf8(path);
  DWORD written = 0;
  WriteFile(file, "movie", 5, &written, nullptr);
  CloseHandle(file);
}

using DriveRootTest = ShellDialogTest;

// Confirming the root of the drive puts the letter, a colon and two "\" into
// the folder box; a run over that text walks the drive as a run over "Q:\"
// does, also past the old limit of 260 characters, and its progress texts
// and written paths are made from the folder text.
TEST_F(DriveRootTest, ChosenDriveRootIsWalkedAsTheRoot) {
  const std::wstring drive = TestDrive();
  ASSERT_FALSE(drive.empty()) << "run by with-test-drive, which maps a drive of the test's own";
  const std::wstring root = drive + L"\\";
  // The drive is the fresh folder mapped for this run, nothing else.
  const std::map<std::wstring, std::string> mapped{{L"varnel-test-drive", "the temporary drive of a Varnel test\n"}};
  ASSERT_EQ(Tree(root), mapped) << Utf8(root) << " is not the temporary drive of this test";
  host_.AllowRoot(root);

  const std::wstring longFolder(150, L'f');
  const std::wstring longMovie = std::wstring(150, L'm') + L".avi";
  MakeFile(root + L"Film.avi");
  ASSERT_TRUE(CreateDirectoryW(testing::LongForm(root + L"sub").c_str(), nullptr));
  MakeFile(root + L"sub\\Clip.mp4");
  MakeFile(root + L"sub\\Trailer.avi");
  ASSERT_TRUE(CreateDirectoryW(testing::LongForm(root + longFolder).c_str(), nullptr));
  MakeFile(root + longFolder + L"\\" + longMovie);
  ASSERT_GT((root + longFolder + L"\\" + longMovie).size(), 260u);

  bool selected = false;
  AnswerDialog([this] { Click(Ctl::Button1); },
               [&](HWND dialog) {
                 selected = SelectInFolderDialog(dialog, root.c_str());
                 PostMessageW(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
               });
  EXPECT_TRUE(selected);
  const std::wstring boxText = drive + L"\\\\";
  ASSERT_EQ(Text(Ctl::FolderBox), boxText);
  EXPECT_FALSE(Ticked(Ctl::AllDrivesBox));
  SetText(Ctl::SubtitleBox, L"A");
  Click(Ctl::Button5);

  const std::string document = BuildSrtDocument("10", std::vector<AdLine>{{"10", "A"}});
  // varnel-test-drive is no movie: it stays as it is.
  std::map<std::wstring, std::string> expected = Tree(root);
  for (const wchar_t* written : {L"Film.SRT", L"sub\\Clip.SRT", L"sub\\Trailer.SRT"}) expected[written] = document;
  expected[longFolder + L"\\" + std::wstring(150, L'm') + L".SRT"] = document;

  struct Walk {
    std::wstring folderText, sub;  // the text in the box, and how its subfolder "sub" is named
  } walks[] = {{boxText, boxText + L"sub\\"}, {root, root + L"sub\\"}};
  for (const Walk& walk : walks) {
    SCOPED_TRACE(Utf8(walk.folderText));
    SetText(Ctl::FolderBox, walk.folderText);
    SetTicked(Ctl::AllDrivesBox, false);
    // Before each entry but the run's first, the status label shows the
    // progress text of the entry before.
    std::vector<std::wstring> progress;
    host_.pumps = 0;
    host_.beforePump = [&](int pump) {
      if (pump > 1) progress.push_back(Text(Ctl::StatusLabel));
    };
    host_.opened.clear();

    Click(Ctl::StartButton);
    host_.beforePump = nullptr;
    Click(Ctl::StartButton);  // back to idle

    EXPECT_EQ(Tree(root), expected);
    EXPECT_EQ(Text(Ctl::StatusLabel), CompletionText(4));
    std::vector<std::wstring> opened = host_.opened;
    std::sort(opened.begin(), opened.end());
    EXPECT_EQ(opened, (std::vector<std::wstring>{walk.folderText, walk.folderText + longFolder + L"\\", walk.sub}));
    // The progress texts name the folders as the walk spells them.
    const std::wstring inSub = ProgressText(walk.sub, L"");
    EXPECT_TRUE(std::any_of(progress.begin(), progress.end(),
                            [&](const std::wstring& text) { return text.rfind(inSub, 0) == 0; }))
        << Utf8(inSub);
    ASSERT_FALSE(progress.empty());
    for (const std::wstring& text : progress) {
      EXPECT_EQ(text.rfind(ProgressText(walk.folderText, L""), 0), 0u) << Utf8(text);
    }
    for (const auto& [path, bytes] : expected) {
      if (path.ends_with(L".SRT")) DeleteFileW(testing::LongForm(root + path).c_str());
    }
  }
}

}  // namespace
}  // namespace varnel::ui
