#!/usr/bin/env python3
"""A file system for the power-cut tests: passes everything to a folder below
and writes down, in order, every operation that changes something, so that
the test can rebuild what a disk would hold after a power cut at any of them.

    powercut_fs.py LOWER MOUNTPOINT LOG

Runs in the foreground, one request at a time (so the log has one order),
until the mount point is unmounted. The log has one line per operation,
fields separated by tabs, paths relative to the mount point:

    C ino path mode     a file made (a name, and a new file without data)
    L from to           a second name for a file (link)
    R from to           a rename, replacing what `to` named
    U path              a name removed (unlink)
    M path mode         a folder made
    D path              a folder removed
    Y path target       a symbolic link made
    A path mode         permissions changed
    T ino size          a file cut to `size` bytes
    W ino offset hex    bytes written into a file (in the system's cache only)
    O ino               the file's data written out to the disk's own cache
                        (sync_file_range with wait, reported by the preload
                        shim as the attribute user.powercut.writeout)
    F ino               fsync or fdatasync of a file or folder: a full flush
    S                   syncfs (the shim's user.powercut.syncfs): everything
                        written so far made durable

Nothing is flushed for real: what is durable is worked out from the log. A
FUSE flush request is a close, not a flush, and is not written down.
"""

import errno
import os
import sys

try:
    from fuse import FUSE, FuseOSError, Operations
except ImportError:  # Debian's python3-fusepy names the module fusepy
    from fusepy import FUSE, FuseOSError, Operations


class PowerCutFs(Operations):
    def __init__(self, lower, log):
        self.lower = os.path.realpath(lower)
        self.log = log

    def _path(self, path):
        return self.lower + path

    def _note(self, *fields):
        self.log.write("\t".join(str(f) for f in fields) + "\n")
        self.log.flush()

    def _ino(self, fh):
        return os.fstat(fh).st_ino

    # Reading, passed through as it is.
    def access(self, path, mode):
        if not os.access(self._path(path), mode):
            raise FuseOSError(errno.EACCES)

    def getattr(self, path, fh=None):
        st = os.lstat(self._path(path))
        return {key: getattr(st, key) for key in (
            "st_atime", "st_ctime", "st_mtime", "st_gid", "st_mode", "st_nlink", "st_size", "st_uid", "st_ino")}

    def readdir(self, path, fh):
        return [".", ".."] + os.listdir(self._path(path))

    def readlink(self, path):
        return os.readlink(self._path(path))

    def statfs(self, path):
        st = os.statvfs(self._path(path))
        return {key: getattr(st, key) for key in (
            "f_bavail", "f_bfree", "f_blocks", "f_bsize", "f_favail", "f_ffree", "f_files", "f_flag",
            "f_frsize", "f_namemax")}

    def getxattr(self, path, name, position=0):
        raise FuseOSError(errno.ENODATA)

    def listxattr(self, path):
        return []

    def open(self, path, flags):
        fh = os.open(self._path(path), flags & ~os.O_CREAT)
        if flags & os.O_TRUNC:
            self._note("T", self._ino(fh), 0)
        return fh

    def read(self, path, size, offset, fh):
        return os.pread(fh, size, offset)

    def release(self, path, fh):
        os.close(fh)

    def flush(self, path, fh):
        return 0  # a close: nothing made durable

    # Changes, each written down before it is answered.
    def create(self, path, mode, fi=None):
        fh = os.open(self._path(path), os.O_RDWR | os.O_CREAT | os.O_EXCL, mode)
        self._note("C", self._ino(fh), path, format(mode & 0o7777, "o"))
        return fh

    def write(self, path, data, offset, fh):
        written = os.pwrite(fh, data, offset)
        self._note("W", self._ino(fh), offset, data[:written].hex())
        return written

    def truncate(self, path, length, fh=None):
        if fh is None:
            fd = os.open(self._path(path), os.O_WRONLY)
            try:
                os.ftruncate(fd, length)
                self._note("T", self._ino(fd), length)
            finally:
                os.close(fd)
        else:
            os.ftruncate(fh, length)
            self._note("T", self._ino(fh), length)

    def fsync(self, path, datasync, fh):
        self._note("F", self._ino(fh))
        return 0

    def fsyncdir(self, path, datasync, fh):
        self._note("F", os.lstat(self._path(path)).st_ino)
        return 0

    def setxattr(self, path, name, value, options, position=0):
        if name == "user.powercut.writeout":
            self._note("O", os.lstat(self._path(path)).st_ino)
        elif name == "user.powercut.syncfs":
            self._note("S")
        else:
            raise FuseOSError(errno.ENOTSUP)
        return 0

    def link(self, target, source):
        os.link(self._path(source), self._path(target))
        self._note("L", source, target)

    def rename(self, old, new):
        os.rename(self._path(old), self._path(new))
        self._note("R", old, new)

    def unlink(self, path):
        os.unlink(self._path(path))
        self._note("U", path)

    def mkdir(self, path, mode):
        os.mkdir(self._path(path), mode)
        self._note("M", path, format(mode & 0o7777, "o"))

    def rmdir(self, path):
        os.rmdir(self._path(path))
        self._note("D", path)

    def symlink(self, target, source):
        os.symlink(source, self._path(target))
        self._note("Y", target, source)

    def chmod(self, path, mode):
        os.chmod(self._path(path), mode)
        self._note("A", path, format(mode & 0o7777, "o"))

    def chown(self, path, uid, gid):
        os.chown(self._path(path), uid, gid, follow_symlinks=False)

    def utimens(self, path, times=None):
        os.utime(self._path(path), times=times, follow_symlinks=False)


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: powercut_fs.py LOWER MOUNTPOINT LOG")
    lower, mountpoint, log_path = sys.argv[1:]
    os.umask(0)  # the kernel has applied the caller's already
    with open(log_path, "w") as log:
        FUSE(PowerCutFs(lower, log), mountpoint, foreground=True, nothreads=True, fsname="powercut",
             subtype="powercut", default_permissions=True, hard_remove=True)


if __name__ == "__main__":
    main()
