// File system host on Windows. Every path is UTF-16 and goes to the wide (W)
// functions in the long form, so names outside the system code page are found
// and written, folders deeper than 260 characters are walked, and a name is
// never read as a device (NUL, CON) or cut at a trailing dot.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/encoding.h"
#include "platform/flush_per_disk.h"
#include "platform/host.h"
#include "platform/long_path_win.h"
#include "platform/reparse_point_win.h"
#include "platform/temporary_name.h"
#include "platform/window_messages_win.h"

namespace varnel {

namespace {

bool Fail(FailureReason* whyNot, const char* reason) {
  if (whyNot) *whyNot = reason;
  return false;
}

// The system's wording of a Win32 error code.
bool FailWithError(FailureReason* whyNot, DWORD error) {
  if (!whyNot) return false;
  wchar_t* message = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  NativeText text(message ? message : L"", length);
  LocalFree(message);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
    text.pop_back();
  }
  *whyNot = text.empty() ? "error " + std::to_string(error) : Utf8FromNative(text);
  return false;
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool IsLink(const WIN32_FIND_DATAW& data) {
  return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsLinkReparseTag(data.dwReserved0);
}

// The directory entry of `path` itself: a link is looked at, not followed,
// and the name comes as the file system spells it.
bool FindEntry(const NativeText& path, WIN32_FIND_DATAW& data) {
  HANDLE find = FindFirstFileExW(path.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  return true;
}

bool WriteAll(HANDLE file, std::string_view bytes, FailureReason* whyNot) {
  while (!bytes.empty()) {
    DWORD chunk = static_cast<DWORD>(bytes.size() < (1u << 30) ? bytes.size() : (1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) return FailWithError(whyNot, GetLastError());
    bytes.remove_prefix(written);
  }
  return true;
}

// Random bits for temporary names: seeded once from the clock and the process,
// then stepped on; CREATE_NEW, not the name, keeps a temporary file from
// taking the place of another.
NativeText NewTemporaryName() {
  static uint64_t state = [] {
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    return static_cast<uint64_t>(counter.QuadPart) ^ (static_cast<uint64_t>(GetCurrentProcessId()) << 32);
  }();
  return TemporaryName<wchar_t>(NextRandomBits(state));
}

NativeText FolderOf(const NativeText& path) {
  size_t end = path.size();
  while (end > 0 && !IsSeparator(path[end - 1])) --end;
  return path.substr(0, end);
}

// Why an existing entry is never replaced, renamed away or deleted, by what
// it is (`isLink`: a link or junction); null for a file that may be.
const char* Refusal(DWORD attributes, bool isLink) {
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return "a folder of that name exists";
  if (isLink) return "a link of that name exists";
  // Checked here rather than left to the system: Wine lets an administrator
  // replace such files, and the rule should not depend on who runs the
  // program.
  if (attributes & FILE_ATTRIBUTE_READONLY) return "the existing file is read-only";
  if (attributes & FILE_ATTRIBUTE_HIDDEN) return "the existing file is hidden";
  if (attributes & FILE_ATTRIBUTE_SYSTEM) return "the existing file is a system file";
  return nullptr;
}

// Why an existing file at `path` must be left alone, or null when it may be
// replaced: what it is, and whether another program holds it open.
const char* WhyNotReplace(const NativeText& path, DWORD attributes) {
  // The tag tells a link from other reparse points; one whose entry cannot
  // be looked at counts as a link.
  WIN32_FIND_DATAW data{};
  const bool isLink = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) && (!FindEntry(path, data) || IsLink(data));
  if (const char* refusal = Refusal(attributes, isLink)) return refusal;
  // A file open in another program (a player showing it, an editor) is left
  // alone: an exclusive open fails with a sharing violation then. The reparse
  // point itself is opened, so a placeholder is not fetched from the cloud.
  HANDLE probe = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (probe == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) return "the file is open in another program";
    return nullptr;  // the move below says what is wrong
  }
  CloseHandle(probe);
  return nullptr;
}

// The path the system reaches when it opens `path` (a file or a folder),
// links resolved; empty when it cannot be opened.
NativeText FinalPath(const NativeText& path) {
  HANDLE handle = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {};
  NativeText final(1024, L'\0');
  DWORD length = GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()), 0);
  if (length >= final.size()) {
    final.resize(length + 1);
    length = GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()), 0);
  }
  CloseHandle(handle);
  final.resize(length < final.size() ? length : 0);
  return final;
}

// Whether the file `name` of the folder at `folderPath` is the file itself
// and not another one that a link of that name leads to. Under Wine a link
// of the Unix file system to a file shows no sign of being one, and a rename
// or a deletion through it would reach the file it points to, wherever that
// is; the final path the system opens tells.
bool IsInItsFolder(const NativeText& folderPath, const NativeText& name) {
  const NativeText file = FinalPath(folderPath + name);
  NativeText folder = FinalPath(folderPath);
  if (file.empty() || folder.empty()) return false;
  if (!IsSeparator(folder.back())) folder += L'\\';
  return file.size() == folder.size() + name.size() &&
         CompareStringOrdinal(file.data(), static_cast<int>(file.size()), (folder + name).data(),
                              static_cast<int>(file.size()), TRUE) == CSTR_EQUAL;
}

// The file `name` of the folder at `folderPath` (long form), looked at
// before it is renamed away or deleted.
bool MayChange(const NativeText& folderPath, const NativeText& name, FailureReason* whyNot) {
  const NativeText path = folderPath + name;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return FailWithError(whyNot, GetLastError());
  if (const char* refusal = WhyNotReplace(path, attributes)) return Fail(whyNot, refusal);
  if (!IsInItsFolder(folderPath, name)) return Fail(whyNot, "a link of that name exists");
  return true;
}

// Renames `from` to `to` (long forms), never replacing an entry named `to`.
bool RenameWithoutReplacing(const NativeText& from, const NativeText& to, FailureReason* whyNot) {
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return true;
  const DWORD error = GetLastError();
  if (error == ERROR_SHARING_VIOLATION) return Fail(whyNot, "the file is open in another program");
  return FailWithError(whyNot, error);
}

// Reads the whole file at `path` (long form), `size` bytes long as it was
// looked at; shared with every other program as they allow.
bool ReadWhole(const NativeText& path, size_t size, Bytes& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bytes.resize(size);
  size_t done = 0;
  bool ok = true;
  while (ok && done < size) {
    DWORD chunk = static_cast<DWORD>(size - done < (1u << 30) ? size - done : (1u << 30));
    DWORD read = 0;
    ok = ReadFile(file, bytes.data() + done, chunk, &read, nullptr) && read > 0;
    done += read;
  }
  // Grown since it was looked at: not read whole.
  char more;
  DWORD extra = 0;
  ok = ok && ReadFile(file, &more, 1, &extra, nullptr) && extra == 0;
  CloseHandle(file);
  if (!ok) bytes.clear();
  return ok;
}

// NtFlushBuffersFileEx of Windows 8 and later, looked up at run time so that
// the programs still start on Windows 7; null where the system lacks it.
using FlushBuffersFileExFunction = LONG(WINAPI*)(HANDLE file, ULONG flags, void* parameters, ULONG size,
                                                 void* ioStatus);
FlushBuffersFileExFunction FlushBuffersFileEx() {
  static const FlushBuffersFileExFunction function = [] {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll ? reinterpret_cast<FlushBuffersFileExFunction>(
                       reinterpret_cast<void*>(GetProcAddress(ntdll, "NtFlushBuffersFileEx")))
                 : nullptr;
  }();
  return function;
}

// Writes the file's data and metadata out to the disk without asking the disk
// to empty its cache (FLUSH_FLAGS_NO_SYNC); false where the system or the file
// system cannot.
bool WriteOut(HANDLE file) {
  const FlushBuffersFileExFunction flush = FlushBuffersFileEx();
  if (!flush) return false;
  struct {
    void* status;  // an NTSTATUS, or a pointer, as the system's I/O status block
    ULONG_PTR information;
  } ioStatus{};
  constexpr ULONG kNoSync = 0x2;
  return flush(file, kNoSync, nullptr, 0, &ioStatus) >= 0;
}

// A new temporary file beside the file at `path` (long form), open for
// writing and shared with nobody, so another run's clean-up cannot delete it
// while it is open; INVALID_HANDLE_VALUE when it cannot be made.
HANDLE CreateTemporaryBeside(const NativeText& path, NativeText& temporary, FailureReason* whyNot) {
  const NativeText folder = FolderOf(path);
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
    temporary = folder + NewTemporaryName();
    file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (file == INVALID_HANDLE_VALUE) FailWithError(whyNot, GetLastError());
  return file;
}

// Whether the file at `path` (long form) may be written: false when it must
// be left alone; `replace` tells whether there is one now.
bool MayWrite(const NativeText& path, bool& replace, FailureReason* whyNot) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  replace = attributes != INVALID_FILE_ATTRIBUTES;
  if (replace) {
    if (const char* why = WhyNotReplace(path, attributes)) return Fail(whyNot, why);
  } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
    return FailWithError(whyNot, GetLastError());
  }
  return true;
}

// Moves the finished `temporary` file, already on the disk, into the place
// of `path` in one step. A new file never takes the place of one made in the
// meantime: the move fails then, and that file is looked at first. The
// temporary file is gone afterwards either way.
bool PutInPlace(const NativeText& temporary, const NativeText& path, bool replace, FailureReason* whyNot) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt > 0 && !MayWrite(path, replace, whyNot)) break;
    const DWORD flags = (replace ? MOVEFILE_REPLACE_EXISTING : 0) | MOVEFILE_WRITE_THROUGH;
    if (MoveFileExW(temporary.c_str(), path.c_str(), flags)) return true;
    const DWORD error = GetLastError();
    if (!replace && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)) {
      if (attempt == 0) continue;
      Fail(whyNot, "the file keeps changing");
    } else if (error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED) {
      Fail(whyNot, "the file is open in another program");
    } else {
      FailWithError(whyNot, error);
    }
    break;
  }
  DeleteFileW(temporary.c_str());
  return false;
}

// Writes the file at `path`, already in the long form, on its own: made new
// when there is none, an existing plain file replaced. Either way the
// document is written whole under a temporary name first, flushed to the
// disk, and moved into place in one step, so `path` holds, at any moment and
// after any kill or power cut, the whole document or what it held before.
// `absent`: the name was looked at a moment ago, and nothing had it.
bool WriteLongPath(const NativeText& path, std::string_view bytes, bool absent, FailureReason* whyNot) {
  bool replace = false;
  if (!absent && !MayWrite(path, replace, whyNot)) return false;
  NativeText temporary;
  HANDLE file = CreateTemporaryBeside(path, temporary, whyNot);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool ok = WriteAll(file, bytes, whyNot);
  if (ok && !FlushFileBuffers(file)) ok = FailWithError(whyNot, GetLastError());
  if (!CloseHandle(file) && ok) ok = FailWithError(whyNot, GetLastError());
  if (!ok) {
    DeleteFileW(temporary.c_str());
    return false;
  }
  return PutInPlace(temporary, path, replace, whyNot);
}

// Whether writes are staged where the system cannot write a file out
// without a flush of the disk's cache (see StageWritesWithoutWriteOut).
bool stageWithoutWriteOut = false;

// The writes of one walk: at the commit, every document of the batch written
// out to the disk (without waiting for the disk's cache), then one
// FlushFileBuffers per volume, of its newest file, which empties the disk's
// cache for every file before it, and only then the files moved into place,
// in the order staged. Until its commit a document sits in a temporary file
// that is held open and shared with nobody, under a name that no listing
// returns and the next run removes. Where the system lacks the writeout
// (Windows 7, Wine), each file is written as a single write is: flushed and
// put in place at once, nothing staged. Where a file system refuses it,
// each file is flushed on its own at the commit.
class WriteBatch {
 public:
  WriteBatch() = default;
  WriteBatch(const WriteBatch&) = delete;
  WriteBatch& operator=(const WriteBatch&) = delete;
  // Staged writes are never dropped unseen.
  ~WriteBatch() { Commit(); }

  // `absent`: the name was looked at a moment ago, and nothing had it.
  bool Write(const NativeText& longPath, NativeView path, std::string_view bytes, bool absent,
             FailureReason* whyNot) {
    if (!FlushBuffersFileEx() && !stageWithoutWriteOut) return WriteLongPath(longPath, bytes, absent, whyNot);
    Staged staged;
    if (!absent && !MayWrite(longPath, staged.replace, whyNot)) return false;
    staged.file = CreateTemporaryBeside(longPath, staged.temporary, whyNot);
    if (staged.file == INVALID_HANDLE_VALUE) return false;
    bool ok = WriteAll(staged.file, bytes, whyNot);
    // A file whose volume is not known is flushed on its own.
    BY_HANDLE_FILE_INFORMATION info{};
    const bool volumeKnown = ok && GetFileInformationByHandle(staged.file, &info);
    staged.volume = info.dwVolumeSerialNumber;
    if (ok && !volumeKnown) {
      staged.flushed = true;
      if (!FlushFileBuffers(staged.file)) ok = FailWithError(whyNot, GetLastError());
    }
    if (!ok) {
      CloseHandle(staged.file);
      DeleteFileW(staged.temporary.c_str());
      return false;
    }
    staged.target = longPath;
    staged.path = NativeText(path);
    staged_.push_back(std::move(staged));
    return true;
  }

  std::vector<FailedWrite> Commit() {
    std::vector<FailedWrite> failed;
    if (staged_.empty()) return failed;
    std::vector<Staged> staged = std::move(staged_);
    staged_.clear();
    // Every file written out, without waiting for the disk's own cache; where
    // that is not available, flushed on its own.
    for (Staged& write : staged) {
      if (write.flushed || WriteOut(write.file)) continue;
      write.flushed = true;
      if (!FlushFileBuffers(write.file)) write.error = GetLastError();
    }
    // Then one flush per volume, of its newest file, which empties the disk's
    // cache for every file written out before it.
    FlushOncePerDisk(
        staged, [](const Staged& write) { return write.volume; },
        [](const Staged& write) { return FlushFileBuffers(write.file) ? DWORD{0} : GetLastError(); });
    for (Staged& write : staged) {
      DWORD error = write.error;
      FailureReason why;
      if (!CloseHandle(write.file) && error == 0) error = GetLastError();
      // A file there is looked at again: it may have changed since.
      if (error == 0 && write.replace && !MayWrite(write.target, write.replace, &why)) {
        DeleteFileW(write.temporary.c_str());
      } else if (error != 0) {
        FailWithError(&why, error);
        DeleteFileW(write.temporary.c_str());
      } else if (PutInPlace(write.temporary, write.target, write.replace, &why)) {
        continue;
      }
      failed.push_back({std::move(write.path), std::move(why)});
    }
    return failed;
  }

 private:
  struct Staged {
    HANDLE file = INVALID_HANDLE_VALUE;  // the temporary file, open until its commit
    NativeText temporary;                // its path
    NativeText target;                   // where it goes (long form)
    NativeText path;                     // as the core gave it
    bool replace = false;                // a file was there when it was staged
    DWORD volume = 0;
    bool flushed = false;  // flushed on its own already
    DWORD error = 0;       // why that flush failed
  };
  std::vector<Staged> staged_;
};

// A film opened for reading its subtitle tracks. The ranges the reader
// announces are all asked of the system at once, as overlapped reads, so
// that the disk serves them together rather than one seek after another;
// the reads that follow are served from what they brought. Any other read
// waits for its own bytes. The system is told that the reads jump about,
// so it reads no more ahead than asked.
class FileSource : public ByteSource {
 public:
  FileSource(HANDLE file, uint64_t size) : file_(file), size_(size) {}
  ~FileSource() override { CloseHandle(file_); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  uint64_t Size() override { return size_; }

  size_t ReadAt(uint64_t offset, std::span<char> out) override {
    // The announced ranges are sorted: the last one starting at or before
    // `offset` is the only one that can hold the read.
    auto after = std::upper_bound(fetched_.begin(), fetched_.end(), offset,
                                  [](uint64_t at, const Fetched& range) { return at < range.offset; });
    if (after != fetched_.begin()) {
      const Fetched& range = *std::prev(after);
      const uint64_t skip = offset - range.offset;
      if (skip <= range.bytes.size() && out.size() <= range.bytes.size() - skip) {
        std::memcpy(out.data(), range.bytes.data() + skip, out.size());
        return out.size();
      }
    }
    size_t done = 0;
    while (done < out.size()) {
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(out.size() - done, size_t{1} << 30));
      const DWORD got = ReadOne(offset + done, out.data() + done, chunk);
      if (got == 0) break;
      done += got;
    }
    return done;
  }

  void WillRead(std::span<const ByteRange> ranges) override {
    // What an earlier announcement brought is let go: the reader moves on.
    fetched_.clear();
    uint64_t total = 0;
    for (const ByteRange& range : ranges) {
      if (range.offset >= size_ || range.length == 0) continue;
      const uint64_t length = std::min(range.length, size_ - range.offset);
      if (length > kMostFetched - total) break;
      total += length;
      fetched_.push_back({range.offset, std::string(static_cast<size_t>(length), '\0')});
    }
    // A few dozen reads in flight at a time: enough for the disk to order
    // them, few enough for the events each needs.
    constexpr size_t kInFlight = 32;
    struct Pending {
      OVERLAPPED at{};
      bool started = false;
    };
    for (size_t first = 0; first < fetched_.size(); first += kInFlight) {
      const size_t count = std::min(kInFlight, fetched_.size() - first);
      Pending pending[kInFlight];
      for (size_t i = 0; i < count; ++i) {
        Fetched& range = fetched_[first + i];
        pending[i].started = StartRead(range.offset, range.bytes.data(), static_cast<DWORD>(range.bytes.size()),
                                       pending[i].at);
      }
      for (size_t i = 0; i < count; ++i) {
        Fetched& range = fetched_[first + i];
        DWORD got = 0;
        if (!pending[i].started || !GetOverlappedResult(file_, &pending[i].at, &got, TRUE)) got = 0;
        // A range not read whole is read again when asked for.
        if (got < range.bytes.size()) range.bytes.clear();
        if (pending[i].at.hEvent) CloseHandle(pending[i].at.hEvent);
      }
    }
    std::erase_if(fetched_, [](const Fetched& range) { return range.bytes.empty(); });
  }

 private:
  // The most bytes of announced ranges kept at once, as much as a reader
  // reads for one track at the most.
  static constexpr uint64_t kMostFetched = uint64_t{64} << 20;
  struct Fetched {
    uint64_t offset;
    std::string bytes;
  };

  // Starts a read of `length` bytes at `offset` into `into`: the handle is
  // opened for overlapped reads, so every read names its offset and is
  // waited for on an event of its own, which `at` holds (null when none could
  // be made). False when the read did not start.
  bool StartRead(uint64_t offset, char* into, DWORD length, OVERLAPPED& at) {
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    at.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!at.hEvent) return false;
    return ReadFile(file_, into, length, nullptr, &at) || GetLastError() == ERROR_IO_PENDING;
  }

  // One read at `offset`, waited for.
  DWORD ReadOne(uint64_t offset, char* into, DWORD length) {
    OVERLAPPED at{};
    DWORD got = 0;
    if (!StartRead(offset, into, length, at) || !GetOverlappedResult(file_, &at, &got, TRUE)) got = 0;
    if (at.hEvent) CloseHandle(at.hEvent);
    return got;
  }

  HANDLE file_;
  uint64_t size_;
  std::vector<Fetched> fetched_;
};

// One open folder: its path in the long form (ending in a backslash), and
// while it is being listed, the listing.
class WinFolder : public SystemFolder {
 public:
  // Null when the folder at `longPath` cannot be listed. Its writes are
  // staged in `batch`, which every folder opened through it shares.
  static std::unique_ptr<SystemFolder> Open(NativeText longPath, std::shared_ptr<WriteBatch> batch,
                                            FailureReason* whyNot) {
    WIN32_FIND_DATAW first{};
    HANDLE find = FindFirstFileExW((longPath + L'*').c_str(), FindExInfoBasic, &first, FindExSearchNameMatch,
                                   nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
      DWORD error = GetLastError();
      // The root of an empty drive has no entries at all, not even "." and "..".
      if (error != ERROR_FILE_NOT_FOUND) {
        FailWithError(whyNot, error);
        return nullptr;
      }
    }
    return std::unique_ptr<SystemFolder>(new WinFolder(std::move(longPath), std::move(batch), find, first));
  }
  ~WinFolder() override { CloseListing(); }

  bool Next(FolderEntry& entry) override {
    if (find_ == INVALID_HANDLE_VALUE) return false;
    do {
      if (!firstPending_ && !FindNextFileW(find_, &data_)) {
        CloseListing();
        return false;
      }
      firstPending_ = false;
      if (!IsTemporaryName(std::wstring_view(data_.cFileName)) ||
          (data_.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        break;
      }
      // Left by a run that ended; one still writing it holds it open, and
      // then it cannot be deleted.
      DeleteFileW((longPath_ + data_.cFileName).c_str());
    } while (true);
    entry.name = data_.cFileName;
    entry.isFolder = (data_.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    entry.isLink = IsLink(data_);
    return true;
  }

  std::unique_ptr<SystemFolder> OpenSubfolder(const NativeText& name, NativeView, FailureReason* whyNot) override {
    // Looked at again just before it is entered: a link or junction put in
    // the folder's place after the listing is not followed.
    const NativeText path = longPath_ + name;
    WIN32_FIND_DATAW data{};
    if (!FindEntry(path, data)) {
      FailWithError(whyNot, GetLastError());
      return nullptr;
    }
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      Fail(whyNot, "it is not a folder now");
      return nullptr;
    }
    if (IsLink(data)) {
      Fail(whyNot, "it is a link now");
      return nullptr;
    }
    return Open(path + L'\\', batch_, whyNot);
  }

  bool WriteWholeFile(const NativeText& name, NativeView path, std::string_view bytes,
                      FailureReason* whyNot) override {
    if (name.empty()) return Fail(whyNot, "empty name");
    // Inspect's look at the name, when it was the last thing done here and
    // found nothing, spares looking again.
    const bool absent = absentJustNow_ == name;
    absentJustNow_.clear();
    return batch_->Write(longPath_ + name, path, bytes, absent, whyNot);
  }

  std::vector<FailedWrite> CommitWrites() override { return batch_->Commit(); }

  ExistingFile Inspect(const NativeText& name, NativeView, size_t maxBytes) override {
    absentJustNow_.clear();
    ExistingFile found;
    if (name.empty()) return found;
    const NativeText path = longPath_ + name;
    // Most subtitle files are new: one look at the attributes tells, where a
    // search of the folder for the name costs three calls of the system.
    WIN32_FILE_ATTRIBUTE_DATA attributes{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &attributes)) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_NOT_FOUND) {
        absentJustNow_ = name;
        return found;
      }
    }
    // The entry itself, never what a link points to, with its name as spelt
    // on disk: Film.srt is found by the name Film.SRT.
    WIN32_FIND_DATAW data{};
    if (!FindEntry(path, data)) return found;
    found.exists = true;
    found.name = data.cFileName;
    found.plainFile = !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !IsLink(data);
    found.replaceable = Refusal(data.dwFileAttributes, IsLink(data)) == nullptr;
    const uint64_t size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    if (found.plainFile && maxBytes > 0 && size <= maxBytes) {
      found.complete = ReadWhole(path, static_cast<size_t>(size), found.bytes);
    }
    return found;
  }

  std::unique_ptr<ByteSource> OpenForReading(const NativeText& name, NativeView) override {
    if (name.empty()) return nullptr;
    // Read only, and shared with every other program in every way, so a
    // player or a copy at work on the film is never disturbed. A link is
    // opened as itself and then refused.
    HANDLE file = CreateFileW((longPath_ + name).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_RANDOM_ACCESS | FILE_FLAG_OVERLAPPED | FILE_FLAG_OPEN_REPARSE_POINT,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
      CloseHandle(file);
      return nullptr;
    }
    const uint64_t size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    return std::make_unique<FileSource>(file, size);
  }

  bool MakeBackup(const NativeText& name, const NativeText& backupName, FailureReason* whyNot) override {
    absentJustNow_.clear();
    return MayChange(longPath_, name, whyNot) &&
           RenameWithoutReplacing(longPath_ + name, longPath_ + backupName, whyNot);
  }

  bool RestoreBackup(const NativeText& backupName, const NativeText& name, FailureReason* whyNot) override {
    absentJustNow_.clear();
    const NativeText backup = longPath_ + backupName;
    const DWORD attributes = GetFileAttributesW(backup.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return FailWithError(whyNot, GetLastError());
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
        !IsInItsFolder(longPath_, backupName)) {
      return Fail(whyNot, "the backup is not a plain file");
    }
    return RenameWithoutReplacing(backup, longPath_ + name, whyNot);
  }

  bool DeleteDocument(const NativeText& name, FailureReason* whyNot) override {
    absentJustNow_.clear();
    const NativeText path = longPath_ + name;
    if (!MayChange(longPath_, name, whyNot)) return false;
    if (DeleteFileW(path.c_str())) return true;
    const DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION) return Fail(whyNot, "the file is open in another program");
    return FailWithError(whyNot, error);
  }

 private:
  // `find` is INVALID_HANDLE_VALUE for a folder without entries.
  WinFolder(NativeText longPath, std::shared_ptr<WriteBatch> batch, HANDLE find, const WIN32_FIND_DATAW& first)
      : longPath_(std::move(longPath)), batch_(std::move(batch)), find_(find), data_(first) {}
  void CloseListing() {
    if (find_ != INVALID_HANDLE_VALUE) FindClose(find_);
    find_ = INVALID_HANDLE_VALUE;
  }
  NativeText longPath_;
  std::shared_ptr<WriteBatch> batch_;
  HANDLE find_;
  WIN32_FIND_DATAW data_;
  bool firstPending_ = true;
  NativeText absentJustNow_;  // the name Inspect last found nothing under
};

}  // namespace

std::unique_ptr<SystemFolder> OpenFolderListing(const NativeText& folder, FailureReason* whyNot) {
  NativeText path = folder;
  if (!path.empty() && !IsSeparator(path.back())) path += L'\\';
  path = LongPathForm(path);
  if (path.empty()) {
    FailWithError(whyNot, GetLastError());
    return nullptr;
  }
  if (!IsSeparator(path.back())) path += L'\\';
  return WinFolder::Open(std::move(path), std::make_shared<WriteBatch>(), whyNot);
}

bool WriteWholeFile(const NativeText& givenPath, std::string_view bytes, FailureReason* whyNot) {
  if (givenPath.empty()) return Fail(whyNot, "empty path");
  const NativeText path = LongPathForm(givenPath);
  if (path.empty()) return FailWithError(whyNot, GetLastError());
  return WriteLongPath(path, bytes, false, whyNot);
}

void StageWritesWithoutWriteOut(bool stage) { stageWithoutWriteOut = stage; }

size_t MostStagedWrites() {
  // Each staged write holds its temporary file open until its commit; a
  // process may hold millions of handles.
  return 4096;
}

std::vector<NativeText> ListFixedDrives() {
  std::vector<NativeText> drives;
  DWORD present = GetLogicalDrives();
  for (int i = 0; i < 26; ++i) {
    if (!(present & (1u << i))) continue;
    const wchar_t letter = static_cast<wchar_t>(L'A' + i);
    const wchar_t root[] = {letter, L':', L'\\', L'\0'};
    if (GetDriveTypeW(root) == DRIVE_FIXED) drives.push_back({letter, L':'});
  }
  return drives;
}

void ProcessPendingEvents() { DispatchPendingMessages(); }

}  // namespace varnel
