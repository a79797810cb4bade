// Keeping the subtitle files a run did not write, and taking the
// advertisements off again: the backup names.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "batch/backup_names.h"
#include "batch/job_settings.h"
#include "batch/own_subtitles.h"
#include "batch/subtitle_files.h"
#include "subtitle/documents.h"
#include "subtitle/merge.h"

namespace varnel {
namespace {

// BackupName adds ".bak" for the first and ".bakN" from 2 on; NameBeforeBackup undoes that in any
// case of "bak", but refuses "bak1", a leading zero, an empty base name and a missing dot.
TEST(BackupNames, RowOfNamesAndTheNameBefore) {
  EXPECT_EQ(BackupName("Film.srt", 1), "Film.srt.bak");
  EXPECT_EQ(BackupName("Film.srt", 2), "Film.srt.bak2");
  // The base name keeps its case and its non-ASCII letters; only the suffix is added.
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

// Per the cases: the walk goes .bak, .bak2, .bak3 while the callback reports each present and
// answers the last; a gap ends it, so .bak3 after a missing .bak2 is never reached, and without
// .bak there is none.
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

// One folder in memory. Names are compared as Windows does when
// `ignoreCase`, and keep the spelling they were made with.
class FakeFolder : public FolderListing {
 public:
  // Name to contents, each name spelled as it was when the file was created or last renamed or
  // written.
  std::map<NativeText, Bytes> files;
  // Inspect reports these as not replaceable; writes and deletes on them fail.
  std::set<NativeText> readOnly;
  bool ignoreCase = false;
  // Makes every MakeBackup and RestoreBackup fail.
  bool refuseRenames = false;
  // Makes every WriteWholeFile fail, after it has been counted.
  bool refuseWrites = false;
  // Counts every WriteWholeFile call, refused ones included, so a test can require that none was
  // even tried.
  int writes = 0;
  std::function<void(FakeFolder&)> beforeRename;  // another program at work in the folder
  bool incompleteReads = false;                    // every file changes while it is read

  // No entries and no subfolders: the code under test finds files here only through Inspect by
  // name.
  bool Next(FolderEntry&) override { return false; }
  std::unique_ptr<FolderListing> OpenSubfolder(const NativeText&, NativeView) override { return nullptr; }
  ExistingFile Inspect(const NativeText& name, NativeView path, size_t maxBytes) override {
    // Every test passes an empty folder path, so the path must equal the bare name.
    EXPECT_EQ(path, name);
    ExistingFile found;
    auto file = Find(name);
    if (file == files.end()) return found;
    found.exists = found.plainFile = true;
    found.replaceable = !readOnly.count(file->first);
    found.name = file->first;
    // Bytes are given only when the file fits in `maxBytes` and incompleteReads is off; otherwise
    // `complete` is false and `bytes` is left as constructed.
    found.complete = file->second.size() <= maxBytes && !incompleteReads;
    if (found.complete) found.bytes = file->second;
    return found;
  }
  // Matches the name under the configured case rule, then stores the contents under the new
  // spelling.
  bool WriteWholeFile(const NativeText& name, NativeView path, std::string_view bytes) override {
    EXPECT_EQ(path, name);
    ++writes;
    auto file = Find(name);
    if (refuseWrites || (file != files.end() && readOnly.count(file->first))) return false;
    // Erasing first lets the written spelling replace the old one: with ignoreCase, writing F.SRT
    // over F.srt leaves only F.SRT.
    if (file != files.end()) files.erase(file);
    files[name] = Bytes(bytes);
    return true;
  }
  // Making and restoring a backup are both plain renames here.
  bool MakeBackup(const NativeText& name, NativeView, const NativeText& backupName, NativeView) override {
    return Rename(name, backupName);
  }
  bool RestoreBackup(const NativeText& backupName, NativeView, const NativeText& name, NativeView) override {
    return Rename(backupName, name);
  }
  // Deleting a missing or read-only file fails and changes nothing.
  bool DeleteDocument(const NativeText& name, NativeView) override {
    auto file = Find(name);
    if (file == files.end() || readOnly.count(file->first)) return false;
    files.erase(file);
    return true;
  }

 private:
  // A linear search, because the map orders names case-sensitively while Same may ignore case.
  std::map<NativeText, Bytes>::iterator Find(const NativeText& name) {
    for (auto file = files.begin(); file != files.end(); ++file) {
      if (Same(file->first, name)) return file;
    }
    return files.end();
  }
  // Equal length, then byte by byte, upper-casing ASCII letters only when ignoreCase is set.
  bool Same(NativeView a, NativeView b) const {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (ignoreCase ? UpperAscii(a[i]) != UpperAscii(b[i]) : a[i] != b[i]) return false;
    }
    return true;
  }
  bool Rename(const NativeText& from, const NativeText& to) {
    // std::exchange clears the hook before calling it, so the meddling happens once, at the first
    // rename only.
    if (auto meddle = std::exchange(beforeRename, nullptr)) meddle(*this);
    auto file = Find(from);
    // Refused, with the source gone, or with the target name taken under the case rule: a rename
    // never overwrites.
    if (refuseRenames || file == files.end() || Find(to) != files.end()) return false;
    Bytes bytes = std::move(file->second);
    files.erase(file);
    // The moved file takes the target's spelling.
    files[to] = std::move(bytes);
    return true;
  }
};

// An SRT advertisement document; kOlderDocument is an SSA one with other rows, so it is an
// advertisement document but not the same bytes.
const Bytes kDocument = BuildSrtDocument("10", std::vector<AdLine>{{"5", "A"}});
const Bytes kOlderDocument = BuildSsaDocument(SsaStyle{}, "0", std::vector<AdLine>{{"9", "old"}});
const Bytes kDialogue = "1\r\n00:00:01,000 --> 00:00:02,000\r\nHello.\r\n\r\n";

// Each case checks the kind of placement and the whole folder afterwards.
TEST(PlaceDocument, KeepsEveryFileItDidNotWrite) {
  using Files = std::map<NativeText, Bytes>;
  struct Case {
    const char* what;
    Files before;
    std::function<void(FakeFolder&)> setUp;
    Placed placed;
    Files after;
  } cases[] = {
      {"nothing there", {}, nullptr, Placed::Written, {{"F.SRT", kDocument}}},
      {"the same document", {{"F.SRT", kDocument}}, nullptr, Placed::Unchanged, {{"F.SRT", kDocument}}},
      {"another advertisement document", {{"F.SRT", kOlderDocument}}, nullptr, Placed::Written,
       {{"F.SRT", kDocument}}},
      {"dialogue", {{"F.SRT", kDialogue}}, nullptr, Placed::BackedUp,
       {{"F.SRT", kDocument}, {"F.SRT.bak", kDialogue}}},
      {"dialogue beside backups of the user's own", {{"F.SRT", kDialogue}, {"F.SRT.bak", "x"}, {"F.SRT.bak3", "y"}},
       nullptr, Placed::BackedUp,
       {{"F.SRT", kDocument}, {"F.SRT.bak", "x"}, {"F.SRT.bak2", kDialogue}, {"F.SRT.bak3", "y"}}},
      {"an empty file", {{"F.SRT", ""}}, nullptr, Placed::BackedUp, {{"F.SRT", kDocument}, {"F.SRT.bak", ""}}},
      {"a file cut short", {{"F.SRT", kDocument.substr(0, 20)}}, nullptr, Placed::BackedUp,
       {{"F.SRT", kDocument}, {"F.SRT.bak", kDocument.substr(0, 20)}}},
      {"too large to look at", {{"F.SRT", kDialogue}}, nullptr, Placed::BackedUp,
       {{"F.SRT", kDocument}, {"F.SRT.bak", kDialogue}}},
      {"read-only dialogue", {{"F.SRT", kDialogue}}, [](FakeFolder& f) { f.readOnly.insert("F.SRT"); },
       Placed::Failed, {{"F.SRT", kDialogue}}},
      {"read-only, the same document", {{"F.SRT", kDocument}}, [](FakeFolder& f) { f.readOnly.insert("F.SRT"); },
       Placed::Unchanged, {{"F.SRT", kDocument}}},
      {"no backup can be made", {{"F.SRT", kDialogue}}, [](FakeFolder& f) { f.refuseRenames = true; },
       Placed::Failed, {{"F.SRT", kDialogue}}},
      {"the write fails after the backup", {{"F.SRT", kDialogue}}, [](FakeFolder& f) { f.refuseWrites = true; },
       Placed::Failed, {{"F.SRT", kDialogue}}},
      {"Windows: Film.srt is Film.SRT", {{"F.srt", kDialogue}}, [](FakeFolder& f) { f.ignoreCase = true; },
       Placed::BackedUp, {{"F.SRT", kDocument}, {"F.srt.bak", kDialogue}}},
      // Another run puts its document in the dialogue's place between the
      // look and the backup: that document is never kept as a backup.
      {"replaced by another run meanwhile", {{"F.SRT", kDialogue}},
       [](FakeFolder& f) {
         // Between PlaceDocument's look and its backup rename, the dialogue goes to F.SRT.bak7 and
         // an advertisement document takes F.SRT; the expected folder keeps that document at F.SRT
         // and has no new backup.
         f.beforeRename = [](FakeFolder& g) {
           g.files["F.SRT.bak7"] = kDialogue;
           g.files["F.SRT"] = kOlderDocument;
         };
       },
       Placed::Failed, {{"F.SRT", kOlderDocument}, {"F.SRT.bak7", kDialogue}}},
      // The same while the look read it, so that it found the file incomplete.
      {"replaced while it was read", {{"F.SRT", kDialogue}},
       [](FakeFolder& f) {
         // The first Inspect finds the file incomplete; the hook turns that off so later reads see
         // the replaced bytes.
         f.incompleteReads = true;
         f.beforeRename = [](FakeFolder& g) {
           g.incompleteReads = false;
           g.files["F.SRT.bak7"] = kDialogue;
           g.files["F.SRT"] = kOlderDocument;
         };
       },
       Placed::Failed, {{"F.SRT", kOlderDocument}, {"F.SRT.bak7", kDialogue}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeFolder folder;
    folder.files = c.before;
    // Runs after the files are filled in, so it can mark them read-only or install a hook.
    if (c.setUp) c.setUp(folder);
    EXPECT_EQ(PlaceDocument(folder, "", "F.SRT", kDocument).placed, c.placed);
    EXPECT_EQ(folder.files, c.after);
    // An unchanged placement must not even try a write, refused or not.
    if (c.placed == Placed::Unchanged) {
      EXPECT_EQ(folder.writes, 0);
    }
  }
}

// A write that fails when its batch is committed leaves the folder as it
// was: the file kept for it goes back under its own name.
TEST(PlaceDocument, FailedAtCommitPutsTheBackupBack) {
  // Runs once with exact names and once case-insensitively, where the target is spelled F.SRT
  // while the files are F.srt.
  for (bool ignoreCase : {false, true}) {
    FakeFolder folder;
    folder.ignoreCase = ignoreCase;
    folder.files = {{"F.srt", kDialogue}, {"F.srt.bak", "x"}};
    const auto before = folder.files;
    const Placement placement = PlaceDocument(folder, "", ignoreCase ? "F.SRT" : "F.srt", kDocument);
    ASSERT_EQ(placement.placed, Placed::BackedUp);
    // F.srt.bak already holds the user's file, so the dialogue's backup takes the next name.
    EXPECT_EQ(placement.backupName, "F.srt.bak2");
    // The write never reached its name.
    folder.files.erase(ignoreCase ? "F.SRT" : "F.srt");
    // Renames F.srt.bak2 back to F.srt; F.srt.bak is untouched, so the folder equals its start.
    EXPECT_TRUE(UndoFailedPlacement(folder, "", placement));
    EXPECT_EQ(folder.files, before);
  }
  FakeFolder folder;
  folder.files = {{"F.SRT", kOlderDocument}};
  // An advertisement document is overwritten without a backup; undoing that placement still
  // reports success.
  EXPECT_TRUE(UndoFailedPlacement(folder, "", PlaceDocument(folder, "", "F.SRT", kDocument)));
}

// A run and then a removal leave the folder as it was, less the
// advertisement documents that were there before.
TEST(RemoveDocument, UndoesARun) {
  using Files = std::map<NativeText, Bytes>;
  struct Case {
    const char* what;
    Files before;
    bool ignoreCase;
    Files after;
  } cases[] = {
      {"nothing there", {}, false, {}},
      {"dialogue", {{"F.SRT", kDialogue}}, false, {{"F.SRT", kDialogue}}},
      {"an older advertisement document", {{"F.SRT", kOlderDocument}}, false, {}},
      {"backups of the user's own", {{"F.SRT", kDialogue}, {"F.SRT.bak", "x"}, {"F.SRT.bak2", "y"}}, false,
       {{"F.SRT", kDialogue}, {"F.SRT.bak", "x"}, {"F.SRT.bak2", "y"}}},
      {"Windows: back under its own name", {{"F.srt", kDialogue}}, true, {{"F.srt", kDialogue}}},
      {"Windows: lower case advertisements", {{"F.srt", kOlderDocument}}, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeFolder folder;
    folder.files = c.before;
    folder.ignoreCase = c.ignoreCase;
    // The placement must count as written before its removal is tested.
    ASSERT_TRUE(CountsAsWritten(PlaceDocument(folder, "", "F.SRT", kDocument).placed));
    Removed removed = RemoveDocument(folder, "", "F.SRT");
    EXPECT_TRUE(removed.removed);
    // True exactly when a file was there before and one remains: dialogue came back from its
    // backup; a removed advertisement document leaves the folder empty and restores nothing.
    EXPECT_EQ(removed.restored, c.before.size() > 0 && c.after.size() > 0);
    EXPECT_FALSE(removed.failed);
    EXPECT_EQ(folder.files, c.after);
    // Nothing of it is left to remove.
    Removed again = RemoveDocument(folder, "", "F.SRT");
    EXPECT_FALSE(again.removed || again.restored || again.failed);
    EXPECT_EQ(folder.files, c.after);
  }
}

TEST(RemoveDocument, NeverDeletesOtherFiles) {
  FakeFolder folder;
  folder.files = {{"F.SRT", kDialogue}, {"F.SRT.bak", kDocument}, {"G.SSA", kDocument + "x"}};
  const auto before = folder.files;
  // F.SRT is dialogue, so it stays even though F.SRT.bak holds a document; G.SSA is a document
  // plus one byte, which is not an advertisement document, so it stays as well.
  EXPECT_FALSE(RemoveDocument(folder, "", "F.SRT").removed);
  EXPECT_FALSE(RemoveDocument(folder, "", "G.SSA").removed);
  EXPECT_EQ(folder.files, before);

  // A read-only advertisement document is reported, not deleted.
  folder.files = {{"F.SRT", kDocument}, {"F.SRT.bak", kDialogue}};
  // The read-only document can't be deleted, so the backup must not be restored over it either.
  folder.readOnly.insert("F.SRT");
  Removed removed = RemoveDocument(folder, "", "F.SRT");
  EXPECT_TRUE(removed.failed);
  EXPECT_EQ(folder.files.at("F.SRT"), kDocument);
  EXPECT_EQ(folder.files.at("F.SRT.bak"), kDialogue);
}

// Merging into the movie's own subtitles, and taking it off again.
class MergeBeside : public ::testing::Test {
 protected:
  // Conversion passed to the merge: ASCII text passes through, and any byte of 0x80 or more makes
  // it fail.
  static std::optional<Bytes> Ascii(std::string_view utf8) {
    for (char c : utf8) {
      if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    }
    return Bytes(utf8);
  }
  // Lead-in 10 and the default style.
  MergeAdvertisements Ads(const std::vector<AdLine>& rows) const { return {"10", rows, SsaStyle{}, Ascii}; }
  // What the folder's own subtitles are for the movie F.avi.
  std::vector<OwnSubtitle> Own() const {
    std::vector<NativeText> names;
    for (const auto& [name, bytes] : folder.files) names.push_back(name);
    // Matches the movie F.avi against every name now in the folder; index 0 is that movie's list.
    return OwnSubtitlesOfMovies(std::vector<NativeText>{"F.avi"}, names)[0];
  }
  MovieMerge Run(const std::vector<AdLine>& rows) {
    // kDocument is what gets placed as F.SRT when no own subtitle can take the lines.
    return MergeBesideMovie(folder, "", "F.SRT", kDocument, Own(), Ads(rows));
  }
  // Merges the original directly to get the bytes MergeBesideMovie should have written.
  Bytes Merged(std::string_view original, const std::vector<AdLine>& rows) const {
    MergeResult result = MergeIntoSubtitle(original, SubtitleFileKind::Srt, Ads(rows));
    EXPECT_TRUE(result.merged) << result.reason;
    return result.bytes;
  }
  // Takes the merges off every own subtitle first, then removes any standalone document.
  void RemoveAll() {
    for (const OwnSubtitle& file : Own()) TakeOffMerged(folder, "", file);
    RemoveDocument(folder, "", "F.SRT");
  }

  FakeFolder folder;
  const std::vector<AdLine> lines{{"5", "A"}};
  const std::vector<AdLine> otherLines{{"3", "B"}, {"4", "C"}};
};

TEST_F(MergeBeside, MergesKeepsTheOriginalAndTakesItOffAgain) {
  folder.files = {{"F.avi", "movie"}, {"F.srt", kDialogue}, {"F.en.srt", kDialogue + "en"}};
  const auto before = folder.files;

  MovieMerge first = Run(lines);
  ASSERT_EQ(first.merged.size(), 2u);
  // F.en.srt before F.srt: their sorted order, which is also the order Own() collects the names
  // from the map.
  EXPECT_EQ(first.merged[0].placement.backupName, "F.en.srt.bak");
  EXPECT_EQ(first.merged[1].placement.backupName, "F.srt.bak");
  EXPECT_FALSE(first.document.has_value());  // no file of advertisements alone
  auto merged = before;
  merged["F.srt"] = Merged(kDialogue, lines);
  merged["F.en.srt"] = Merged(kDialogue + "en", lines);
  merged["F.srt.bak"] = kDialogue;
  merged["F.en.srt.bak"] = kDialogue + "en";
  EXPECT_EQ(folder.files, merged);

  // The same run again writes nothing; other lines replace the earlier ones.
  folder.writes = 0;
  MovieMerge again = Run(lines);
  ASSERT_EQ(again.merged.size(), 2u);
  // Same lines as before: both files already hold this merge, so no write is even tried.
  EXPECT_EQ(again.merged[0].placement.placed, Placed::Unchanged);
  EXPECT_EQ(again.merged[1].placement.placed, Placed::Unchanged);
  // The merge is compared with what is already there, so a repeat run costs no write at all.
  EXPECT_EQ(folder.writes, 0);
  MovieMerge other = Run(otherLines);
  ASSERT_EQ(other.merged.size(), 2u);
  EXPECT_EQ(other.merged[0].placement.placed, Placed::Written);  // no second backup
  merged["F.srt"] = Merged(kDialogue, otherLines);
  merged["F.en.srt"] = Merged(kDialogue + "en", otherLines);
  EXPECT_EQ(folder.files, merged);

  // Each merged file comes back from its .bak and the backups go, so the folder is exactly as it
  // started.
  RemoveAll();
  EXPECT_EQ(folder.files, before);
}

TEST_F(MergeBeside, AnEarlierRunsDocumentGivesWayToTheDialogueItKept) {
  // Everything below depends on F.srt and F.SRT naming the same file.
  folder.ignoreCase = true;  // Windows: F.srt and F.SRT are one name
  folder.files = {{"F.avi", "movie"}, {"F.srt", kDialogue}};
  const auto before = folder.files;
  // Plays an earlier run: the dialogue moves to F.srt.bak and an SSA document is written as F.SRT,
  // which on this folder takes F.srt's place.
  ASSERT_EQ(PlaceDocument(folder, "", "F.SRT", kOlderDocument).placed, Placed::BackedUp);

  MovieMerge merge = Run(lines);
  // The earlier document is taken off and its kept dialogue restored as F.srt, which is then
  // merged and backed up again.
  EXPECT_EQ(merge.documentsTakenOff, 1);
  ASSERT_EQ(merge.merged.size(), 1u);
  EXPECT_EQ(merge.merged[0].name, "F.srt");
  EXPECT_EQ(folder.files, (std::map<NativeText, Bytes>{
                              {"F.avi", "movie"}, {"F.srt", Merged(kDialogue, lines)}, {"F.srt.bak", kDialogue}}));
  RemoveAll();
  EXPECT_EQ(folder.files, before);
}

TEST_F(MergeBeside, WithoutAFileToMergeIntoTheMovieGetsTheDocument) {
  using Files = std::map<NativeText, Bytes>;
  struct Case {
    const char* what;
    Files before;
    size_t notMerged;
    bool ownDialogue;  // false: the walk looks inside the film, and no document is put in place here
    Files after;
  } cases[] = {
      {"no own subtitles", {{"F.avi", "m"}, {"G.srt", kDialogue}}, 0, false, {{"F.avi", "m"}, {"G.srt", kDialogue}}},
      {"binary junk", {{"F.avi", "m"}, {"F.srt", Bytes("\x00\x01\xFF junk", 8)}}, 1, true,
       {{"F.avi", "m"}, {"F.srt", Bytes("\x00\x01\xFF junk", 8)}, {"F.SRT", kDocument}}},
      {"an earlier document alone", {{"F.avi", "m"}, {"F.SRT", kDocument}}, 0, false,
       {{"F.avi", "m"}, {"F.SRT", kDocument}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    folder.files = c.before;
    folder.writes = 0;
    MovieMerge merge = Run(lines);
    // In no case is anything merged; only the junk file counts as not merged.
    EXPECT_TRUE(merge.merged.empty());
    EXPECT_EQ(merge.notMerged.size(), c.notMerged);
    EXPECT_EQ(merge.ownDialogue, c.ownDialogue);
    // A document is placed exactly when the folder had dialogue of its own.
    EXPECT_EQ(merge.document.has_value(), c.ownDialogue);
    if (merge.document) {
      EXPECT_TRUE(CountsAsWritten(merge.document->placed));
    }
    EXPECT_EQ(folder.files, c.after);
  }
  // A text the file's encoding (here the system code page, which the test's
  // conversion takes for ASCII) cannot hold leaves that file unmerged.
  const Bytes codePageDialogue = "1\r\n00:00:01,000 --> 00:00:02,000\r\n\xC4\xE3\xBA\xC3\r\n\r\n";
  folder.files = {{"F.avi", "m"}, {"F.srt", codePageDialogue}};
  // The advertisement text has bytes of 0x80 or more, so Ascii rejects it and the merge into F.srt
  // fails.
  MovieMerge merge = Run({{"5", "\xE5\xB9\xBF"}});
  ASSERT_EQ(merge.notMerged.size(), 1u);
  EXPECT_EQ(folder.files.at("F.srt"), codePageDialogue);
  // With its only own subtitle unmerged, the movie gets the standalone document; names are
  // case-sensitive here, so F.SRT stands beside the untouched F.srt.
  EXPECT_EQ(folder.files.at("F.SRT"), kDocument);
}

}  // namespace
}  // namespace varnel
