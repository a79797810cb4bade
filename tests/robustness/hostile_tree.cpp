/*
 * Builds throwaway folder trees for tests, pictures them, judges a run by comparing two pictures,
 * and runs programs in a child process. Every walk and change goes through folder descriptors and
 * names relative to them, so depth is never limited by a full path. HostileTree keeps only its top
 * folder; AddFile, AddLink and the rest find their place through OpenParent. A test pictures the
 * tree, runs the program, pictures it again, then gives both pictures to CompareRun. RunProgram
 * catches both outputs in memory files and reads them only after the child has exited. MountTmpfs
 * leaves this process in its own mount namespace from then on.
 */
#include "hostile_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>

#include "batch/backup_names.h"

#ifndef VARNEL_STAMP_PROGRAM
#error "VARNEL_STAMP_PROGRAM must name the varnel-stamp program"
#endif

namespace varnel::testing {

namespace {

// Appends strerror(errno), so it must be called before anything else can change errno.
[[noreturn]] void Throw(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Owns one descriptor and closes it when destroyed. Moving leaves -1 behind. Move-assignment
// swaps, so the descriptor being replaced ends up in the source and closes when the source goes.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads until read returns 0 or -1; an error ends the loop just as end of file does.
std::string ReadAll(int fd) {
  std::string bytes;
  char buffer[65536];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(n));
  return bytes;
}

// Recursive. Folders are keyed with a trailing "/" and all other entries without one, so "a" and
// "a/" can never clash. fstatat with AT_SYMLINK_NOFOLLOW records a link as a link and never walks
// into it.
void PictureFolder(int folder, const std::string& prefix, TreePicture& picture) {
  // `folder` may be an O_PATH descriptor, which cannot be listed, so a readable descriptor of the
  // same folder is opened from it.
  int listFd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder the test made unreadable is pictured without what it holds
  // when the test does not run as root, who reads it anyway.
  if (listFd < 0 && errno == EACCES && !prefix.empty()) return;
  // On success the DIR owns listFd, and closedir at the end closes both.
  DIR* dir = listFd >= 0 ? fdopendir(listFd) : nullptr;
  if (!dir) Throw("cannot list " + prefix);
  while (const dirent* found = readdir(dir)) {
    std::string name = found->d_name;
    if (name == "." || name == "..") continue;
    struct stat info;
    if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) Throw("cannot stat " + prefix + name);
    TreeEntry entry;
    // Only the permission bits are kept; the file type goes into `kind` instead.
    entry.mode = info.st_mode & 07777;
    if (S_ISDIR(info.st_mode)) {
      entry.kind = 'd';
      picture[prefix + name + "/"] = entry;
      // The subfolder is opened relative to its parent and the prefix only grows the map key, so
      // pictures deeper than PATH_MAX still work.
      Fd sub(openat(folder, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (sub.get() < 0) Throw("cannot open " + prefix + name);
      PictureFolder(sub.get(), prefix + name + "/", picture);
    } else if (S_ISREG(info.st_mode)) {
      entry.kind = 'f';
      // O_NOFOLLOW makes an entry swapped for a link after fstatat fail, so the link's target is
      // never read instead.
      Fd file(openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
      if (file.get() < 0) Throw("cannot read " + prefix + name);
      entry.content = ReadAll(file.get());
      picture[prefix + name] = entry;
    } else if (S_ISLNK(info.st_mode)) {
      entry.kind = 'l';
      std::string target(4096, '\0');
      // readlinkat adds no terminating zero, so only the first n bytes are kept.
      ssize_t n = readlinkat(folder, name.c_str(), target.data(), target.size());
      if (n < 0) Throw("cannot read link " + prefix + name);
      entry.content = target.substr(0, static_cast<size_t>(n));
      picture[prefix + name] = entry;
    } else {
      // FIFOs, sockets and devices are recorded with empty content, so only their mode can differ
      // between pictures.
      entry.kind = 'o';
      picture[prefix + name] = entry;
    }
  }
  closedir(dir);
}

// Removes everything in `folder`, giving folders their permissions back first.
void EmptyFolder(int folder) {
  int listFd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = listFd >= 0 ? fdopendir(listFd) : nullptr;
  if (!dir) return;
  // All names are gathered and the listing is closed before anything is removed, so readdir never
  // sees the folder change under it. Errors are ignored throughout, because this is cleanup.
  std::vector<std::pair<std::string, bool>> entries;
  while (const dirent* found = readdir(dir)) {
    std::string name = found->d_name;
    if (name == "." || name == "..") continue;
    struct stat info;
    bool isFolder = fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
    entries.emplace_back(name, isFolder);
  }
  closedir(dir);
  for (const auto& [name, isFolder] : entries) {
    if (isFolder) {
      // Puts back search and write permission that a test may have taken away (SetMode 0), so the
      // folder can be emptied and then removed.
      fchmodat(folder, name.c_str(), 0700, 0);
      Fd sub(openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (sub.get() >= 0) EmptyFolder(sub.get());
    }
    unlinkat(folder, name.c_str(), isFolder ? AT_REMOVEDIR : 0);
  }
}

// Changes the owner of every entry below `folder`, but not `folder` itself. AT_SYMLINK_NOFOLLOW
// changes the owner of the link, not its target.
void ChownFolder(int folder, uid_t uid, gid_t gid) {
  int listFd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = listFd >= 0 ? fdopendir(listFd) : nullptr;
  if (!dir) Throw("cannot list for chown");
  while (const dirent* found = readdir(dir)) {
    std::string name = found->d_name;
    if (name == "." || name == "..") continue;
    if (fchownat(folder, name.c_str(), uid, gid, AT_SYMLINK_NOFOLLOW) != 0) Throw("chown " + name);
    struct stat info;
    if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode)) {
      Fd sub(openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (sub.get() < 0) Throw("cannot open " + name);
      ChownFolder(sub.get(), uid, gid);
    }
  }
  closedir(dir);
}

// The folder that holds `relative` (below `start`), made where missing, and
// the last name of the path.
Fd OpenParent(const std::string& start, const std::string& relative, std::string& name, bool make) {
  // Each part before the last "/" is opened relative to the one before. Example: "../outside/x"
  // opens "..", which mkdirat refuses with EEXIST, then makes "outside" if needed, and returns it
  // with name "x". A path ending in "/" gives an empty name.
  Fd folder(open(start.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) Throw("cannot open " + start);
  size_t from = 0;
  for (size_t slash; (slash = relative.find('/', from)) != std::string::npos; from = slash + 1) {
    std::string part = relative.substr(from, slash - from);
    // Skips the empty parts that "//" or a leading "/" produce.
    if (part.empty()) continue;
    if (make && mkdirat(folder.get(), part.c_str(), 0755) != 0 && errno != EEXIST) Throw("cannot make " + part);
    Fd next(openat(folder.get(), part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (next.get() < 0) Throw("cannot open " + part);
    // Through the swap, the folder left behind moves into `next` and is closed when `next` goes
    // out of scope.
    folder = std::move(next);
  }
  name = relative.substr(from);
  return folder;
}

// Compares case-sensitively, so "teaser.srt" is not a subtitle name here.
bool IsSubtitleName(const std::string& path) {
  return path.size() >= 4 && (path.compare(path.size() - 4, 4, ".SRT") == 0 ||
                              path.compare(path.size() - 4, 4, ".SSA") == 0);
}

}  // namespace

// Any entry that cannot be read, apart from the unreadable subfolders PictureFolder skips, throws,
// so a picture is never partial without notice.
TreePicture PictureOf(const std::string& folder) {
  TreePicture picture;
  Fd fd(open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) Throw("cannot open " + folder);
  PictureFolder(fd.get(), "", picture);
  return picture;
}

HostileTree::HostileTree() {
  // mkdtemp fills in the X's in place and makes the folder mode 0700.
  std::string pattern = (std::filesystem::temp_directory_path() / "varnel-hostile-XXXXXX").string();
  if (!mkdtemp(pattern.data())) Throw("mkdtemp");
  top_ = pattern + "/";
  for (const char* folder : {"tree", "outside", "cwd"}) {
    if (mkdir((top_ + folder).c_str(), 0755) != 0) Throw("mkdir");
  }
}

HostileTree::~HostileTree() {
  Fd fd(open(top_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // EmptyFolder gives folders their permissions back, so trees a test locked with SetMode still
  // come away.
  if (fd.get() >= 0) EmptyFolder(fd.get());
  rmdir(top_.c_str());
}

void HostileTree::AddFile(const std::string& relative, const std::string& content) {
  std::string name;
  Fd folder = OpenParent(root(), relative, name, true);
  // O_TRUNC lets a second AddFile of the same path replace the first. The mode 0644 is still
  // reduced by the umask.
  Fd file(openat(folder.get(), name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (file.get() < 0 || write(file.get(), content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
    Throw("cannot write " + name);
  }
}

void HostileTree::AddFolder(const std::string& relative) {
  std::string name;
  Fd folder = OpenParent(root(), relative, name, true);
  // An empty name (a path ending in "/") only makes the folders on the way.
  if (!name.empty() && mkdirat(folder.get(), name.c_str(), 0755) != 0 && errno != EEXIST) Throw("mkdir " + name);
}

void HostileTree::AddLink(const std::string& relative, const std::string& target) {
  std::string name;
  Fd folder = OpenParent(root(), relative, name, true);
  // The target is stored exactly as given; a relative target is resolved from the link's own
  // folder.
  if (symlinkat(target.c_str(), folder.get(), name.c_str()) != 0) Throw("symlink " + name);
}

void HostileTree::Remove(const std::string& relative) {
  std::string name;
  // make is false, so a missing parent throws, while a missing last entry only returns.
  Fd folder = OpenParent(root(), relative, name, false);
  struct stat info;
  if (fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (S_ISDIR(info.st_mode)) {
    Fd sub(openat(folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (sub.get() >= 0) EmptyFolder(sub.get());
  }
  unlinkat(folder.get(), name.c_str(), S_ISDIR(info.st_mode) ? AT_REMOVEDIR : 0);
}

void HostileTree::SetMode(const std::string& relative, mode_t mode) {
  std::string name;
  Fd folder = OpenParent(root(), relative, name, false);
  // An empty name changes the mode of the parent folder itself, through ".".
  if (fchmodat(folder.get(), name.empty() ? "." : name.c_str(), mode, 0) != 0) Throw("chmod " + relative);
}

void HostileTree::GiveEverythingTo(uid_t uid, gid_t gid) {
  Fd top(open(top_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The top folder is changed through its own descriptor first, because ChownFolder changes only
  // what lies below it.
  if (top.get() < 0 || fchown(top.get(), uid, gid) != 0) Throw("chown " + top_);
  ChownFolder(top.get(), uid, gid);
}

TreeChanges CompareRun(const TreePicture& before, const TreePicture& after, const std::string& document,
                       const std::vector<std::string>& removedOnPurpose) {
  TreeChanges changes;
  // Files kept as they were under a backup name, by the path they had.
  std::set<std::string> backedUp;
  for (const auto& [path, entry] : after) {
    // For a name with no "/", rfind gives npos and npos + 1 wraps to 0, so the whole path is the
    // name.
    const size_t slash = path.rfind('/') + 1;
    const std::optional<NativeText> name = NameBeforeBackup(path.substr(slash));
    // An entry that was already there before the run is never counted as a backup, even if its
    // name looks like one.
    if (before.count(path) || !name) continue;
    const std::string original = path.substr(0, slash) + *name;
    const auto old = before.find(original);
    const auto now = after.find(original);
    // The backup must equal the old entry in kind, content and mode, and the original's name must
    // now hold the document.
    if (old != before.end() && old->second == entry && IsSubtitleName(original) && now != after.end() &&
        now->second.kind == 'f' && now->second.content == document) {
      // The original is recorded so that its changed mode is accepted below, and the backup so
      // that it is not reported as new.
      backedUp.insert(original);
      backedUp.insert(path);
      ++changes.backups;
    }
  }
  // Matches by prefix, so "tree/later/" covers everything below that folder.
  auto removed = [&](const std::string& path) {
    for (const std::string& gone : removedOnPurpose) {
      if (path.compare(0, gone.size(), gone) == 0) return true;
    }
    return false;
  };
  for (const auto& [path, entry] : before) {
    auto now = after.find(path);
    if (now == after.end()) {
      if (!removed(path)) changes.problems.push_back("gone: " + path);
    } else if (now->second != entry) {
      // Only entries under tree/ qualify, so any change in outside/ or cwd/ is always a problem.
      // The mode must stay the same unless a backup was taken, because then the file was made
      // anew.
      bool isReplacedSubtitle = path.rfind("tree/", 0) == 0 && IsSubtitleName(path) && entry.kind == 'f' &&
                                now->second.kind == 'f' && now->second.content == document &&
                                (now->second.mode == entry.mode || backedUp.count(path));
      if (isReplacedSubtitle) {
        ++changes.replaced;
      } else {
        changes.problems.push_back("changed: " + path);
      }
    }
  }
  for (const auto& [path, entry] : after) {
    if (before.count(path) || backedUp.count(path)) continue;
    bool isNewSubtitle = path.rfind("tree/", 0) == 0 && IsSubtitleName(path) && entry.kind == 'f' &&
                         entry.content == document;
    if (isNewSubtitle) {
      ++changes.created;
    } else {
      // A file's size is shown so that partial writes stand out in the report.
      changes.problems.push_back("new: " + path + (entry.kind == 'f' ? " (" + std::to_string(entry.content.size()) +
                                                                           " bytes)"
                                                                     : ""));
    }
  }
  return changes;
}

namespace {

// A copy of `program` that the user nobody can run: in a folder of its own
// under the system's temporary folder, open to all, since the program's own
// folder may lie where only its owner can enter (a checkout in a private
// folder). Removed with the object.
class CopyForNobody {
 public:
  explicit CopyForNobody(const std::string& program) {
    // mkdtemp makes a 0700 folder, so the chmod to 0755 below is what lets nobody enter it and run
    // the copy.
    std::string pattern = (std::filesystem::temp_directory_path() / "varnel-program-XXXXXX").string();
    if (!mkdtemp(pattern.data())) Throw("mkdtemp");
    folder_ = pattern;
    path_ = folder_ + "/" + std::filesystem::path(program).filename().string();
    std::filesystem::copy_file(program, path_);
    if (chmod(folder_.c_str(), 0755) != 0 || chmod(path_.c_str(), 0755) != 0) Throw("chmod " + path_);
  }
  ~CopyForNobody() {
    unlink(path_.c_str());
    rmdir(folder_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string folder_;
  std::string path_;
};

}  // namespace

ProgramRun RunProgram(const std::string& givenProgram, const std::vector<std::string>& args,
                      const RunOptions& options) {
  std::unique_ptr<CopyForNobody> copy;
  // A bare name is looked up on PATH and is not copied.
  if (options.asNobody && givenProgram.find('/') != std::string::npos) {
    copy = std::make_unique<CopyForNobody>(givenProgram);
  }
  const std::string& program = copy ? copy->path() : givenProgram;
  // Memory files hold any amount of output without a reader, so the child can never block on a
  // full pipe while the parent waits.
  Fd out(memfd_create("varnel-out", MFD_CLOEXEC));
  Fd err(memfd_create("varnel-err", MFD_CLOEXEC));
  if (out.get() < 0 || err.get() < 0) Throw("memfd_create");
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t child = fork();
  if (child < 0) Throw("fork");
  if (child == 0) {
    int devNull = open("/dev/null", O_RDONLY);
    // dup2 clears close-on-exec on descriptors 0, 1 and 2, so they survive exec while the
    // originals close. Exit 125 marks a setup failure and 126 a failed exec.
    if (devNull < 0 || dup2(devNull, 0) < 0 || dup2(out.get(), 1) < 0 || dup2(err.get(), 2) < 0) _exit(125);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(125);
    for (const std::string& setting : options.environment) putenv(const_cast<char*>(setting.c_str()));
    // Groups go first: once setuid drops root, setgroups and setgid are no longer allowed.
    if (options.asNobody && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(125);
    if (options.fileSizeLimit >= 0) {
      // Ignoring SIGXFSZ makes a write past the limit fail with EFBIG instead of killing the
      // program.
      signal(SIGXFSZ, SIG_IGN);  // stays ignored across exec: the write fails with EFBIG instead
      rlimit limit{static_cast<rlim_t>(options.fileSizeLimit), static_cast<rlim_t>(options.fileSizeLimit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
    }
    execvp(argv[0], argv.data());
    _exit(126);
  }
  int status = 0;
  rusage usage{};
  // Retried on EINTR, so the status and usage are always those of the finished child.
  while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  ProgramRun run;
  // A child killed by a signal gets 128 + the signal number, in the way shells report it.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.readBlocks = usage.ru_inblock;
  // The child's writes moved the offset shared through fork to the end, so it is reset before
  // reading.
  lseek(out.get(), 0, SEEK_SET);
  lseek(err.get(), 0, SEEK_SET);
  run.out = ReadAll(out.get());
  run.err = ReadAll(err.get());
  return run;
}

ProgramRun RunStampProgram(const std::vector<std::string>& args, const RunOptions& options) {
  ProgramRun run = RunProgram(VARNEL_STAMP_PROGRAM, args, options);
  // Starting at size - 2 skips the output's final newline. Example: "a\nwritten: 1, skipped: 0,
  // failed: 0\n" finds the newline after "a". With one line or none the search gives npos, and the
  // whole output is used.
  size_t lastLine = run.out.rfind('\n', run.out.size() >= 2 ? run.out.size() - 2 : 0);
  std::string last = run.out.substr(lastLine == std::string::npos ? 0 : lastLine + 1);
  // All three counts must parse; otherwise all three are -1.
  if (std::sscanf(last.c_str(), "written: %d, skipped: %d, failed: %d\n", &run.written, &run.skipped,
                  &run.failed) != 3) {
    run.written = run.skipped = run.failed = -1;
  }
  return run;
}

namespace {

bool WriteProcFile(const char* path, const std::string& text) {
  Fd file(open(path, O_WRONLY | O_CLOEXEC));
  return file.get() >= 0 && write(file.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

}  // namespace

std::string MountTmpfs(const std::string& folder, const std::string& options) {
  // A user who may not mount can still do so in a user namespace of its own,
  // where it is root, where the system allows such namespaces.
  if (unshare(CLONE_NEWNS) != 0) {
    // Read before unshare: until uid_map is written, geteuid in the new user namespace returns the
    // overflow id.
    const std::string uid = std::to_string(geteuid()), gid = std::to_string(getegid());
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
    // Writing "deny" to setgroups is required before an unprivileged process may write gid_map.
    // Each map makes root inside the namespace the calling user.
    if (!WriteProcFile("/proc/self/setgroups", "deny") || !WriteProcFile("/proc/self/uid_map", "0 " + uid + " 1") ||
        !WriteProcFile("/proc/self/gid_map", "0 " + gid + " 1")) {
      return std::string("user namespace: ") + std::strerror(errno);
    }
  }
  // Private recursive propagation keeps the tmpfs from appearing in the parent namespace.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return std::string("private mounts: ") + std::strerror(errno);
  }
  if (mount("varnel-test", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    return std::string("mount: ") + std::strerror(errno);
  }
  return "";
}

TmpfsWherePossible::~TmpfsWherePossible() {
  // MNT_DETACH unmounts even if something in the tmpfs is still open.
  if (mounted()) umount2(folder_.c_str(), MNT_DETACH);
}

std::string ReadWholeFile(const std::string& path) {
  // A file that cannot be opened reads as empty.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Counts lines, not matches, and a last line with no newline counts too. Example: "a x\nx x" with
// "x" gives 2; empty text gives 0.
int CountLinesWith(const std::string& text, const std::string& part) {
  int count = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (text.substr(start, end - start).find(part) != std::string::npos) ++count;
    start = end + 1;
  }
  return count;
}

}  // namespace varnel::testing
