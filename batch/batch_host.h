// The host side of a run: the file system and the event pump.
#pragma once

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "batch/native_text.h"
#include "batch/subtitle_files.h"

namespace varnel {

struct FolderEntry {
  NativeText name;          // the name only, as the file system spells it
  bool isFolder = false;    // a folder, or a link or junction to one
  bool isLink = false;      // a symbolic link or junction (never entered)
};

// One open folder: its listing, and what a run does by name inside it. Every
// operation works relative to the folder as it was opened, so a folder renamed
// or swapped for a link in the meantime is never left for another place, and
// the cost of an operation does not grow with the folder's depth.
//
// Every operation also receives the whole path of what it works on (a folder's
// path ends with the separator): hosts that report or guard use it; the
// system's hosts work by name alone.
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
  virtual bool WriteWholeFile(const NativeText& name, NativeView path, std::string_view bytes) = 0;

  // What the subtitle files beside the movies need (see subtitle_files.h).
  // A folder that holds no files of its own (a test's) finds nothing there,
  // and makes, restores or deletes nothing.
  //
  // The entry `name`, not followed when it is a link; a plain file's bytes
  // when it holds at most `maxBytes`.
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
  // A file that a run did not write was kept under a backup name before the
  // run's document took its place.
  virtual void BackupMade(NativeView path, NativeView backupPath) { (void)path, (void)backupPath; }
  // A movie's own subtitle file holds the run's advertisements now (or held
  // them already).
  virtual void Merged(NativeView path) { (void)path; }
  // A movie's own subtitle file that the advertisements cannot be merged
  // into, and why; it is left as it is.
  virtual void NotMerged(NativeView path, std::string_view reason) { (void)path, (void)reason; }
};

}  // namespace varnel
