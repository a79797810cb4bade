// Keeping the subtitle files a run did not write, and taking the
// advertisements off again: the backup names.
#include <gtest/gtest.h>

#include <set>

#include "batch/backup_names.h"

namespace varnel {
namespace {

TEST(BackupNames, RowOfNamesAndTheNameBefore) {
  EXPECT_EQ(BackupName("Film.srt", 1), "Film.srt.bak");
  EXPECT_EQ(BackupName("Film.srt", 2), "Film.srt.bak2");
  EXPECT_EQ(BackupName("电影.SRT", 13), "电影.SRT.bak13");
  struct Case {
    const char* backup;
    const char* before;  // nullptr: no backup name
  } cases[] = {
      {"Film.srt.bak", "Film.srt"}, {"Film.srt.bak2", "Film.srt"}, {"Film.srt.bak10", "Film.srt"},
      {"Film.srt.BAK", "Film.srt"}, {"a.bak.bak", "a.bak"},        {".bak", nullptr},
      {"Film.srt.bak1", nullptr},   {"Film.srt.bak02", nullptr},   {"Film.srt", nullptr},
      {"Film.srtbak", nullptr},     {"bak2", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.backup);
    std::optional<NativeText> before = NameBeforeBackup(c.backup);
    if (c.before) {
      EXPECT_EQ(before, NativeText(c.before));
    } else {
      EXPECT_FALSE(before.has_value());
    }
  }
}

TEST(BackupNames, NewestIsTheLastOfTheRowFromBak) {
  struct Case {
    std::set<NativeText> present;
    const char* newest;  // nullptr: none
  } cases[] = {
      {{}, nullptr},
      {{"F.SRT.bak"}, "F.SRT.bak"},
      {{"F.SRT.bak", "F.SRT.bak2", "F.SRT.bak3"}, "F.SRT.bak3"},
      {{"F.SRT.bak", "F.SRT.bak3"}, "F.SRT.bak"},  // a run would have taken .bak2 first
      {{"F.SRT.bak2"}, nullptr},
      {{"G.SRT.bak"}, nullptr},
  };
  for (const Case& c : cases) {
    std::optional<NativeText> newest =
        NewestBackupName("F.SRT", [&](NativeView name) { return c.present.count(NativeText(name)) > 0; });
    if (c.newest) {
      EXPECT_EQ(newest, NativeText(c.newest));
    } else {
      EXPECT_FALSE(newest.has_value());
    }
  }
}

}  // namespace
}  // namespace varnel
