// Whole runs through the real window that the other window tests leave out:
// the fixed drives (answered by folders of the test), an SSA run with every
// style control away from its start-up value, and the progress text of a
// long folder.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <sstream>

#include "batch/batch_job.h"
#include "main_window_fixture.h"
#include "ui/colour_picker.h"

namespace varnel::ui {
namespace {

// With "全部磁盘" ticked every fixed drive is walked, in the order of the
// list, whatever the folder box holds; a stop click in the first leaves the
// others unwalked.
TEST_F(MainWindowTest, AllDrivesWalksEachDriveInTurnAndAStopEndsTheRun) {
  const std::wstring first = folder_.Path(L"first");
  const std::wstring second = folder_.Path(L"second");
  for (const std::wstring& drive : {first, second}) {
    folder_.AddFile(drive.substr(folder_.root().size()) + L"\\a.avi");
    folder_.AddFile(drive.substr(folder_.root().size()) + L"\\b.avi");
  }
  folder_.AddFile(L"box\\c.avi");
  host_.drives = std::vector<NativeText>{first, second};
  AddRow(L"5", L"A");
  SetText(Ctl::FolderBox, folder_.Path(L"box"));
  SetTicked(Ctl::AllDrivesBox, true);

  Click(Ctl::StartButton);
  EXPECT_EQ(host_.opened, (std::vector<std::wstring>{first + L"\\", second + L"\\"}));
  for (const wchar_t* written : {L"first\\a.SRT", L"first\\b.SRT", L"second\\a.SRT", L"second\\b.SRT"}) {
    EXPECT_TRUE(folder_.Exists(written)) << Utf8(written);
  }
  EXPECT_FALSE(folder_.Exists(L"box\\c.SRT"));
  EXPECT_EQ(Text(Ctl::StatusLabel), CompletionText(4));
  Click(Ctl::StartButton);  // back to idle

  // Again, with a stop click while the first drive's third entry is looked at.
  for (const wchar_t* written : {L"first\\a.SRT", L"first\\b.SRT", L"second\\a.SRT", L"second\\b.SRT"}) {
    DeleteFileW(folder_.Path(written).c_str());
  }
  host_.opened.clear();
  host_.pumps = 0;
  host_.beforePump = [this](int pump) {
    if (pump == 3) PostMessageW(Control(Ctl::StartButton), BM_CLICK, 0, 0);
  };
  Click(Ctl::StartButton);
  EXPECT_EQ(host_.opened, std::vector<std::wstring>{first + L"\\"});
  EXPECT_FALSE(folder_.Exists(L"second\\a.SRT"));
  EXPECT_FALSE(folder_.Exists(L"second\\b.SRT"));
  EXPECT_EQ(window_.runState().runFlag, 0);
  EXPECT_EQ(Text(Ctl::StartButton), L"开始工作");
  EXPECT_EQ(Text(Ctl::StatusLabel), CompletionText(window_.runState().filesWritten));
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
  return fields;
}

// Every control of the style group holds a value other than its start-up
// one, chosen as a user would, and each lands in its own field of the style
// line.
TEST_F(MainWindowTest, SsaRunWritesEveryStyleControlIntoItsField) {
  folder_.AddFile(L"Film.avi");
  AddRow(L"5", L"A");
  SetText(Ctl::FolderBox, folder_.root());
  SetTicked(Ctl::AllDrivesBox, false);
  ChooseItem(Ctl::FormatList, 1, ChooseBy::ArrowKeys);  // SSA
  SetText(Ctl::FontNameBox, L"宋体");
  SetText(Ctl::FontSizeBox, L"44");
  const std::pair<Ctl, COLORREF> colours[] = {{Ctl::ColourPicker1, 0x00FFFF},
                                              {Ctl::ColourPicker2, 0x00FF00},
                                              {Ctl::ColourPicker3, 0x123456},
                                              {Ctl::ColourPicker4, 0x654321}};
  for (const auto& [picker, colour] : colours) SendMessageW(Control(picker), kSetColour, colour, 0);
  // "阴影" (item value 0) enables the shadow size; its item "3" has index 3
  // and, like every item of that list, no item value (0).
  ChooseItem(Ctl::DisplayModeList, 0, ChooseBy::OpenList);
  ASSERT_TRUE(IsWindowEnabled(Control(Ctl::ShadowSizeList)));
  ChooseItem(Ctl::ShadowSizeList, 3, ChooseBy::OpenList);
  ChooseItem(Ctl::AlignmentList, 4, ChooseBy::ArrowKeys);  // "置中", value 10
  SetText(Ctl::MarginLeftBox, L"21");
  SetText(Ctl::MarginRightBox, L"22");
  SetText(Ctl::MarginTopBox, L"23");
  SetText(Ctl::TransparencyBox, L"24");
  ChooseItem(Ctl::EncodingList, 6, ChooseBy::ArrowKeys);  // "CHINESEBIG5", value 136

  Click(Ctl::StartButton);

  const std::string document = folder_.Read(L"Film.SSA");
  const size_t start = document.find("Style: ");
  ASSERT_NE(start, std::string::npos) << document;
  const std::string line = document.substr(start, document.find("\r\n", start) - start);
  const std::vector<std::string> expected{
      "Style: New Style", "\xCB\xCE\xCC\xE5" /* 宋体 */, "44",
      std::to_string(0x00FFFF), std::to_string(0x00FF00), std::to_string(0x123456), std::to_string(0x654321),
      "0", "0",    // bold, italic
      "0",         // display mode "阴影": its item value
      "3",         // shadow size: the index of its item
      "2",         // shadow depth
      "10",        // alignment "置中": its item value
      "21", "22", "23", "24",
      "136"};
  const std::vector<std::string> fields = Fields(line);
  ASSERT_EQ(fields.size(), expected.size()) << line;
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(fields[i], expected[i]) << "field " << i << ": " << line;
}

// A folder of more than 30 characters is shown as its first 30 and "...\",
// then the entry's name. Characters are UTF-16 units here.
TEST_F(MainWindowTest, ProgressTextCutsALongFolderToThirtyUnits) {
  ASSERT_GT(folder_.root().size(), 30u);
  PrepareRunOverMovies(2);
  // Before each entry the label holds the progress text of the entry before.
  std::vector<std::wstring> shown;
  host_.beforePump = [&](int) { shown.push_back(Text(Ctl::StatusLabel)); };
  Click(Ctl::StartButton);

  const std::wstring cut = L" 正在搜索..." + folder_.root().substr(0, 30) + L"...\\";
  int progressTexts = 0;
  for (const std::wstring& text : shown) {
    if (text.rfind(L" 正在搜索...", 0) != 0) continue;
    ++progressTexts;
    const std::wstring name = text.substr(std::min(text.size(), cut.size()));
    EXPECT_TRUE(text == cut + name && (name == L"." || name == L".." || name == L"movie0.avi" || name == L"movie1.avi"))
        << Utf8(text);
  }
  EXPECT_EQ(progressTexts, 3);  // four entries, the last one's text replaced by the completion text
}

// A chain of 590 folders (past 1,000 characters) walked through the window
// to its bottom; see DeepTreeWalkedToItsBottom for why not deeper under Wine.
TEST_F(MainWindowTest, DeepTreeWalkedToItsBottom) {
  const int depth = testing::MakeFolderChain(folder_.root(), 600, 10);
  struct Chain {
    std::wstring folder;
    int depth;
    ~Chain() { testing::RemoveFolderChain(folder, depth); }
  } chain{folder_.root(), depth};
  ASSERT_EQ(depth, 590);
  const std::wstring bottom = testing::FolderChainBottom(L"", depth);
  folder_.AddFile(bottom + L"Deepest.avi");
  folder_.AddFile(L"First.avi");
  AddRow(L"5", L"A");
  SetText(Ctl::FolderBox, folder_.root());
  SetTicked(Ctl::AllDrivesBox, false);

  Click(Ctl::StartButton);
  EXPECT_TRUE(folder_.Exists(bottom + L"Deepest.SRT"));
  EXPECT_EQ(Text(Ctl::StatusLabel), CompletionText(2));
}

}  // namespace
}  // namespace varnel::ui
