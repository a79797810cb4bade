// The subtitle files beside the movies of one folder: what a run and a removal
// do with each, decided here once for every host, against the open folder
// (batch_host.h).
#pragma once

#include <cstddef>
#include <string_view>

#include "batch/batch_host.h"
#include "batch/native_text.h"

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
};

// Deletes `name` when it is an advertisement document, then puts back its
// newest backup. Any other file is left alone.
Removed RemoveDocument(FolderListing& folder, NativeView folderPath, const NativeText& name);

// The most bytes of an existing file that are read to look at it; a larger
// file is never an advertisement document of any run.
inline constexpr size_t kMostDocumentBytes = size_t{8} << 20;

}  // namespace varnel
