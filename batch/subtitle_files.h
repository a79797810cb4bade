// The subtitle files beside the movies of one folder: what a run and a removal
// do with each, decided here once for every host, against the open folder
// (batch_host.h).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "batch/batch_host.h"
#include "batch/native_text.h"
#include "batch/own_subtitles.h"
#include "subtitle/merge.h"
#include "subtitle/text.h"

namespace varnel {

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

// Puts `document` under `name` in the open `folder`, whose path is
// `folderPath` (ending with the separator): leaves a file that holds it
// already alone, replaces an advertisement document, and first renames any
// other file to its first free backup name. Written and BackedUp mean the
// write was accepted: it may be staged, and is in place only once the
// folder's batch is committed without naming it among the failed writes.
Placement PlaceDocument(FolderListing& folder, NativeView folderPath, const NativeText& name,
                        std::string_view document);

// For a write of PlaceDocument that failed at its commit: the file kept
// under a backup name for it goes back under its own name, so the folder is
// as it was before. Nothing to do for a write that made no backup. False
// when the backup could not be put back (it stays under its backup name).
bool UndoFailedPlacement(FolderListing& folder, NativeView folderPath, const Placement& placement);

// What a removal did with one subtitle name.
struct Removed {
  bool removed = false;   // an advertisement document was deleted
  bool restored = false;  // and the newest backup put back in its place
  bool failed = false;
  NativeText restoredName;  // the name the backup was put back under
  bool writtenBack = false;  // TakeOffMerged: the original written back, maybe staged
};

// Deletes `name` when it is an advertisement document, then puts back its
// newest backup. Any other file is left alone.
Removed RemoveDocument(FolderListing& folder, NativeView folderPath, const NativeText& name);

// One own subtitle file of a movie that holds the run's advertisements.
struct MergedFile {
  NativeText name;
  // Unchanged: it held them already and was left alone. Written: the merged
  // file replaces an earlier merge. BackedUp: merged the first time, the
  // original kept under `backupName` (`keptName` is the file's own name).
  // Written and BackedUp may be staged, as PlaceDocument's writes are.
  Placement placement;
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
  // own subtitle file takes the advertisements.
  std::optional<Placement> document;
  // False when nothing of the movie's own is beside it, only advertisement
  // documents of earlier runs (listed below, left as they are) or nothing at
  // all: its dialogue, if any, is inside the film (MergeFromFilm), and no
  // document is put in place.
  bool ownDialogue = true;
  std::vector<NativeText> advertisementDocuments;
};

// Beside one movie in the open `folder` (path `folderPath`), whose own
// subtitle files are `own` and whose document of the run is `document` under
// `documentName`: merges the advertisements into each own subtitle file,
// keeping the original under its first free backup name before its first
// merge. An advertisement document of an earlier run among them is taken off
// first (as RemoveDocument does), so that its backup, the movie's dialogue,
// is back and merged in turn. When nothing can be merged, the document is put
// in place by PlaceDocument and nothing else changes; when there is nothing
// of the movie's own at all, not even that (see MovieMerge::ownDialogue).
MovieMerge MergeBesideMovie(FolderListing& folder, NativeView folderPath, const NativeText& documentName,
                            std::string_view document, std::span<const OwnSubtitle> own,
                            const MergeAdvertisements& advertisements);

// What a merging run did beside a film that has nothing of its own beside it.
struct FilmMerge {
  // The film's dialogue track brought out beside it (Film.chi.ass,
  // Film.und.srt, ...) with the advertisements merged in: Written, and maybe
  // staged, as PlaceDocument's writes are.
  std::optional<MergedFile> made;
  // The film, and why its dialogue is not brought out (damaged, pictures).
  std::optional<UnmergedFile> notMerged;
  // Nothing is written beside the film: its subtitles are pictures, which
  // any file there would hide.
  bool skipped = false;
  // The run's document, as without merging: the film holds no dialogue
  // that a file beside it would hide, or it cannot be read.
  std::optional<Placement> document;
};

// Beside the movie `movieName` of the open `folder`, with nothing of its own
// beside it: reads the film's dialogue track (only what its index names) and
// puts it beside the film in the track's own format with the advertisements
// merged in, under the film's name, the track's language and the format's
// extension. The film itself is only read.
FilmMerge MergeFromFilm(FolderListing& folder, NativeView folderPath, const NativeText& movieName,
                        const NativeText& documentName, std::string_view document,
                        const MergeAdvertisements& advertisements);

// What a removal did beside one movie.
struct MovieRemoval {
  int removed = 0;   // documents deleted and own files taken off
  int restored = 0;  // backups put back
  int failed = 0;
  // Own files whose original is written back (maybe staged).
  std::vector<NativeText> writtenBack;
};

// Takes the advertisements off beside one movie: each of `documentNames`
// that is an advertisement document (RemoveDocument), and the merged
// advertisements of each own subtitle file (TakeOffMerged).
MovieRemoval RemoveBesideMovie(FolderListing& folder, NativeView folderPath,
                               std::span<const NativeText> documentNames, std::span<const OwnSubtitle> own);

// Takes merged advertisements off the own subtitle file `file`: it holds
// again what it held before its first merge. The backup made then, when it
// holds the same, is put back in its place (removed and restored); otherwise
// the original is written back (`writtenBack`: a write that may be staged,
// done once its batch is committed) and every backup stays. A file that a
// merging run made from the film's own track, untouched since, is deleted:
// the film still holds what it held. A file without merged advertisements is
// left alone.
Removed TakeOffMerged(FolderListing& folder, NativeView folderPath, const OwnSubtitle& file);

// The most bytes of an existing file that are read to look at it; a larger
// file is never an advertisement document of any run.
inline constexpr size_t kMostDocumentBytes = size_t{8} << 20;

}  // namespace varnel
