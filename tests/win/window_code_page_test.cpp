// The bytes of the window's document against the system's ANSI code page.
// This program runs twice: in the Chinese locale (code page 936) and, with
// VARNEL_WINE_LOCALE=en_US.UTF-8, in the English one (code page 1252). Texts
// the code page holds are written in it, as they always were; a run with one
// text it cannot hold writes its whole document in UTF-8 with the byte-order
// mark instead of "?" for each lost character.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "main_window_fixture.h"
#include "subtitle/documents.h"

namespace varnel::ui {
namespace {

constexpr char kMark[] = "\xEF\xBB\xBF";

// The code page this run of the program was started for.
UINT ExpectedCodePage() {
  const char* locale = std::getenv("VARNEL_WINE_LOCALE");
  return locale && std::string(locale).rfind("en_US", 0) == 0 ? 1252 : 936;
}

TEST_F(MainWindowTest, DocumentInTheCodePageOrElseUtf8WithTheMark) {
  const UINT codePage = ExpectedCodePage();
  ASSERT_EQ(GetACP(), codePage);

  struct Case {
    const char* what;
    int format;  // 0 SRT, 1 SSA with the start-up style (font "黑体")
    std::vector<std::wstring> lines;
    // The texts of the lines and the font name, as written, in each code page.
    std::vector<std::string> in936, in1252;
    std::string font936, font1252;
    bool utf8In936, utf8In1252;
  } cases[] = {
      {"a Chinese line", 0, {L"欢迎观看 Welcome"},
       {"\xBB\xB6\xD3\xAD\xB9\xDB\xBF\xB4 Welcome"}, {"\xE6\xAC\xA2\xE8\xBF\x8E\xE8\xA7\x82\xE7\x9C\x8B Welcome"},
       "", "", false, true},
      {"an accented line", 0, {L"Café"}, {"Caf\xA8\xA6"}, {"Caf\xE9"}, "", "", false, false},
      // One text that does not fit turns every text of the document to UTF-8.
      {"both lines", 0, {L"Café", L"欢迎"},
       {"Caf\xA8\xA6", "\xBB\xB6\xD3\xAD"}, {"Caf\xC3\xA9", "\xE6\xAC\xA2\xE8\xBF\x8E"}, "", "", false, true},
      // The font name counts as a text of an SSA document.
      {"SSA, an English line in the font 黑体", 1, {L"Hello"}, {"Hello"}, {"Hello"},
       "\xBA\xDA\xCC\xE5", "\xE9\xBB\x91\xE4\xBD\x93", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    folder_.AddFile(L"Film.avi");
    SetText(Ctl::FolderBox, folder_.root());
    SetTicked(Ctl::AllDrivesBox, false);
    SendMessageW(Control(Ctl::AdList), LVM_DELETEALLITEMS, 0, 0);
    for (const std::wstring& line : c.lines) {
      SetText(Ctl::SubtitleBox, line);
      Click(Ctl::Button5);
    }
    ChooseItem(Ctl::FormatList, c.format, ChooseBy::ArrowKeys);

    Click(Ctl::StartButton);
    Click(Ctl::StartButton);  // back to idle

    const bool utf8 = codePage == 936 ? c.utf8In936 : c.utf8In1252;
    const std::vector<std::string>& texts = codePage == 936 ? c.in936 : c.in1252;
    std::vector<AdLine> rows;
    for (const std::string& text : texts) rows.push_back({"10", text});
    std::string expected;
    if (c.format == 0) {
      expected = BuildSrtDocument("10", rows);
    } else {
      SsaStyle style;
      style.Fontname = codePage == 936 ? c.font936 : c.font1252;
      expected = BuildSsaDocument(style, "10", rows);
    }
    if (utf8) expected = kMark + expected;
    EXPECT_EQ(folder_.Read(c.format == 0 ? L"Film.SRT" : L"Film.SSA"), expected);
    EXPECT_EQ(Text(Ctl::StatusLabel), CompletionText(1));
    DeleteFileW(folder_.Path(L"Film.SRT").c_str());
    DeleteFileW(folder_.Path(L"Film.SSA").c_str());
  }
}

}  // namespace
}  // namespace varnel::ui
