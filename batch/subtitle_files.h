// The subtitle files beside the movies of one folder: what a run and a removal
// do with each, decided here once for every host.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "batch/native_text.h"
#include "batch/own_subtitles.h"
#include "subtitle/merge.h"
#include "subtitle/text.h"

namespace varnel {

// What is found under a name in a folder.
struct ExistingFile {
  bool exists = false;       // anything of that name, a folder or link too
  bool plainFile = false;    // a plain file, not a folder or a link
  bool replaceable = false;  // a plain file the host would write over or delete
  bool complete = false;     // `bytes` hold the whole file
  NativeText name;           // as the file system spells it (its case on Windows)
  Bytes bytes;
};

// The operations on the files of one open folder, by name within it.
class SubtitleFiles {
 public:
  virtual ~SubtitleFiles() = default;

  // Looks at `name` without following a link; reads a plain file's bytes when
  // it holds at most `maxBytes` (none are read for 0).
  virtual ExistingFile Inspect(const NativeText& name, size_t maxBytes) = 0;
  // The document written whole in place of `name` or nothing, as the host's
  // writes always are; refuses what the host never replaces.
  virtual bool WriteDocument(const NativeText& name, std::string_view bytes) = 0;
  // Renames `name` to `backupName`, never replacing a file of that name.
  virtual bool MakeBackup(const NativeText& name, const NativeText& backupName) = 0;
  // Renames `backupName` back to `name`, never replacing a file of that name.
  virtual bool RestoreBackup(const NativeText& backupName, const NativeText& name) = 0;
  // Deletes the plain file `name`; refuses what the host never replaces.
  virtual bool DeleteDocument(const NativeText& name) = 0;
};

// What became of one subtitle file of a run.
enum class Placed {
  Written,    // written new, or an advertisement document replaced
  Unchanged,  // it held exactly the document already, and was left alone
  BackedUp,   // another file was renamed to a backup, then the document written
  Failed,     // nothing written (another file stays as it was)
};
bool CountsAsWritten(Placed placed);

struct Placement {
  Placed placed = Placed::Failed;
  NativeText keptName;    // for BackedUp: the other file's name, as spelt on disk
  NativeText backupName;  // and the name it is kept under now
};

// Puts `document` under `name`: leaves a file that holds it already alone,
// replaces an advertisement document, and first renames any other file to
// its first free backup name.
Placement PlaceDocument(SubtitleFiles& folder, const NativeText& name, std::string_view document);

// What a removal did with one subtitle name.
struct Removed {
  bool removed = false;   // an advertisement document was deleted
  bool restored = false;  // and the newest backup put back in its place
  bool failed = false;
  NativeText restoredName;  // the name the backup was put back under
};

// Deletes `name` when it is an advertisement document, then puts back its
// newest backup. Any other file is left alone.
Removed RemoveDocument(SubtitleFiles& folder, const NativeText& name);

// One own subtitle file of a movie that holds the run's advertisements now.
struct MergedFile {
  NativeText name;
  bool changed = false;   // written now; else it held them already and was left alone
  NativeText backupName;  // the original kept under this name now, when merged the first time
};

// One own subtitle file of a movie that was left as it was, and why.
struct UnmergedFile {
  NativeText name;
  std::string reason;
};

// What a merging run did beside one movie.
struct MovieMerge {
  std::vector<MergedFile> merged;
  std::vector<UnmergedFile> notMerged;  // reported; failed writes and backups are not among them
  int documentsTakenOff = 0;            // advertisement documents of earlier runs
  // The run's own document, put in place as without merging when not one
  // own subtitle file holds the advertisements.
  std::optional<Placement> document;
};

// Beside one movie, whose own subtitle files are `own` and whose document of
// the run is `document` under `documentName`: merges the advertisements into
// each own subtitle file, keeping the original under its first free backup
// name before its first merge. An advertisement document of an earlier run
// among them is taken off first (as RemoveDocument does), so that its backup,
// the movie's dialogue, is back and merged in turn. When nothing can be
// merged, the document is put in place by PlaceDocument and nothing else
// changes.
MovieMerge MergeBesideMovie(SubtitleFiles& folder, const NativeText& documentName, std::string_view document,
                            std::span<const OwnSubtitle> own, const MergeAdvertisements& advertisements);

// Takes merged advertisements off the own subtitle file `file`: it holds
// again what it held before its first merge, and the backup made then, when
// it holds the same, is put back in its place (counted as removed and
// restored); otherwise the file is written back and every backup stays. A
// file without merged advertisements is left alone.
Removed TakeOffMerged(SubtitleFiles& folder, const OwnSubtitle& file);

// The most bytes of an existing file that are read to look at it; a larger
// file is never an advertisement document of any run.
inline constexpr size_t kMostDocumentBytes = size_t{8} << 20;

}  // namespace varnel
