// varnel-stamp on Windows: wide arguments, wide names, a lines file whose name
// the code page cannot hold.
#include <gtest/gtest.h>

#include "cli/stamp.h"
#include "temp_folder.h"

namespace varnel {
namespace {

using testing::TempFolder;

TEST(StampOnWindows, WideNamesAndLinesFile) {
  TempFolder tree;
  tree.AddFile(L"Film.avi");
  tree.AddFile(L"영화\U0001F3AC.avi");
  tree.AddFile(L"sub\\clip.MP4");
  const std::wstring linesFile = tree.AddFile(L"广告\U0001F3AC.txt", "5:欢迎观看\r\n");
  StringSink out, err;
  const int status = RunStamp({L"--lines-file", linesFile, tree.root()}, {out, err, false});
  EXPECT_EQ(status, 0) << err.text();
  EXPECT_NE(out.text().find("written: 3, skipped: 0, failed: 0"), std::string::npos) << out.text();
  const std::string document = tree.Read(L"Film.SRT");
  EXPECT_NE(document.find("\xBB\xB6\xD3\xAD\xB9\xDB\xBF\xB4"), std::string::npos);  // 欢迎观看 in code page 936
  EXPECT_EQ(tree.Read(L"영화\U0001F3AC.SRT"), document);
  EXPECT_EQ(tree.Read(L"sub\\clip.SRT"), document);
}

// The options are read on the wide arguments themselves: a Chinese value
// attached to a group of letters arrives whole, and an unknown letter outside
// the Basic Multilingual Plane is named whole, not by half its surrogate pair.
TEST(StampOnWindows, GroupedOptionsOnWideArguments) {
  TempFolder tree;
  tree.AddFile(L"Film.avi");
  StringSink out, err;
  EXPECT_EQ(RunStamp({tree.root(), L"-ql5:欢迎观看", L"--lead=0"}, {out, err, false}), 0) << err.text();
  EXPECT_NE(tree.Read(L"Film.SRT").find("\xBB\xB6\xD3\xAD\xB9\xDB\xBF\xB4"), std::string::npos);

  StringSink out2, err2;
  EXPECT_EQ(RunStamp({L"-q\U0001F3AC", tree.root()}, {out2, err2, false}), 2);
  EXPECT_EQ(err2.text().rfind("varnel-stamp: unknown option '-\U0001F3AC'\n", 0), 0u) << err2.text();
}

}  // namespace
}  // namespace varnel
