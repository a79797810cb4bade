// The operating system's side of a run, one implementation per platform
// (host_posix.cpp, host_win.cpp).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "batch/batch_host.h"
#include "batch/native_text.h"

namespace varnel {

// Why an operation failed, in words for the user (UTF-8).
using FailureReason = std::string;

// An open folder of the system's file system. Its operations can also say
// why they failed, in `whyNot`.
class SystemFolder : public FolderListing {
 public:
  virtual std::unique_ptr<SystemFolder> OpenSubfolder(const NativeText& name, NativeView path,
                                                      FailureReason* whyNot) = 0;
  virtual bool WriteWholeFile(const NativeText& name, NativeView path, std::string_view bytes,
                              FailureReason* whyNot) = 0;
  virtual bool MakeBackup(const NativeText& name, const NativeText& backupName, FailureReason* whyNot) = 0;
  virtual bool RestoreBackup(const NativeText& backupName, const NativeText& name, FailureReason* whyNot) = 0;
  virtual bool DeleteDocument(const NativeText& name, FailureReason* whyNot) = 0;

  std::unique_ptr<FolderListing> OpenSubfolder(const NativeText& name, NativeView path) final {
    return OpenSubfolder(name, path, nullptr);
  }
  bool WriteWholeFile(const NativeText& name, NativeView path, std::string_view bytes) final {
    return WriteWholeFile(name, path, bytes, nullptr);
  }
  bool MakeBackup(const NativeText& name, NativeView, const NativeText& backupName, NativeView) final {
    return MakeBackup(name, backupName, nullptr);
  }
  bool RestoreBackup(const NativeText& backupName, NativeView, const NativeText& name, NativeView) final {
    return RestoreBackup(backupName, name, nullptr);
  }
  bool DeleteDocument(const NativeText& name, NativeView) final { return DeleteDocument(name, nullptr); }
};

// The folder `folder`, opened; null when it cannot be, `whyNot` then says why.
std::unique_ptr<SystemFolder> OpenFolderListing(const NativeText& folder,
                                                FailureReason* whyNot = nullptr);

// Writes the file at `path` as an open folder's WriteWholeFile does: the whole
// file or nothing, an existing one replaced in one step by a finished copy,
// so it is either wholly new or exactly as it was. An existing read-only
// target is refused (on Windows also a hidden or system one, or one open
// elsewhere), as is anything that is not a plain file.
bool WriteWholeFile(const NativeText& path, std::string_view bytes, FailureReason* whyNot = nullptr);

#ifdef _WIN32
// Where the system cannot write a file out without a flush of the disk's
// cache (Windows 7, Wine), an open folder's writes are made as a single
// write is, each flushed and put in place at once; with `stage`, they are
// staged and put in place at the commit as elsewhere, each flushed on its
// own then. For the tests, which run where that is so.
void StageWritesWithoutWriteOut(bool stage);
#endif

// Roots of the fixed (local hard) drives, "C:" and so on, in alphabetical
// order; empty where the system has no drive letters.
std::vector<NativeText> ListFixedDrives();

// Dispatches the window messages waiting for this thread; a quit request
// stays in the queue. Does nothing where there is no window system.
void ProcessPendingEvents();

// How many writes a walk may stage before their commit: as many as the files
// this process may hold open leave room for, up to a few thousand.
size_t MostStagedWrites();

// The host of a real run: the functions above.
class SystemHost : public BatchHost {
 public:
  std::unique_ptr<FolderListing> ListFolder(const NativeText& folder) override {
    return OpenFolderListing(folder);
  }
  std::vector<NativeText> ListFixedDrives() override { return varnel::ListFixedDrives(); }
  void ProcessPendingEvents() override { varnel::ProcessPendingEvents(); }
  size_t MostStagedWrites() const override { return varnel::MostStagedWrites(); }
};

}  // namespace varnel
