// The subtitle files beside the movies of one folder: what a run and a removal
// do with each, decided here once for every host.
#pragma once

#include <cstddef>
#include <string_view>

#include "batch/native_text.h"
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
};

// Deletes `name` when it is an advertisement document, then puts back its
// newest backup. Any other file is left alone.
Removed RemoveDocument(SubtitleFiles& folder, const NativeText& name);

// The most bytes of an existing file that are read to look at it; a larger
// file is never an advertisement document of any run.
inline constexpr size_t kMostDocumentBytes = size_t{8} << 20;

}  // namespace varnel
