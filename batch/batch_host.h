// The host side of a run: the file system and the event pump.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "batch/native_text.h"
#include "container/byte_source.h"
#include "subtitle/text.h"

namespace varnel {

struct FolderEntry {
  NativeText name;          // the name only, as the file system spells it
  bool isFolder = false;    // a folder, or a link or junction to one
  bool isLink = false;      // a symbolic link or junction (never entered)
};

// What is found under a name in a folder.
struct ExistingFile {
  bool exists = false;       // anything of that name, a folder or link too
  bool plainFile = false;    // a plain file, not a folder or a link
  bool replaceable = false;  // a plain file the host would write over or delete
  bool complete = false;     // `bytes` hold the whole file
  NativeText name;           // as the file system spells it (its case on Windows)
  Bytes bytes;
};

// A staged write that could not be put in place when its batch was committed.
struct FailedWrite {
  NativeText path;  // the whole path given to WriteWholeFile
  std::string why;  // in words for the user (UTF-8); may be empty
};

// One open folder: its listing, and what a run does by name inside it. This
// is the one interface through which the core sees a folder: the walk lists
// and enters folders through it, and the decisions of what happens beside a
// movie (batch/subtitle_files.h) are written against it. Every operation
// works relative to the folder as it was opened, so a folder renamed or
// swapped for a link in the meantime is never left for another place, and
// the cost of an operation does not grow with the folder's depth.
//
// Every operation also receives the whole path of what it works on (a folder's
// path ends with the separator): hosts that report or guard use it; the
// system's hosts work by name alone.
//
// Writes are made in batches. WriteWholeFile may leave the new document
// under a temporary name (or none) and only stage it; CommitWrites then puts
// every staged write of the walk in place, with one flush of the disk for
// the whole batch instead of one per file. Until its commit a staged write
// is nowhere to be seen under its name: the name still holds what it held
// before (or nothing), and a run that ends before the commit leaves it so.
// Renames and deletions (MakeBackup, RestoreBackup, DeleteDocument) are never
// staged: they are done when they return. The core
//   - commits after at most BatchHost::MostStagedWrites staged writes or a
//     fraction of a second, at the end of every walk, and before a stopped
//     run ends;
//   - counts a write, and reports a backup made for it, only once its
//     commit has not named it among the failed ones;
//   - puts a backup made for a write back under its own name when the write
//     fails at its commit;
//   - looks at no name (Inspect) expecting to see a staged write there.
// A host that writes at once simply reports nothing at the commit.
class FolderListing {
 public:
  virtual ~FolderListing() = default;
  // Every entry, "." and ".." included, in the order the file system lists
  // them. False at the end, or when the listing failed; after that it stays
  // false. The folder stays open for the operations below.
  virtual bool Next(FolderEntry& entry) = 0;
  // The subfolder `name`, opened through this folder. Null when it cannot be
  // opened or is not a folder now: a link put in its place is never followed.
  virtual std::unique_ptr<FolderListing> OpenSubfolder(const NativeText& name, NativeView path) = 0;
  // Writes the file `name` in this folder, all or nothing: on failure no
  // partial file is left, and an existing file is either wholly replaced or
  // left as it was. Refuses an existing read-only target (on Windows also
  // hidden, system, or open elsewhere) and anything that is not a plain file.
  // True when the document is written, or staged to be put in place by the
  // next CommitWrites; `bytes` need not outlive the call. False when it is
  // refused or failed now (nothing staged).
  virtual bool WriteWholeFile(const NativeText& name, NativeView path, std::string_view bytes) = 0;
  // Puts in place every write staged through this folder or any other folder
  // of the same walk (the folder the walk started from and every folder
  // opened through it) since the last commit, and returns those that failed
  // now: each of them left its name as it was. Every other write that
  // WriteWholeFile accepted since the last commit is in place when this
  // returns, its data made durable before its name was put in place (a power
  // cut right after may still leave the name as it was before, never a
  // partial file). Cheap when nothing is staged. The default: a folder that
  // writes at once has nothing to do.
  virtual std::vector<FailedWrite> CommitWrites() { return {}; }

  // What the subtitle files beside the movies need (see subtitle_files.h).
  // A folder that holds no files of its own (a test's) finds nothing there,
  // and makes, restores or deletes nothing.
  //
  // The entry `name`, not followed when it is a link; a plain file's bytes
  // when it holds at most `maxBytes`. A folder whose whole listing has been
  // read may answer that a name it did not list is free without looking, on
  // a file system that spells every name as it lists it; a write then staged
  // under that name fails at its commit, leaving the file alone, should a
  // file have it after all (made since the listing).
  virtual ExistingFile Inspect(const NativeText& name, NativeView path, size_t maxBytes) {
    (void)name, (void)path, (void)maxBytes;
    return {};
  }
  // Renames the file `name` to `backupName`, never replacing an entry of that
  // name; refuses a file that WriteWholeFile would not replace.
  virtual bool MakeBackup(const NativeText& name, NativeView path, const NativeText& backupName,
                          NativeView backupPath) {
    (void)name, (void)path, (void)backupName, (void)backupPath;
    return false;
  }
  // Renames the backup `backupName` back to `name`, never replacing an entry
  // of that name.
  virtual bool RestoreBackup(const NativeText& backupName, NativeView backupPath, const NativeText& name,
                             NativeView path) {
    (void)backupName, (void)backupPath, (void)name, (void)path;
    return false;
  }
  // Deletes the file `name`; refuses a file that WriteWholeFile would not
  // replace.
  virtual bool DeleteDocument(const NativeText& name, NativeView path) {
    (void)name, (void)path;
    return false;
  }
  // The plain file `name` opened for reading only, to read a film's subtitle
  // tracks at any offset; null when it cannot be opened or is not a plain
  // file (a link is not followed). Nothing is ever written through it, and
  // other programs may go on reading, writing and deleting the file.
  virtual std::unique_ptr<ByteSource> OpenForReading(const NativeText& name, NativeView path) {
    (void)name, (void)path;
    return nullptr;
  }
};

// An open folder that passes every operation on to another one: the base of
// hosts that watch, guard or change what a run does. A subclass that overrides
// OpenSubfolder wraps the subfolder it opens in its own kind again, so that
// the whole walk goes through it.
class ForwardingFolder : public FolderListing {
 public:
  explicit ForwardingFolder(std::unique_ptr<FolderListing> inner) : inner_(std::move(inner)) {}
  bool Next(FolderEntry& entry) override { return inner_->Next(entry); }
  std::unique_ptr<FolderListing> OpenSubfolder(const NativeText& name, NativeView path) override {
    return inner_->OpenSubfolder(name, path);
  }
  bool WriteWholeFile(const NativeText& name, NativeView path, std::string_view bytes) override {
    return inner_->WriteWholeFile(name, path, bytes);
  }
  std::vector<FailedWrite> CommitWrites() override { return inner_->CommitWrites(); }
  ExistingFile Inspect(const NativeText& name, NativeView path, size_t maxBytes) override {
    return inner_->Inspect(name, path, maxBytes);
  }
  bool MakeBackup(const NativeText& name, NativeView path, const NativeText& backupName,
                  NativeView backupPath) override {
    return inner_->MakeBackup(name, path, backupName, backupPath);
  }
  bool RestoreBackup(const NativeText& backupName, NativeView backupPath, const NativeText& name,
                     NativeView path) override {
    return inner_->RestoreBackup(backupName, backupPath, name, path);
  }
  bool DeleteDocument(const NativeText& name, NativeView path) override {
    return inner_->DeleteDocument(name, path);
  }
  std::unique_ptr<ByteSource> OpenForReading(const NativeText& name, NativeView path) override {
    return inner_->OpenForReading(name, path);
  }

 protected:
  FolderListing& inner() { return *inner_; }

 private:
  std::unique_ptr<FolderListing> inner_;
};

class BatchHost {
 public:
  virtual ~BatchHost() = default;

  // The folder where a walk starts, opened by its path (which ends with the
  // separator); null when it cannot be opened.
  virtual std::unique_ptr<FolderListing> ListFolder(const NativeText& folder) = 0;
  // Roots of the fixed drives ("C:" ...), alphabetical; none outside Windows.
  virtual std::vector<NativeText> ListFixedDrives() = 0;
  // Lets the window handle what is waiting, a Start click included.
  virtual void ProcessPendingEvents() = 0;
  // How many writes a walk stages at most before it commits them: each may
  // hold a file of the system's open until then, and each commit costs a
  // flush of the disk.
  virtual size_t MostStagedWrites() const { return 256; }
  // A file that a run did not write was kept under a backup name before the
  // run's document took its place; told once that document is in place
  // (its batch committed).
  virtual void BackupMade(NativeView path, NativeView backupPath) { (void)path, (void)backupPath; }
  // A movie's own subtitle file holds the run's advertisements now (or held
  // them already).
  virtual void Merged(NativeView path) { (void)path; }
  // A movie's own subtitle file that the advertisements cannot be merged
  // into, and why; it is left as it is.
  virtual void NotMerged(NativeView path, std::string_view reason) { (void)path, (void)reason; }
  // A movie beside which nothing is written, and why: any file there would
  // hide the dialogue inside it, which no file can bring out.
  virtual void MovieSkipped(NativeView path, std::string_view reason) { (void)path, (void)reason; }
};

}  // namespace varnel
