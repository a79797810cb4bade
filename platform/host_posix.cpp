// File system host on POSIX systems. Paths are byte strings as the file system
// holds them, so any name it can hold is walked and written. The folder where
// a walk starts is opened by its path (a path longer than PATH_MAX a stretch
// at a time); every subfolder is then opened, and every file written, through
// the descriptor of the folder that holds it, so a tree of any depth costs the
// same per folder, and a folder swapped for a link after it was listed is
// never entered.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/sysmacros.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "batch/caseless_hash.h"
#include "platform/flush_per_disk.h"
#include "platform/host.h"
#include "platform/temporary_name.h"

namespace varnel {

namespace {

FailureReason ErrnoReason(int error) { return std::strerror(error); }

bool Fail(FailureReason* whyNot, int error) {
  if (whyNot) *whyNot = ErrnoReason(error);
  return false;
}

// Owns one file descriptor; AT_FDCWD (the current folder) is never closed.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, AT_FDCWD)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0 || fd_ == AT_FDCWD; }

 private:
  int fd_ = AT_FDCWD;
};

// A path split into a folder descriptor and what is left of the path below
// it, short enough for the system to take whole.
struct Anchored {
  Descriptor folder;
  std::string rest;
};

// Opens leading stretches of `path` (each ending in "/" and shorter than
// PATH_MAX) until the remainder fits. Links on the way are followed, as the
// system itself would follow them in a shorter path.
bool Anchor(const NativeText& path, Anchored& anchored, FailureReason* whyNot) {
  size_t start = 0;
  Descriptor folder;
  while (path.size() - start >= PATH_MAX) {
    size_t slash = path.rfind('/', start + PATH_MAX - 2);
    if (slash == NativeText::npos || slash < start) return Fail(whyNot, ENAMETOOLONG);
    std::string stretch = path.substr(start, slash + 1 - start);
    Descriptor next(openat(folder.get(), stretch.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!next.valid()) return Fail(whyNot, errno);
    folder = std::move(next);
    start = slash + 1;
  }
  anchored.folder = std::move(folder);
  anchored.rest = start < path.size() ? path.substr(start) : ".";
  return true;
}

// The folder that holds `path`, opened, and the name of `path` in it.
struct PlaceInFolder {
  Descriptor folder;
  std::string name;
};

bool OpenPlace(const NativeText& path, PlaceInFolder& place, FailureReason* whyNot) {
  size_t slash = path.rfind('/');
  NativeText folderPath = slash == NativeText::npos ? NativeText("./") : path.substr(0, slash + 1);
  place.name = slash == NativeText::npos ? path : path.substr(slash + 1);
  if (place.name.empty()) return Fail(whyNot, EISDIR);
  Anchored anchored;
  if (!Anchor(folderPath, anchored, whyNot)) return false;
  Descriptor folder(openat(anchored.folder.get(), anchored.rest.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return Fail(whyNot, errno);
  place.folder = std::move(folder);
  return true;
}

bool WriteAll(int fd, std::string_view bytes, FailureReason* whyNot) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(whyNot, errno);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Random bits for temporary names that no other program guesses: seeded once
// from the system's random source, then stepped on, since O_EXCL, not the
// name, is what keeps a temporary file from taking the place of another.
std::string NewTemporaryName() {
  thread_local uint64_t state = [] {
    uint64_t seed = 0;
    if (getrandom(&seed, sizeof seed, 0) != static_cast<ssize_t>(sizeof seed)) seed = 0;
    return seed ^ (static_cast<uint64_t>(getpid()) << 32) ^ reinterpret_cast<uintptr_t>(&seed);
  }();
  return TemporaryName<char>(NextRandomBits(state));
}

// The file a document is written into before it is put in place: where the
// file system allows, a file without a name (O_TMPFILE), so that a run killed
// while it writes leaves nothing behind; else a file of a temporary name. A
// file that carries a temporary name is locked as long as this run holds it,
// so that another run's clean-up removes only what a killed run left.
class Temporary {
 public:
  explicit Temporary(int folder) : folder_(folder) {}
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;
  ~Temporary() {
    if (!name_.empty()) unlinkat(folder_, name_.c_str(), 0);
    if (fd_ >= 0) close(fd_);
  }

  // `unnamed`: try a file without a name first.
  bool Open(bool unnamed, mode_t mode) {
    if (unnamed) {
      fd_ = openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
      if (fd_ >= 0) return true;
      // Anything but "not here" (no O_TMPFILE in this file system or
      // kernel) is a real failure, as it would be for any new file.
      if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = NewTemporaryName();
      fd_ = openat(folder_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
      if (fd_ >= 0) {
        name_ = std::move(name);
        flock(fd_, LOCK_EX | LOCK_NB);
        return true;
      }
      if (errno != EEXIST) return false;
    }
    errno = EEXIST;
    return false;
  }
  int fd() const { return fd_; }

  // Links a file without a name as `name`, which must not exist; false with
  // errno EEXIST when `name` has been taken.
  bool LinkAs(const std::string& name) {
    // By the descriptor, which newer kernels allow anyone and older ones a
    // privileged user only, or else through /proc, which any user may do but
    // costs a path lookup. Once refused, the descriptor is not tried again.
    static bool byDescriptor = true;
    if (byDescriptor) {
      if (linkat(fd_, "", folder_, name.c_str(), AT_EMPTY_PATH) == 0) return true;
      if (errno == EEXIST) return false;
      byDescriptor = false;
    }
    char proc[40];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd_);
    return linkat(AT_FDCWD, proc, folder_, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
  }

  // Moves the file into the place of `name`, replacing what is there. A file
  // without a name is given a temporary one first, locked, since a rename
  // needs a name to move.
  bool RenameAs(const std::string& name) {
    if (name_.empty()) {
      flock(fd_, LOCK_EX | LOCK_NB);
      for (int attempt = 0; name_.empty(); ++attempt) {
        std::string temporary = NewTemporaryName();
        if (LinkAs(temporary)) {
          name_ = std::move(temporary);
        } else if (errno != EEXIST || attempt == 100) {
          return false;
        }
      }
    }
    if (renameat(folder_, name_.c_str(), folder_, name.c_str()) != 0) return false;
    name_.clear();
    return true;
  }

  // Whether the file has a temporary name (not made without one).
  bool Named() const { return !name_.empty(); }
  const std::string& name() const { return name_; }

 private:
  int folder_;
  int fd_ = -1;
  std::string name_;
};

// Whether files without a name can be given one here: false once /proc and
// the descriptor both refused, so that later files take a temporary name
// from the start.
bool unnamedFilesWork = true;

// Why an existing entry is never replaced, renamed away or deleted: anything
// but a plain file, and a read-only file, checked by hand since as root the
// system would let us replace it anyway. Null for a file that may be.
const char* Refusal(const struct stat& existing) {
  if (!S_ISREG(existing.st_mode)) {
    return S_ISDIR(existing.st_mode)   ? "a folder of that name exists"
           : S_ISLNK(existing.st_mode) ? "a symbolic link of that name exists"
                                       : "not a plain file";
  }
  if ((existing.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return "the existing file is read-only";
  return nullptr;
}

// The entry `name` of `folder`, looked at before it is renamed or deleted.
bool MayChange(int folder, const std::string& name, FailureReason* whyNot) {
  struct stat existing;
  if (fstatat(folder, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0) return Fail(whyNot, errno);
  if (const char* refusal = Refusal(existing)) {
    if (whyNot) *whyNot = refusal;
    return false;
  }
  return true;
}

// Renames `from` to `to` in `folder`, never replacing an entry named `to`.
bool RenameWithoutReplacing(int folder, const std::string& from, const std::string& to, FailureReason* whyNot) {
  if (renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return Fail(whyNot, errno);
  // A file system without the flag: a second name made only where there is
  // none, then the first one let go.
  if (linkat(folder, from.c_str(), folder, to.c_str(), 0) != 0) return Fail(whyNot, errno);
  if (unlinkat(folder, from.c_str(), 0) != 0) {
    Fail(whyNot, errno);
    unlinkat(folder, to.c_str(), 0);
    return false;
  }
  return true;
}

// Reads the whole file `fd`, `size` bytes long as it was looked at. One byte
// more is asked for than the file holds, so that one read both takes the file
// and finds its end: a file that has grown since it was looked at gives that
// byte, and is not read whole.
bool ReadWhole(int fd, size_t size, Bytes& bytes) {
  bytes.resize(size + 1);
  size_t done = 0;
  for (;;) {
    const size_t asked = size + 1 - done;
    const ssize_t n = read(fd, bytes.data() + done, asked);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    done += static_cast<size_t>(n);
    // The end met (nothing more, or less than asked for once the size is
    // reached), or a file that has grown.
    if (n == 0 || done > size || (done == size && static_cast<size_t>(n) < asked)) break;
  }
  bytes.resize(std::min(done, size));
  return done == size;
}

// A document written whole into its temporary file, and what is needed to
// put it in place: whether `name` held a plain file when it was written.
struct Prepared {
  std::unique_ptr<Temporary> temp;
  bool replace = false;
  // No file had the name by the folder's listing: a file found under it at
  // the commit was never looked at, and is not replaced.
  bool absentByListing = false;
};

// What was found under a name when it was last looked at.
struct Look {
  bool exists = false;
  bool byListing = false;  // not there by the folder's listing, not looked at
  struct stat info {};
};

// The names of a folder that may be taken: every name it listed, and every
// name a run has changed there since. A name whose hash is not here is free,
// as far as the listing knows; two names of one hash both count as taken.
class TakenNames {
 public:
  void Add(std::string_view name) { hashes_.Add(CaselessHash(name)); }
  bool Has(std::string_view name) const { return hashes_.Has(CaselessHash(name)); }

 private:
  HashSet hashes_;
};

// The permissions this process gives a file it makes, as the mask leaves
// them: read once, since reading the mask means setting it.
mode_t CreationMask() {
  static const mode_t mask = [] {
    const mode_t current = umask(022);
    umask(current);
    return current;
  }();
  return mask;
}

// Looks at `name` in `folder` (unless `looked` says what was found there a
// moment ago) and writes `bytes` into a new temporary file beside it, with the
// permissions (and, where allowed, the owner) of the file it is to replace.
// `folderInfo` is the folder's own status, which tells the owner a new file
// gets there. Nothing is flushed yet.
bool Prepare(int folder, const struct stat& folderInfo, const std::string& name, std::string_view bytes,
             const Look* looked, Prepared& prepared, FailureReason* whyNot) {
  if (name.empty()) {
    if (whyNot) *whyNot = "empty name";
    return false;
  }
  Look look;
  if (looked) {
    look = *looked;
  } else {
    look.exists = fstatat(folder, name.c_str(), &look.info, AT_SYMLINK_NOFOLLOW) == 0;
    if (!look.exists && errno != ENOENT) return Fail(whyNot, errno);
  }
  const bool replace = look.exists;
  const struct stat& old = look.info;
  if (replace) {
    if (const char* refusal = Refusal(old)) {
      if (whyNot) *whyNot = refusal;
      return false;
    }
  }
  // A replacement takes the permissions of the file it replaces: given at
  // its making when the mask lets them through whole, else set after it
  // (the file made private until then).
  const mode_t oldMode = old.st_mode & 07777;
  const bool modeAtMaking = !replace || ((oldMode & 07000) == 0 && (oldMode & CreationMask()) == 0);
  const mode_t mode = !replace ? 0666 : modeAtMaking ? oldMode : 0600;
  auto temp = std::make_unique<Temporary>(folder);
  if (!temp->Open(unnamedFilesWork, mode)) return Fail(whyNot, errno);
  if (replace) {
    if (!modeAtMaking && fchmod(temp->fd(), oldMode) != 0) return Fail(whyNot, errno);
    // A new file is owned by this process's user, and by its group or the
    // folder's where the folder passes its own on; anything else is set.
    static const uid_t kUser = geteuid();
    static const gid_t kGroup = getegid();
    const gid_t newGroup = (folderInfo.st_mode & S_ISGID) ? folderInfo.st_gid : kGroup;
    if (kUser == 0 && (old.st_uid != kUser || old.st_gid != newGroup)) {
      (void)!fchown(temp->fd(), old.st_uid, old.st_gid);
    }
  }
  if (!WriteAll(temp->fd(), bytes, whyNot)) return false;
  prepared.temp = std::move(temp);
  prepared.replace = replace;
  prepared.absentByListing = !replace && look.byListing;
  return true;
}

// Puts a prepared document, already on the disk, in place of `name` in
// `folder` in one step: a rename over a plain file, else a new name linked
// only where there is none, so a file made in the meantime is looked at (and
// refused or replaced) like any existing one.
bool PutInPlace(int folder, const std::string& name, Prepared& prepared, FailureReason* whyNot) {
  Temporary& temp = *prepared.temp;
  bool replace = prepared.replace;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (replace) {
      // Looked at again: it may have changed since the document was written.
      struct stat now;
      if (fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0) {
        if (const char* refusal = Refusal(now)) {
          if (whyNot) *whyNot = refusal;
          return false;
        }
      } else if (errno != ENOENT) {
        return Fail(whyNot, errno);
      }
      if (temp.RenameAs(name)) return true;
      if (!temp.Named() && errno != EEXIST) unnamedFilesWork = false;
      return Fail(whyNot, errno);
    }
    if (!temp.Named()) {
      if (temp.LinkAs(name)) return true;
      if (errno != EEXIST) {
        unnamedFilesWork = false;  // later files are named from the start
        return Fail(whyNot, errno);
      }
    } else if (linkat(folder, temp.name().c_str(), folder, name.c_str(), 0) == 0) {
      return true;
    } else if (errno != EEXIST) {
      // A file system without hard links: renamed instead.
      if (temp.RenameAs(name)) return true;
      return Fail(whyNot, errno);
    }
    if (prepared.absentByListing) {
      if (whyNot) *whyNot = "a file of that name was made after the folder was listed";
      return false;
    }
    replace = true;  // made in the meantime
  }
  if (whyNot) *whyNot = "the file keeps changing";
  return false;
}

// Writes the file `name` in the open folder `folder` on its own: made new
// when there is none, an existing plain file replaced. Either way the
// document is written whole under another name first, flushed to the disk,
// and put in place in one step, so `name` holds, at any moment and after any
// kill or power cut, the whole document or what it held before.
bool WriteInFolder(int folder, const std::string& name, std::string_view bytes, FailureReason* whyNot) {
  struct stat folderInfo;
  if (fstat(folder, &folderInfo) != 0) return Fail(whyNot, errno);
  Prepared prepared;
  if (!Prepare(folder, folderInfo, name, bytes, nullptr, prepared, whyNot)) return false;
  if (fdatasync(prepared.temp->fd()) != 0) return Fail(whyNot, errno);
  return PutInPlace(folder, name, prepared, whyNot);
}

// How the documents written on one file system are made durable before
// their names are put in place.
enum class FlushMethod {
  // Each file's data written out without waiting for the disk's cache
  // (sync_file_range), then one fdatasync of the batch's newest file: on a
  // file system that writes its metadata through a journal, in order, that
  // commits the journal, and every earlier change of the batch with it, and
  // flushes the disk's cache.
  OneFileForAll,
  // Written out the same way, then one syncfs and one fdatasync: where the
  // flush of one file does not commit the others' metadata (btrfs logs each file on its own;
  // ext2, or ext4 without a journal, and FAT, exFAT or F2FS write only that
  // file's own).
  WholeFileSystem,
  // Each file flushed on its own, as a single write does: network file
  // systems, whose flush of one file commits only that file on the server,
  // and FUSE ones, where a flush means what the program behind them makes
  // of it and syncfs mostly does not reach that program at all.
  EachFile,
};

// Whether the ext2/3/4 file system on `device` has a journal: the kernel
// lists every journal in use as /proc/fs/jbd2/NAME-INODE, NAME being the
// block device's, as /sys/dev/block tells it. Anything that cannot be read
// counts as none.
bool HasJournal(dev_t device) {
  char link[64];
  std::snprintf(link, sizeof link, "/sys/dev/block/%u:%u", major(device), minor(device));
  char target[PATH_MAX];
  const ssize_t length = readlink(link, target, sizeof target - 1);
  if (length <= 0) return false;
  target[length] = '\0';
  const char* slash = std::strrchr(target, '/');
  const std::string_view name = slash ? slash + 1 : target;
  DIR* journals = opendir("/proc/fs/jbd2");
  if (!journals) return false;
  bool found = false;
  while (const dirent* entry = readdir(journals)) {
    const std::string_view journal = entry->d_name;
    if (journal.size() > name.size() && journal.substr(0, name.size()) == name && journal[name.size()] == '-') {
      found = true;
      break;
    }
  }
  closedir(journals);
  return found;
}

FlushMethod FlushMethodOf(int folder) {
  struct statfs info;
  if (fstatfs(folder, &info) != 0) return FlushMethod::EachFile;
  switch (static_cast<unsigned long>(info.f_type)) {
    case EXT4_SUPER_MAGIC: {  // ext2, ext3 and ext4 alike
      struct stat self;
      if (fstat(folder, &self) == 0 && HasJournal(self.st_dev)) return FlushMethod::OneFileForAll;
      return FlushMethod::WholeFileSystem;
    }
    case XFS_SUPER_MAGIC:
    case 0x3153464AUL:  // JFS
    case REISERFS_SUPER_MAGIC:
      return FlushMethod::OneFileForAll;
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case 0xFF534D42UL:  // CIFS
    case 0xFE534D42UL:  // SMB2
    case 0x6B414653UL:  // AFS
    case CODA_SUPER_MAGIC:
    case 0x19830326UL:  // FHGFS / BeeGFS
    case 0x0BD00BD0UL:  // Lustre
    case V9FS_MAGIC:
    case CEPH_SUPER_MAGIC:
    case FUSE_SUPER_MAGIC:
      return FlushMethod::EachFile;
    default:
      // Any other: one flush of the whole file system, which is right on
      // every local one (and costs nothing where nothing survives a power
      // cut anyway, as on tmpfs).
      return FlushMethod::WholeFileSystem;
  }
}

// Whether a name a folder does not list is free there. Only where the file
// system spells every name as it lists it: btrfs and XFS (whose old option
// of names in either case folds ASCII letters only, which the taken names
// fold too); ext4, F2FS and tmpfs unless the folder folds the case of its
// names (the casefold attribute); no other, since network file systems,
// FAT, exFAT, NTFS and ZFS may take a name in another spelling.
enum class Spelling { Exact, ExactUnlessCasefolded, Unknown };

Spelling SpellingOf(int folder) {
  struct statfs info;
  if (fstatfs(folder, &info) != 0) return Spelling::Unknown;
  switch (static_cast<unsigned long>(info.f_type)) {
    case BTRFS_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
      return Spelling::Exact;
    case EXT4_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC:
      return Spelling::ExactUnlessCasefolded;
    default:
      return Spelling::Unknown;
  }
}

// The writes of one walk: at the commit, every document of the batch written
// out to the disk, then one flush for every file system the batch wrote on,
// and only then the names put in place, in the order staged. Until
// its commit a document sits in a temporary file, unnamed where the file
// system allows (a run killed before leaves nothing) and otherwise under a
// locked temporary name that no listing returns and the next run removes.
class WriteBatch {
 public:
  WriteBatch() = default;
  WriteBatch(const WriteBatch&) = delete;
  WriteBatch& operator=(const WriteBatch&) = delete;
  // Staged writes are never dropped unseen.
  ~WriteBatch() { Commit(); }

  // `folderInfo` is the folder's status (the documents are made in it, on
  // its device); `looked`, when given, what `name` was found to be a moment
  // ago.
  bool Write(const std::shared_ptr<Descriptor>& folder, const struct stat& folderInfo, const std::string& name,
             NativeView path, std::string_view bytes, const Look* looked, FailureReason* whyNot) {
    Staged staged;
    if (!Prepare(folder->get(), folderInfo, name, bytes, looked, staged.prepared, whyNot)) return false;
    const int fd = staged.prepared.temp->fd();
    staged.device = folderInfo.st_dev;
    const FlushMethod method = MethodFor(folderInfo.st_dev, folder->get());
    // Written out at the commit, with the rest of the batch; where one flush
    // does not make a file durable with the others, flushed on its own now
    // (and it waits for its commit all the same).
    if (method == FlushMethod::EachFile) {
      if (fdatasync(fd) != 0) return Fail(whyNot, errno);
      staged.flushed = true;
    }
    staged.folder = folder;
    staged.name = name;
    staged.path = NativeText(path);
    staged.method = method;
    staged_.push_back(std::move(staged));
    return true;
  }

  std::vector<FailedWrite> Commit() {
    std::vector<FailedWrite> failed;
    if (staged_.empty()) return failed;
    std::vector<Staged> staged = std::move(staged_);
    staged_.clear();
    // Every file written out, without waiting for the disk's own cache: the
    // writing of all of them started first, so the disk takes them together,
    // then waited for. Where the writeout is refused, the file is flushed on
    // its own. Where the batch ends with a flush of the whole file system,
    // that flush writes out every file and waits for it itself.
    const auto writtenOutByFlush = [](const Staged& write) {
      return write.flushed || write.method == FlushMethod::WholeFileSystem;
    };
    for (Staged& write : staged) {
      if (writtenOutByFlush(write)) continue;
      const int fd = write.prepared.temp->fd();
      if (sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE) != 0) {
        write.flushed = true;
        if (fdatasync(fd) != 0) write.error = errno;
      }
    }
    for (Staged& write : staged) {
      if (writtenOutByFlush(write)) continue;
      const int fd = write.prepared.temp->fd();
      if (sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) !=
          0) {
        write.flushed = true;
        if (fdatasync(fd) != 0) write.error = errno;
      }
    }
    // Then one flush per file system, of its newest file: every change
    // before it is then durable too. syncfs writes every change out and
    // waits for it, but does not flush the disk's cache after the last of
    // them on every file system (ext4 without a journal writes its inode
    // tables after its flush, FAT flushes none): the fdatasync after it does.
    FlushOncePerDisk(
        staged, [](const Staged& write) { return write.device; },
        [](const Staged& write) {
          const int fd = write.prepared.temp->fd();
          int result = 0;
          if (write.method == FlushMethod::WholeFileSystem) result = syncfs(fd);
          if (result == 0) result = fdatasync(fd);
          return result == 0 ? 0 : errno;
        });
    for (Staged& write : staged) {
      const int error = write.error;
      FailureReason why;
      if (error != 0) {
        why = ErrnoReason(error);
      } else if (PutInPlace(write.folder->get(), write.name, write.prepared, &why)) {
        continue;
      }
      failed.push_back({std::move(write.path), std::move(why)});
    }
    return failed;
  }

  // How the file system of `device` spells names.
  Spelling SpellingFor(dev_t device, int folder) { return FileSystemFor(device, folder).spelling; }

 private:
  struct Staged {
    std::shared_ptr<Descriptor> folder;  // kept open until the name is in place
    std::string name;
    NativeText path;
    Prepared prepared;
    dev_t device = 0;
    FlushMethod method = FlushMethod::OneFileForAll;
    bool flushed = false;  // flushed on its own already
    int error = 0;         // why that flush failed
  };

  // What is known of the file system of `device` (`folder` lies on it),
  // found out once per walk.
  struct FileSystem {
    FlushMethod method;
    Spelling spelling;
  };
  FileSystem FileSystemFor(dev_t device, int folder) {
    for (const auto& [known, fileSystem] : fileSystems_) {
      if (known == device) return fileSystem;
    }
    const FileSystem fileSystem{FlushMethodOf(folder), SpellingOf(folder)};
    fileSystems_.emplace_back(device, fileSystem);
    return fileSystem;
  }
  FlushMethod MethodFor(dev_t device, int folder) { return FileSystemFor(device, folder).method; }

  std::vector<Staged> staged_;
  std::vector<std::pair<dev_t, FileSystem>> fileSystems_;
};

// Removes `name` in `folder` when it is a temporary file of a run that has
// ended (killed, or its machine lost power): its lock is free.
void RemoveLeftTemporary(int folder, const char* name) {
  int fd = openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat info;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0) {
    unlinkat(folder, name, 0);
  }
  close(fd);
}

// A film opened for reading its subtitle tracks. The system is told that the
// reads jump about, so it reads no more ahead than asked, and is given every
// range before the reads so that the disk serves them together.
class FileSource : public ByteSource {
 public:
  FileSource(Descriptor fd, uint64_t size) : fd_(std::move(fd)), size_(size) {
    posix_fadvise(fd_.get(), 0, 0, POSIX_FADV_RANDOM);
  }
  uint64_t Size() override { return size_; }
  size_t ReadAt(uint64_t offset, std::span<char> out) override {
    size_t done = 0;
    while (done < out.size()) {
      const ssize_t got = pread(fd_.get(), out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += static_cast<size_t>(got);
    }
    return done;
  }
  void WillRead(std::span<const ByteRange> ranges) override {
    for (const ByteRange& range : ranges) {
      posix_fadvise(fd_.get(), static_cast<off_t>(range.offset), static_cast<off_t>(range.length),
                    POSIX_FADV_WILLNEED);
    }
  }

 private:
  Descriptor fd_;
  uint64_t size_;
};

// One open folder: its descriptor, and while it is being listed, the listing.
class PosixFolder : public SystemFolder {
 public:
  // `fd` is an open folder. Its writes are staged in `batch`, which every
  // folder opened through it shares.
  static std::unique_ptr<SystemFolder> Open(Descriptor fd, std::shared_ptr<WriteBatch> batch) {
    return std::unique_ptr<SystemFolder>(new PosixFolder(std::make_shared<Descriptor>(std::move(fd)), std::move(batch)));
  }

  // The listing is read straight from the folder's own descriptor, a
  // buffer's worth of entries per call; the descriptor stays open for the
  // subfolders and files after the listing ends.
  bool Next(FolderEntry& entry) override {
    const dirent64* found;
    do {
      found = NextListed();
      if (!found) return false;
      if (!IsTemporaryName(std::string_view(found->d_name))) break;
      RemoveLeftTemporary(fd_->get(), found->d_name);
    } while (true);
    entry.name = found->d_name;
    taken_.Add(entry.name);
    entry.isFolder = false;
    entry.isLink = false;
    unsigned char type = found->d_type;
    struct stat info;
    if (type == DT_UNKNOWN) {
      if (fstatat(fd_->get(), found->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
        type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISLNK(info.st_mode) ? DT_LNK : DT_REG;
      }
    }
    if (type == DT_DIR) {
      entry.isFolder = true;
    } else if (type == DT_LNK) {
      // A link to a folder counts as a folder (never a movie) that is not entered.
      entry.isLink = true;
      entry.isFolder = fstatat(fd_->get(), found->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
    }
    return true;
  }

  std::unique_ptr<SystemFolder> OpenSubfolder(const NativeText& name, NativeView, FailureReason* whyNot) override {
    // O_NOFOLLOW with O_DIRECTORY: a name that is a link now, or no folder,
    // fails, whatever it was when it was listed.
    Descriptor fd(openat(fd_->get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) {
      const int error = errno;
      struct stat info;
      if ((error == ELOOP || error == ENOTDIR) &&
          fstatat(fd_->get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
        if (whyNot) *whyNot = "it is a symbolic link now";
        return nullptr;
      }
      Fail(whyNot, error);
      return nullptr;
    }
    return Open(std::move(fd), batch_);
  }

  bool WriteWholeFile(const NativeText& name, NativeView path, std::string_view bytes,
                      FailureReason* whyNot) override {
    const struct stat* folderInfo = FolderInfo(whyNot);
    if (!folderInfo) return false;
    // The look at `name` that the caller has just made, when it was the last
    // thing done here, spares looking again.
    const bool lookedJustNow = lastLook_.valid && lastLook_.name == name;
    lastLook_.valid = false;
    // Whatever becomes of the write, the name is looked at from now on.
    taken_.Add(name);
    return batch_->Write(fd_, *folderInfo, name, path, bytes, lookedJustNow ? &lastLook_.look : nullptr, whyNot);
  }

  std::vector<FailedWrite> CommitWrites() override { return batch_->Commit(); }

  ExistingFile Inspect(const NativeText& name, NativeView, size_t maxBytes) override {
    lastLook_.valid = false;
    ExistingFile found;
    if (listedWhole_ && ListingTellsFreeNames() && !taken_.Has(name)) {
      // Not listed, and not changed by this run since: free, as far as the
      // listing knows. A write staged under it finds out at its commit
      // whether a file has it after all, and then leaves it alone.
      lastLook_.valid = true;
      lastLook_.name = name;
      lastLook_.look = Look{false, true, {}};
      return found;
    }
    found.name = name;
    struct stat info;
    // A link is looked at, never through; a pipe or device of that name is
    // opened without waiting for it.
    int fd = -1;
    if (maxBytes > 0) fd = openat(fd_->get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    Descriptor file(fd);
    bool looked;
    if (fd >= 0) {
      looked = fstat(fd, &info) == 0;
    } else if (maxBytes > 0 && errno == ENOENT) {
      looked = false;  // most subtitle files are new: one call finds that out
    } else {
      looked = fstatat(fd_->get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    }
    if (!looked && errno != ENOENT) return found;
    lastLook_.valid = true;
    lastLook_.name = name;
    lastLook_.look.exists = looked;
    if (!looked) return found;
    lastLook_.look.info = info;
    found.exists = true;
    found.plainFile = S_ISREG(info.st_mode);
    found.replaceable = Refusal(info) == nullptr;
    if (found.plainFile && file.get() >= 0 && static_cast<uint64_t>(info.st_size) <= maxBytes) {
      found.complete = ReadWhole(file.get(), static_cast<size_t>(info.st_size), found.bytes);
      if (!found.complete) found.bytes.clear();
    }
    return found;
  }

  bool MakeBackup(const NativeText& name, const NativeText& backupName, FailureReason* whyNot) override {
    lastLook_.valid = false;
    taken_.Add(name);
    taken_.Add(backupName);
    return MayChange(fd_->get(), name, whyNot) && RenameWithoutReplacing(fd_->get(), name, backupName, whyNot);
  }

  bool RestoreBackup(const NativeText& backupName, const NativeText& name, FailureReason* whyNot) override {
    lastLook_.valid = false;
    taken_.Add(backupName);
    taken_.Add(name);
    struct stat backup;
    if (fstatat(fd_->get(), backupName.c_str(), &backup, AT_SYMLINK_NOFOLLOW) != 0) return Fail(whyNot, errno);
    if (!S_ISREG(backup.st_mode)) {
      if (whyNot) *whyNot = "the backup is not a plain file";
      return false;
    }
    return RenameWithoutReplacing(fd_->get(), backupName, name, whyNot);
  }

  std::unique_ptr<ByteSource> OpenForReading(const NativeText& name, NativeView) override {
    // O_NOATIME keeps the film's access date as it was where the system
    // allows it (the file's owner, or root); elsewhere it is opened without.
    constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = openat(fd_->get(), name.c_str(), kFlags | O_NOATIME);
    if (fd < 0 && errno == EPERM) fd = openat(fd_->get(), name.c_str(), kFlags);
    Descriptor file(fd);
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
    return std::make_unique<FileSource>(std::move(file), static_cast<uint64_t>(info.st_size));
  }

  bool DeleteDocument(const NativeText& name, FailureReason* whyNot) override {
    lastLook_.valid = false;
    taken_.Add(name);
    if (!MayChange(fd_->get(), name, whyNot)) return false;
    if (unlinkat(fd_->get(), name.c_str(), 0) != 0) return Fail(whyNot, errno);
    return true;
  }

 private:
  PosixFolder(std::shared_ptr<Descriptor> fd, std::shared_ptr<WriteBatch> batch)
      : fd_(std::move(fd)), batch_(std::move(batch)) {}

  // The next entry of the listing; null at its end or when it failed.
  const dirent64* NextListed() {
    if (listingDone_) return nullptr;
    if (listedAt_ == listedEnd_) {
      // Made when the listing starts, and let go at its end: a folder kept
      // open for its subfolders holds no more than its descriptor.
      if (!listing_) listing_.reset(new char[kListingBuffer]);
      ssize_t got;
      do got = getdents64(fd_->get(), listing_.get(), kListingBuffer);
      while (got < 0 && errno == EINTR);
      if (got <= 0) {
        listingDone_ = true;
        listedWhole_ = got == 0;
        listing_.reset();
        return nullptr;
      }
      listedAt_ = 0;
      listedEnd_ = static_cast<size_t>(got);
    }
    const auto* entry = reinterpret_cast<const dirent64*>(listing_.get() + listedAt_);
    listedAt_ += entry->d_reclen;
    return entry;
  }

  // Whether a name this folder did not list is free (see Spelling), found
  // out once.
  bool ListingTellsFreeNames() {
    if (!freeNamesKnown_) {
      freeNamesKnown_ = true;
      const struct stat* info = FolderInfo(nullptr);
      const Spelling spelling = info ? batch_->SpellingFor(info->st_dev, fd_->get()) : Spelling::Unknown;
      if (spelling == Spelling::Exact) {
        freeNames_ = true;
      } else if (spelling == Spelling::ExactUnlessCasefolded) {
        int flags = 0;
        freeNames_ = ioctl(fd_->get(), FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL) == 0;
      }
    }
    return freeNames_;
  }

  // The folder's own status, looked at once, when the first document is
  // written in it.
  const struct stat* FolderInfo(FailureReason* whyNot) {
    if (!folderInfoKnown_) {
      if (fstat(fd_->get(), &folderInfo_) != 0) {
        Fail(whyNot, errno);
        return nullptr;
      }
      folderInfoKnown_ = true;
    }
    return &folderInfo_;
  }

  static constexpr size_t kListingBuffer = 32 * 1024;
  std::shared_ptr<Descriptor> fd_;
  std::shared_ptr<WriteBatch> batch_;
  std::unique_ptr<char[]> listing_;
  size_t listedAt_ = 0;
  size_t listedEnd_ = 0;
  bool listingDone_ = false;
  bool listedWhole_ = false;  // the listing read to its end without a failure
  bool freeNamesKnown_ = false;
  bool freeNames_ = false;
  TakenNames taken_;
  struct stat folderInfo_ {};
  bool folderInfoKnown_ = false;
  // What Inspect last found, for a write of the same name that follows it
  // with nothing done in between.
  struct {
    bool valid = false;
    NativeText name;
    Look look;
  } lastLook_;
};

}  // namespace

std::unique_ptr<SystemFolder> OpenFolderListing(const NativeText& folder, FailureReason* whyNot) {
  Anchored anchored;
  if (!Anchor(folder, anchored, whyNot)) return nullptr;
  Descriptor fd(openat(anchored.folder.get(), anchored.rest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) {
    Fail(whyNot, errno);
    return nullptr;
  }
  return PosixFolder::Open(std::move(fd), std::make_shared<WriteBatch>());
}

bool WriteWholeFile(const NativeText& path, std::string_view bytes, FailureReason* whyNot) {
  if (path.empty()) {
    if (whyNot) *whyNot = "empty path";
    return false;
  }
  if (path.back() == '/') return Fail(whyNot, EISDIR);
  PlaceInFolder place;
  if (!OpenPlace(path, place, whyNot)) return false;
  return WriteInFolder(place.folder.get(), place.name, bytes, whyNot);
}

size_t MostStagedWrites() {
  // Each staged write holds its temporary file open until its commit; the
  // walk's folders, and whatever else the process has open, take a share of
  // the limit too.
  struct rlimit files {};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) return 4096;
  const rlim_t room = files.rlim_cur > 512 ? (files.rlim_cur - 512) / 2 : 0;
  return static_cast<size_t>(std::clamp<rlim_t>(room, 64, 4096));
}

std::vector<NativeText> ListFixedDrives() { return {}; }

void ProcessPendingEvents() {}

}  // namespace varnel
