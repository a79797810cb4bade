// Preloaded into the program under a power-cut test, between it and the C
// library's flush calls. With POWERCUT_FLUSHES=none every flush does nothing
// and says it worked: a writer that never flushes, for the test that must
// catch one; with POWERCUT_FLUSHES=writeout-only, only the full flushes
// (fsync, fdatasync, syncfs, sync) do nothing: a writer whose data reaches
// the disk's cache and no further. Otherwise each call does what it does and, where the file system
// below cannot see it, tells the power-cut file system by an attribute of
// the file: sync_file_range that writes out and waits
// ("user.powercut.writeout"), and syncfs ("user.powercut.syncfs"). FUSE
// passes fsync and fdatasync on by itself.
//
// With POWERCUT_FILE_SYSTEM=xfs or btrfs, the FUSE file system says it is
// one of those, so that the program flushes as it does there: one fdatasync
// for a whole batch, or one syncfs. Without it the program sees FUSE, and
// flushes each file on its own.
#include <dlfcn.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

bool Is(const char* mode) {
  const char* given = std::getenv("POWERCUT_FLUSHES");
  return given && std::strcmp(given, mode) == 0;
}

// No flush of any kind.
bool NoFlushes() {
  static const bool none = Is("none");
  return none;
}

// No full flush.
bool NoFullFlushes() {
  static const bool none = Is("none") || Is("writeout-only");
  return none;
}

template <typename Function>
Function Real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// Marks the file `fd` with `attribute`, leaving errno as it was.
void Tell(int fd, const char* attribute) {
  const int saved = errno;
  (void)fsetxattr(fd, attribute, "", 0, 0);
  errno = saved;
}

// The kind of file system the power-cut file system says it is.
void PresentAs(struct statfs* info) {
  const char* given = std::getenv("POWERCUT_FILE_SYSTEM");
  if (!given || static_cast<unsigned long>(info->f_type) != FUSE_SUPER_MAGIC) return;
  if (std::strcmp(given, "xfs") == 0) info->f_type = XFS_SUPER_MAGIC;
  if (std::strcmp(given, "btrfs") == 0) info->f_type = BTRFS_SUPER_MAGIC;
}

}  // namespace

extern "C" {

int fstatfs(int fd, struct statfs* info) {
  static const auto real = Real<int (*)(int, struct statfs*)>("fstatfs");
  const int result = real(fd, info);
  if (result == 0) PresentAs(info);
  return result;
}

int statfs(const char* path, struct statfs* info) {
  static const auto real = Real<int (*)(const char*, struct statfs*)>("statfs");
  const int result = real(path, info);
  if (result == 0) PresentAs(info);
  return result;
}

int fsync(int fd) {
  if (NoFullFlushes()) return 0;
  static const auto real = Real<int (*)(int)>("fsync");
  return real(fd);
}

int fdatasync(int fd) {
  if (NoFullFlushes()) return 0;
  static const auto real = Real<int (*)(int)>("fdatasync");
  return real(fd);
}

int syncfs(int fd) {
  if (NoFullFlushes()) return 0;
  static const auto real = Real<int (*)(int)>("syncfs");
  const int result = real(fd);
  if (result == 0) Tell(fd, "user.powercut.syncfs");
  return result;
}

void sync() {
  if (NoFullFlushes()) return;
  static const auto real = Real<void (*)()>("sync");
  real();
}

int sync_file_range(int fd, off64_t offset, off64_t count, unsigned int flags) {
  if (NoFlushes()) return 0;
  static const auto real = Real<int (*)(int, off64_t, off64_t, unsigned int)>("sync_file_range");
  const int result = real(fd, offset, count, flags);
  // Only a writeout that is waited for is in the disk's cache when the call
  // returns; one that is not waited for counts as only written.
  const unsigned int writtenOut = SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
  if (result == 0 && (flags & writtenOut) == writtenOut) Tell(fd, "user.powercut.writeout");
  return result;
}

}  // extern "C"
