// varnel-stamp on a file system that loses power. A run writes through the
// power-cut file system (powercut_fs.py), which writes down every change in
// order; from that log the test rebuilds what the disk would hold after a
// power cut at every one of those operations: all file data not made durable
// is gone, and of the name operations (create, link, rename, unlink, chmod)
// any first part has reached the disk, the rest not, so that a rename can
// land before the data it names.
//
// The layers are modelled no kinder than a batched writer relies on: data
// only written is lost; data written out (sync_file_range with wait) sits in
// the disk's cache and is lost too, unless a full flush (fsync or fdatasync
// of any file, syncfs) came after it, which makes all of that cache durable
// together with the flushed file's own data. A cut ends the run, so what the
// run did before it does not depend on where it falls: one run, let finish,
// stands for a run cut at each of its operations.
//
// After every cut every subtitle file holds the whole document or exactly
// what it held before; a new one is the whole document or absent; a dialogue
// subtitle is whole under its own name or its backup name; movies and other
// files are untouched; and a run over the tree as the cut left it takes no
// temporary file for a movie, leaves none, and finishes the job.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "batch/backup_names.h"
#include "hostile_tree.h"
#include "platform/temporary_name.h"

#ifndef VARNEL_POWERCUT_FS
#error "VARNEL_POWERCUT_FS must name the power-cut file system's script"
#endif

namespace varnel {
namespace {

using testing::HostileTree;
using testing::PictureOf;
using testing::ProgramRun;
using testing::ReadWholeFile;
using testing::RunOptions;
using testing::RunStampProgram;
using testing::TreeEntry;
using testing::TreePicture;

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsTemporary(const std::string& path) { return IsTemporaryName(std::string_view(BaseName(path))); }

bool IsSubtitle(const std::string& path) {
  return path.size() > 4 &&
         (path.compare(path.size() - 4, 4, ".SRT") == 0 || path.compare(path.size() - 4, 4, ".SSA") == 0);
}

// The power-cut file system mounted on `mountpoint`, passing to `lower`, its
// log in `log`; unmounted when the object goes.
class PowerCutMount {
 public:
  PowerCutMount(const std::string& lower, const std::string& mountpoint, const std::string& log)
      : mountpoint_(mountpoint) {
    const int fuse = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fuse < 0) {
      whyNot_ = std::string("/dev/fuse cannot be opened: ") + std::strerror(errno);
      return;
    }
    close(fuse);
    struct stat parent;
    if (stat((mountpoint + "/..").c_str(), &parent) != 0) {
      whyNot_ = "no mount point";
      return;
    }
    const std::string errors = log + ".err";
    child_ = fork();
    if (child_ == 0) {
      const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
      if (err < 0 || devNull < 0 || dup2(devNull, 0) < 0 || dup2(devNull, 1) < 0 || dup2(err, 2) < 0) _exit(125);
      execl(VARNEL_POWERCUT_PYTHON, VARNEL_POWERCUT_PYTHON, VARNEL_POWERCUT_FS, lower.c_str(), mountpoint.c_str(),
            log.c_str(), static_cast<char*>(nullptr));
      _exit(126);
    }
    // Mounted once the mount point lies on another device.
    for (int wait = 0; wait < 1000; ++wait) {
      struct stat now;
      if (stat(mountpoint.c_str(), &now) == 0 && now.st_dev != parent.st_dev) return;
      int status;
      if (waitpid(child_, &status, WNOHANG) == child_) {
        child_ = -1;
        whyNot_ = "the power-cut file system did not mount (" + std::string(VARNEL_POWERCUT_PYTHON) + "): " +
                  ReadWholeFile(errors);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    whyNot_ = "the power-cut file system did not mount within 10 s: " + ReadWholeFile(errors);
  }
  ~PowerCutMount() {
    if (child_ <= 0) return;
    if (umount2(mountpoint_.c_str(), 0) != 0) umount2(mountpoint_.c_str(), MNT_DETACH);
    int status;
    for (int wait = 0; wait < 500 && waitpid(child_, &status, WNOHANG) == 0; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (kill(child_, 0) == 0) {
      kill(child_, SIGKILL);
      waitpid(child_, &status, 0);
    }
  }
  PowerCutMount(const PowerCutMount&) = delete;
  PowerCutMount& operator=(const PowerCutMount&) = delete;
  // Empty when mounted.
  const std::string& whyNot() const { return whyNot_; }

 private:
  std::string mountpoint_;
  pid_t child_ = -1;
  std::string whyNot_;
};

// One line of the log.
struct Operation {
  char kind = '?';
  std::string path, to;  // relative to the mount point, without the leading "/"
  uint64_t ino = 0;
  uint64_t number = 0;  // an offset, a size
  std::string data;
  mode_t mode = 0;
  int file = -1;  // the file it acts on, for the data operations
  bool IsName() const { return std::string_view("CLRUMDYA").find(kind) != std::string_view::npos; }
};

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
    fields.push_back(line.substr(start, tab - start));
  }
  fields.push_back(line.substr(start));
  return fields;
}

std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

std::vector<Operation> ReadLog(const std::string& path) {
  std::vector<Operation> log;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f = Fields(line);
    Operation op;
    op.kind = f[0][0];
    auto relative = [](const std::string& p) { return p.substr(p.front() == '/' ? 1 : 0); };
    switch (op.kind) {
      case 'C': op.ino = std::stoull(f[1]); op.path = relative(f[2]); op.mode = std::stoul(f[3], nullptr, 8); break;
      case 'L': case 'R': case 'Y': op.path = relative(f[1]); op.to = op.kind == 'Y' ? f[2] : relative(f[2]); break;
      case 'U': case 'D': op.path = relative(f[1]); break;
      case 'M': case 'A': op.path = relative(f[1]); op.mode = std::stoul(f[2], nullptr, 8); break;
      case 'T': op.ino = std::stoull(f[1]); op.number = std::stoull(f[2]); break;
      case 'W': op.ino = std::stoull(f[1]); op.number = std::stoull(f[2]); op.data = FromHex(f[3]); break;
      case 'O': case 'F': op.ino = std::stoull(f[1]); break;
      case 'S': break;
      default: ADD_FAILURE() << "unknown log line: " << line;
    }
    log.push_back(std::move(op));
  }
  return log;
}

// What names a tree holds: a folder, a link, or a file by its number.
struct Name {
  char kind = 'f';
  int file = -1;
  mode_t mode = 0;     // a folder's
  std::string target;  // a link's
};

// A tree as the operations of a log leave it: its names, the permissions of
// its files, and their data in each of the states the disk goes through.
class Replay {
 public:
  // `lower` is the folder below the mount point, before the run: its data is
  // on the disk.
  explicit Replay(const std::string& lower) {
    for (const auto& [path, entry] : PictureOf(lower)) {
      if (entry.kind == 'd') {
        names_[path.substr(0, path.size() - 1)] = Name{'d', -1, entry.mode, ""};
      } else if (entry.kind == 'l') {
        names_[path] = Name{'l', -1, 0, entry.content};
      } else if (entry.kind == 'f') {
        struct stat info;
        if (lstat((lower + path).c_str(), &info) != 0) throw std::runtime_error("cannot stat " + path);
        files_[info.st_ino] = static_cast<int>(content_.size());
        names_[path] = Name{'f', static_cast<int>(content_.size()), 0, ""};
        modes_.push_back(entry.mode);
        content_.push_back(entry.content);
      }
    }
  }

  // Takes the log of the run.
  void Play(std::vector<Operation> log) {
    log_ = std::move(log);
    std::map<uint64_t, int>& files = files_;
    // Each data operation finds its file; a file made anew may take the
    // inode number of one gone before.
    for (Operation& op : log_) {
      if (op.kind == 'C') {
        files[op.ino] = static_cast<int>(content_.size());
        content_.emplace_back();
        modes_.push_back(op.mode);
      }
      auto found = files.find(op.ino);
      if (std::string_view("CTWOF").find(op.kind) != std::string_view::npos && found != files.end()) {
        op.file = found->second;
      }
    }
    // The disk's data after each operation: a new state at each full flush.
    std::vector<std::string> durable = content_;  // what existed before the run is on the disk
    std::vector<std::string> now = content_;
    std::map<int, std::string> diskCache;
    states_.push_back(durable);
    stateAfter_.push_back(0);
    for (const Operation& op : log_) {
      if (op.kind == 'W' && op.file >= 0) {
        std::string& bytes = now[op.file];
        if (bytes.size() < op.number + op.data.size()) bytes.resize(op.number + op.data.size());
        bytes.replace(op.number, op.data.size(), op.data);
      } else if (op.kind == 'T' && op.file >= 0) {
        now[op.file].resize(op.number);
      } else if (op.kind == 'O' && op.file >= 0) {
        diskCache[op.file] = now[op.file];
      } else if (op.kind == 'F' || op.kind == 'S') {
        for (auto& [file, bytes] : diskCache) durable[file] = bytes;
        diskCache.clear();
        if (op.kind == 'S') durable = now;
        if (op.file >= 0) durable[op.file] = now[op.file];
        states_.push_back(durable);
      }
      stateAfter_.push_back(static_cast<int>(states_.size()) - 1);
    }
  }

  const std::vector<Operation>& log() const { return log_; }
  int States() const { return static_cast<int>(states_.size()); }

  // Calls `check` with the tree after a cut for every pair of: the number of
  // name operations that reached the disk, and a state of the data that the
  // disk may have reached once those were done (`everyState`), or only the
  // first of those states, the one that has the least data. Returns how
  // many cut points (operations) those stand for.
  template <typename Check>
  size_t EveryCut(bool everyState, const Check& check) const {
    std::map<std::string, Name> names = names_;
    std::vector<mode_t> modes = modes_;
    auto checkFrom = [&](size_t operations, int kept) {
      const int first = stateAfter_[operations];
      for (int state = first; state < (everyState ? States() : first + 1); ++state) {
        check(Picture(names, modes, states_[state]), kept, state);
      }
    };
    checkFrom(0, 0);
    int kept = 0;
    for (size_t i = 0; i < log_.size(); ++i) {
      const Operation& op = log_[i];
      if (!op.IsName()) continue;
      Apply(op, names, modes);
      checkFrom(i + 1, ++kept);
    }
    return log_.size() + 1;
  }

  // The tree after every operation, with the data of the last flush.
  TreePicture Last() const {
    std::map<std::string, Name> names = names_;
    std::vector<mode_t> modes = modes_;
    for (const Operation& op : log_) {
      if (op.IsName()) Apply(op, names, modes);
    }
    return Picture(names, modes, states_.back());
  }

 private:
  static void Apply(const Operation& op, std::map<std::string, Name>& names, std::vector<mode_t>& modes) {
    switch (op.kind) {
      case 'C': names[op.path] = Name{'f', op.file, 0, ""}; break;
      case 'L': names[op.to] = names.at(op.path); break;
      case 'R': {
        Name moved = names.at(op.path);
        names.erase(op.path);
        names[op.to] = moved;
        break;
      }
      case 'U': case 'D': names.erase(op.path); break;
      case 'M': names[op.path] = Name{'d', -1, op.mode, ""}; break;
      case 'Y': names[op.path] = Name{'l', -1, 0, op.to}; break;
      case 'A': {
        Name& name = names.at(op.path);
        if (name.kind == 'f') modes[name.file] = op.mode; else name.mode = op.mode;
        break;
      }
    }
  }

  static TreePicture Picture(const std::map<std::string, Name>& names, const std::vector<mode_t>& modes,
                             const std::vector<std::string>& data) {
    TreePicture picture;
    for (const auto& [path, name] : names) {
      if (name.kind == 'd') {
        picture[path + "/"] = TreeEntry{'d', "", name.mode};
      } else if (name.kind == 'l') {
        picture[path] = TreeEntry{'l', name.target, 0777};
      } else {
        picture[path] = TreeEntry{'f', data[name.file], modes[name.file]};
      }
    }
    return picture;
  }

  std::vector<Operation> log_;
  std::map<uint64_t, int> files_;      // by inode number
  std::map<std::string, Name> names_;  // before the run
  std::vector<mode_t> modes_;
  std::vector<std::string> content_;
  std::vector<std::vector<std::string>> states_;  // the disk's data, in order
  std::vector<int> stateAfter_;                   // by number of operations done
};

// Everything wrong with a tree after a cut (`after`) against the tree before
// the run: `dialogue` are the subtitle files of the user's own, which must be
// whole under their name or a new backup name. Temporary files are counted,
// not faults: the next run removes them.
std::vector<std::string> Faults(const TreePicture& before, const TreePicture& after, const std::string& document,
                                const std::set<std::string>& dialogue, int& temporaries) {
  std::vector<std::string> faults;
  std::set<std::string> keptAsBackup;
  for (const auto& [path, entry] : after) {
    if (IsTemporary(path)) {
      ++temporaries;
      continue;
    }
    auto old = before.find(path);
    if (old != before.end() && old->second == entry) continue;
    // A subtitle file beside a movie of the tree (never beside a temporary
    // file taken for one).
    const std::string stem = IsSubtitle(path) ? path.substr(0, path.size() - 4) : "";
    if (!stem.empty() && entry.kind == 'f' && entry.content == document &&
        (before.count(stem + ".avi") || before.count(stem + ".mp4"))) {
      // A replaced file keeps its permissions, unless it was kept as a backup.
      if (old == before.end() || old->second.mode == entry.mode || dialogue.count(path)) continue;
      char modes[40];
      std::snprintf(modes, sizeof modes, " (%04o before, %04o now)", old->second.mode, entry.mode);
      faults.push_back("permissions lost: " + path + modes);
      continue;
    }
    if (old == before.end()) {
      const size_t slash = path.rfind('/') + 1;
      if (std::optional<NativeText> original = NameBeforeBackup(path.substr(slash))) {
        auto was = before.find(path.substr(0, slash) + *original);
        if (was != before.end() && was->second == entry && dialogue.count(was->first)) {
          keptAsBackup.insert(was->first);
          continue;
        }
      }
    }
    const char* what = entry.content.empty() ? "empty" : entry.content == document ? "the document" : "other bytes";
    faults.push_back((old == before.end() ? "new: " : "changed: ") + path + " (" +
                     std::to_string(entry.content.size()) + " bytes, " + what + ")");
  }
  for (const auto& [path, entry] : before) {
    auto now = after.find(path);
    const bool reachable = (now != after.end() && now->second == entry) || keptAsBackup.count(path);
    if (dialogue.count(path) && !reachable) faults.push_back("dialogue lost: " + path);
    if (now == after.end() && !keptAsBackup.count(path)) faults.push_back("gone: " + path);
  }
  return faults;
}

// The tree of a run: how many folders, and in each how many movies of each
// kind; and how long the document is.
struct Shape {
  int folders = 3;
  int fresh = 8, older = 4, dialogue = 4;
  int lines = 24;
  int movies() const { return folders * (fresh + older + dialogue); }
};

// A run of varnel-stamp through the power-cut file system, and what is
// needed to judge every cut of it.
struct RecordedRun {
  Shape shape;
  std::string skipped;  // why it could not run
  ProgramRun run;
  std::string lines;  // the lines file of the run
  std::string below;  // the folder below the mount point, holding tree/
  std::string document;
  TreePicture before;  // tree/ only
  std::set<std::string> dialogue;
  std::unique_ptr<Replay> replay;
};

// The document varnel-stamp writes with the lines file `lines`.
std::string DocumentOf(HostileTree& tree, const std::string& lines) {
  tree.AddFile("../cwd/sample/x.avi", "movie");
  tree.Remove("../cwd/sample/x.SRT");
  ProgramRun sample = RunStampProgram({"--lines-file", lines, tree.top() + "cwd/sample"}, {.cwd = tree.top() + "cwd"});
  EXPECT_EQ(sample.status, 0) << sample.err;
  return PictureOf(tree.top() + "cwd/sample/").at("x.SRT").content;
}

// Movies without subtitles, older advertisement documents (some not open to
// all) and dialogue subtitles (one with a backup of the user's own) in the
// folders of `recorded.shape`, the last one a level deeper; then a run over
// them through the power-cut file system.
// `flushes`: "report" for the program as it is, "none" for a writer that
// never flushes. `fileSystem`: what the power-cut file system says it is
// ("xfs", "btrfs", or "fuse" for what it is).
void RecordRun(HostileTree& tree, const std::string& flushes, const std::string& fileSystem, RecordedRun& recorded) {
  const std::string top = tree.top();
  const std::string cwd = top + "cwd";
  recorded.lines = cwd + "/lines.txt";
  {
    std::ofstream lines(recorded.lines, std::ios::binary);
    for (int i = 0; i < recorded.shape.lines; ++i) lines << (i % 7 + 1) << ":power cut advertisement line " << i << "\n";
    std::ofstream(cwd + "/older.txt", std::ios::binary) << "3:an older offer\n";
  }
  recorded.document = DocumentOf(tree, recorded.lines);
  const std::string older = DocumentOf(tree, cwd + "/older.txt");
  const Shape& shape = recorded.shape;
  for (int folder = 0; folder < shape.folders; ++folder) {
    const std::string prefix = "f" + std::to_string(folder) + "/" + (folder == shape.folders - 1 ? "inner/" : "");
    for (int i = 0; i < shape.fresh; ++i) tree.AddFile(prefix + "new" + std::to_string(i) + ".avi", "movie");
    for (int i = 0; i < shape.older; ++i) {
      const std::string name = prefix + "older" + std::to_string(i);
      tree.AddFile(name + ".avi", "movie");
      tree.AddFile(name + ".SRT", older);
      if (i % 2) tree.SetMode(name + ".SRT", 0640);
    }
    for (int i = 0; i < shape.dialogue; ++i) {
      const std::string name = prefix + "talk" + std::to_string(i);
      tree.AddFile(name + ".mp4", "movie");
      tree.AddFile(name + ".SRT", "1\r\n00:00:01,000 --> 00:00:03,500\r\nLine " + std::to_string(i) + " of " + name +
                                      "\r\n\r\n");
      recorded.dialogue.insert("tree/" + name + ".SRT");
      if (i == 0) tree.AddFile(name + ".SRT.bak", "the user's own backup");
    }
  }
  for (const auto& [path, entry] : PictureOf(top)) {
    if (path.rfind("tree/", 0) == 0) recorded.before[path] = entry;
  }

  // Below the mount point the tree lies in top/lower/tree, so that the log's
  // paths start with "tree/" as the pictures' do.
  const std::string below = top + "lower";
  recorded.below = below + "/";
  const std::string mountpoint = top + "mnt";
  ASSERT_EQ(mkdir(below.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(mountpoint.c_str(), 0755), 0);
  ASSERT_EQ(rename(tree.root().c_str(), (below + "/tree").c_str()), 0);
  const std::string logPath = cwd + "/operations.log";
  recorded.replay = std::make_unique<Replay>(below + "/");
  {
    PowerCutMount mount(below, mountpoint, logPath);
    if (!mount.whyNot().empty()) {
      recorded.skipped = mount.whyNot();
      return;
    }
    RunOptions options{.cwd = cwd};
    // Under AddressSanitizer its library must come first, unless told that
    // the preloaded one may come before it.
    const char* asanOptions = std::getenv("ASAN_OPTIONS");
    options.environment = {std::string("LD_PRELOAD=") + VARNEL_FLUSH_SHIM, "POWERCUT_FLUSHES=" + flushes,
                           "POWERCUT_FILE_SYSTEM=" + fileSystem,
                           std::string("ASAN_OPTIONS=") + (asanOptions ? std::string(asanOptions) + ":" : "") +
                               "verify_asan_link_order=0"};
    recorded.run = RunStampProgram({"--lines-file", recorded.lines, mountpoint + "/tree"}, options);
  }
  recorded.replay->Play(ReadLog(logPath));
  ASSERT_EQ(recorded.run.status, 0) << recorded.run.err;
  ASSERT_EQ(recorded.run.written, shape.movies()) << recorded.run.out << recorded.run.err;
}

// Writes the tree a cut left into a new folder and runs varnel-stamp over it:
// the run must finish the job, keep every dialogue subtitle, and leave no
// temporary file.
void ExpectRunAfterCutFinishes(const TreePicture& cut, const RecordedRun& recorded, const std::string& which) {
  HostileTree tree;
  for (const auto& [path, entry] : cut) {
    const std::string relative = path.substr(5);  // without "tree/"
    if (entry.kind == 'd' && !relative.empty()) tree.AddFolder(relative);
    if (entry.kind == 'f') {
      tree.AddFile(relative, entry.content);
      tree.SetMode(relative, entry.mode);
    }
  }
  ProgramRun run = RunStampProgram({"--lines-file", recorded.lines, tree.root()}, {.cwd = tree.top() + "cwd"});
  ASSERT_EQ(run.status, 0) << which << ": " << run.err;
  TreePicture after;
  for (const auto& [path, entry] : tree.Picture()) {
    if (path.rfind("tree/", 0) == 0) after[path] = entry;
  }
  int temporaries = 0;
  int subtitles = 0;
  std::vector<std::string> faults = Faults(recorded.before, after, recorded.document, recorded.dialogue, temporaries);
  for (const auto& [path, entry] : after) subtitles += IsSubtitle(path) && entry.content == recorded.document;
  EXPECT_TRUE(faults.empty()) << which << ", run after the cut: " << faults.size()
                              << " faults, first: " << faults.front();
  EXPECT_EQ(temporaries, 0) << which;
  EXPECT_EQ(subtitles, recorded.shape.movies()) << which;
}

// Every cut of a recorded run; the faults found, by cut.
struct CutResults {
  size_t cutPoints = 0;  // operations a cut may fall after
  size_t trees = 0;      // trees after a cut checked
  int temporaries = 0;   // temporary files, over all of them
  std::vector<std::string> faults;
  std::map<std::string, int> faultKinds;  // by their first word
};

// `runAfterEvery`: after how many name operations again a run is let finish
// the job over the tree a cut left (0: never).
CutResults CheckEveryCut(const RecordedRun& recorded, bool everyState, int runAfterEvery) {
  CutResults results;
  int lastRunAfter = -1000000;
  results.cutPoints = recorded.replay->EveryCut(everyState, [&](const TreePicture& picture, int kept, int state) {
    ++results.trees;
    TreePicture cut;
    for (const auto& [path, entry] : picture) {
      if (path.rfind("tree/", 0) == 0) cut[path] = entry;
    }
    int temporaries = 0;
    for (const std::string& fault : Faults(recorded.before, cut, recorded.document, recorded.dialogue, temporaries)) {
      ++results.faultKinds[fault.substr(0, fault.find(':'))];
      if (results.faults.size() < 20) {
        results.faults.push_back(fault + " (" + std::to_string(kept) + " name operations kept, data of flush " +
                                 std::to_string(state) + ")");
      }
    }
    results.temporaries += temporaries;
    // Now and then, the harshest state of the data at that point: a run
    // after it must finish the job.
    if (runAfterEvery > 0 && kept - lastRunAfter >= runAfterEvery) {
      lastRunAfter = kept;
      ExpectRunAfterCutFinishes(cut, recorded, "cut after " + std::to_string(kept) + " name operations");
    }
  });
  return results;
}

int Count(const std::vector<Operation>& log, char kind) {
  int count = 0;
  for (const Operation& op : log) count += op.kind == kind;
  return count;
}

// Records a run of the program as it is over a tree of `shape`, on a file
// system that says it is `fileSystem`, and checks every cut of it.
void ExpectEveryCutSound(const std::string& fileSystem, const Shape& shape, bool everyState, int runAfterEvery) {
  SCOPED_TRACE(fileSystem);
  HostileTree tree;
  RecordedRun recorded;
  recorded.shape = shape;
  RecordRun(tree, "report", fileSystem, recorded);
  if (!recorded.skipped.empty()) GTEST_SKIP() << recorded.skipped;
  ASSERT_TRUE(recorded.replay);
  const std::vector<Operation>& log = recorded.replay->log();
  // FUSE has no files without a name (O_TMPFILE), so every document is
  // written under a temporary name first: that is the way tested here.
  int temporaryNames = 0;
  for (const Operation& op : log) temporaryNames += op.kind == 'C' && IsTemporary(op.path);
  EXPECT_EQ(temporaryNames, shape.movies());
  // How it flushes there: each file written out and one flush per batch
  // and file system, where that makes the whole batch durable; else one
  // syncfs per batch, which writes every file out itself (and a flush of
  // the disk's cache after it); else each file on its own.
  if (fileSystem == "xfs") {
    EXPECT_EQ(Count(log, 'O'), shape.movies());
    EXPECT_GT(Count(log, 'F'), 0);
    EXPECT_LT(Count(log, 'F'), shape.movies() / 8);
  } else if (fileSystem == "btrfs") {
    EXPECT_EQ(Count(log, 'O'), 0);
    EXPECT_GT(Count(log, 'S'), 0);
    EXPECT_EQ(Count(log, 'F'), Count(log, 'S'));
  } else {
    EXPECT_EQ(Count(log, 'F'), shape.movies());
  }
  // The log holds every change: played whole, it gives the tree the run
  // left (all of whose data a finished run has flushed).
  EXPECT_TRUE(recorded.replay->Last() == PictureOf(recorded.below)) << "the log and the tree differ";

  CutResults results = CheckEveryCut(recorded, everyState, runAfterEvery);
  std::printf("[   NOTE   ] %s: %d movies, %zu operations (%d creates, %d links, %d renames, %d unlinks, %d writes, "
              "%d writeouts, %d flushes, %d syncfs): %zu cut points, %zu trees after a cut checked, %d temporary "
              "files in them\n",
              fileSystem.c_str(), shape.movies(), log.size(), Count(log, 'C'), Count(log, 'L'), Count(log, 'R'), Count(log, 'U'),
              Count(log, 'W'), Count(log, 'O'), Count(log, 'F'), Count(log, 'S'), results.cutPoints, results.trees,
              results.temporaries);
  ::testing::Test::RecordProperty("cut_points", static_cast<int>(results.cutPoints));
  ::testing::Test::RecordProperty("trees_checked", static_cast<int>(results.trees));
  EXPECT_TRUE(results.faults.empty()) << results.faults.size() << " faults, first: " << results.faults.front();
}

// Every pair of name operations kept and state of the data, with a run let
// finish after a cut every dozen name operations; on a file system where one
// file's flush makes every change before it durable, on one where only a
// flush of the whole file system does, and on one where nothing is known.
TEST(PowerCut, EverySubtitleIsWholeOrAsItWasAfterEveryCut) {
  for (const char* fileSystem : {"xfs", "btrfs", "fuse"}) ExpectEveryCutSound(fileSystem, Shape{}, true, 12);
}

// A run long enough that its writes come in several batches: each cut with
// the least data the disk may hold then.
TEST(PowerCut, ALongRunIsSoundAfterEveryCut) {
  ExpectEveryCutSound("xfs", Shape{.folders = 4, .fresh = 60, .older = 10, .dialogue = 10, .lines = 3}, false, 400);
}

// The same test against a writer that does not flush must find faults: this
// is what shows that it can see them. Its flushes do nothing at all, or only
// its full flushes do nothing, so that what it writes out stays in the
// disk's cache.
TEST(PowerCut, AWriterThatDoesNotFlushIsCaught) {
  for (const char* flushes : {"none", "writeout-only"}) {
    SCOPED_TRACE(flushes);
    HostileTree tree;
    RecordedRun recorded;
    RecordRun(tree, flushes, "xfs", recorded);
    if (!recorded.skipped.empty()) GTEST_SKIP() << recorded.skipped;
    ASSERT_TRUE(recorded.replay);
    const std::vector<Operation>& log = recorded.replay->log();
    EXPECT_EQ(Count(log, 'F') + Count(log, 'S'), 0);
    CutResults results = CheckEveryCut(recorded, true, 0);
    std::string kinds;
    for (const auto& [kind, count] : results.faultKinds) kinds += " " + kind + " " + std::to_string(count) + ";";
    std::printf("[   NOTE   ] flushes %s: %d writeouts; %zu cut points, %zu trees checked, faults:%s first: %s\n",
                flushes, Count(log, 'O'), results.cutPoints, results.trees, kinds.c_str(),
                results.faults.empty() ? "none" : results.faults.front().c_str());
    EXPECT_FALSE(results.faults.empty());
    // A new file whose data never reached the disk, under its own name.
    EXPECT_GT(results.faultKinds["new"], 0);
    // A replaced document that lost the data it was replaced with.
    EXPECT_GT(results.faultKinds["changed"], 0);
  }
}

}  // namespace
}  // namespace varnel
