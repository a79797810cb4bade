// What `varnel-stamp --merge` reads from the disk to bring a film's dialogue
// out: the film is dropped from the page cache first, and the program's reads
// are counted by the system (ru_inblock). With its cue index, a film is read
// only where the index points; without one, the track still comes out, at the
// cost of walking the clusters.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "hostile_tree.h"

namespace varnel {
namespace {

using testing::CountLinesWith;
using testing::HostileTree;
using testing::ProgramRun;
using testing::ReadWholeFile;
using testing::RunOptions;
using testing::RunProgram;
using testing::RunStampProgram;

constexpr int kEvents = 180;

uint64_t SizeOf(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

// Takes the file's pages out of the page cache: written back first, as only
// clean pages can be dropped, then let go.
void Evict(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << path;
  EXPECT_EQ(fdatasync(fd), 0);
  EXPECT_EQ(posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED), 0);
  close(fd);
}

std::string Stamp(int ms) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d,%03d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
  return text;
}

// The same film twice, each alone in a folder: indexed/Film.mkv as mkvmerge
// writes it (a Cues entry for every subtitle block) and bare/Film.mkv without
// Cues. About 40 MB each: 30 seconds of a high-bitrate picture (one encoded
// clip appended to itself) and an SRT track of kEvents events, about as dense
// for its size as a feature film's.
class FilmReadsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tree_ = new HostileTree;
    const std::string work = tree_->top() + "cwd/";
    std::string srt;
    for (int i = 0; i < kEvents; ++i) {
      const int start = i * 30000 / kEvents + 20;
      srt += std::to_string(i + 1) + "\r\n" + Stamp(start) + " --> " + Stamp(start + 120) + "\r\n";
      srt += i % 2 ? "第" + std::to_string(i) + "句：今晚老地方见。\r\n" : "Line " + std::to_string(i) + ": see you.\r\n";
      srt += "\r\n";
    }
    tree_->AddFile("../cwd/dialogue.srt", srt);
    Run("ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25", "-t", "5",
                   "-c:v", "mpeg4", "-q:v", "1", "-g", "250", work + "clip.mkv"});
    std::vector<std::string> append{"-q", "-o", work + "picture.mkv", work + "clip.mkv"};
    for (int i = 1; i < 6; ++i) append.insert(append.end(), {"+", work + "clip.mkv"});
    Run("mkvmerge", append);
    tree_->AddFolder("indexed");
    tree_->AddFolder("bare");
    Run("mkvmerge", {"-q", "-o", tree_->root() + "indexed/Film.mkv", work + "picture.mkv", "--language", "0:chi",
                     work + "dialogue.srt"});
    Run("mkvmerge", {"-q", "-o", tree_->root() + "bare/Film.mkv", "--cues", "-1:none", work + "picture.mkv",
                     "--cues", "-1:none", "--language", "0:chi", work + "dialogue.srt"});
  }
  static void TearDownTestSuite() {
    delete tree_;
    tree_ = nullptr;
  }

  static void Run(const std::string& program, const std::vector<std::string>& args) {
    const ProgramRun run = RunProgram(program, args);
    // mkvmerge's 1 means it warned and wrote the file.
    ASSERT_TRUE(run.status == 0 || (program == "mkvmerge" && run.status == 1)) << program << "\n" << run.out << run.err;
  }

  void SetUp() override {
    ASSERT_GT(SizeOf(tree_->root() + "indexed/Film.mkv"), 0u) << "the films were not made";
    ASSERT_GT(SizeOf(tree_->root() + "bare/Film.mkv"), 0u) << "the films were not made";
    // The program itself read once, so that its own loading is not counted.
    RunOptions options;
    options.cwd = tree_->top() + "cwd";
    RunStampProgram({"--merge", "-q", "--ext", "MKV", "-l", "4:Visit us", tree_->top() + "outside"}, options);
    // Only where reads reach a disk that the system counts (not on tmpfs).
    const std::string film = tree_->root() + "bare/Film.mkv";
    Evict(film);
    const ProgramRun whole = RunProgram("sh", {"-c", "cat \"$0\" > /dev/null", film});
    ASSERT_EQ(whole.status, 0) << whole.err;
    if (static_cast<uint64_t>(whole.readBlocks) * 512 < SizeOf(film) / 2) {
      GTEST_SKIP() << "reading " << film << " whole from a cold cache counted " << whole.readBlocks * 512
                   << " bytes read from the disk: this file system does not count them (tmpfs?)";
    }
  }

  // Merges in `folder` from a cold cache; returns the bytes read from the
  // disk, and checks that the track came out beside the film.
  uint64_t MergeCold(const std::string& folder) {
    const std::string root = tree_->root() + folder + "/";
    std::remove((root + "Film.chi.srt").c_str());
    Evict(root + "Film.mkv");
    RunOptions options;
    options.cwd = tree_->top() + "cwd";
    const ProgramRun run = RunStampProgram({"--merge", "--ext", "MKV", "-l", "4:Visit us", root}, options);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(CountLinesWith(run.out, "merged: " + root + "Film.chi.srt"), 1) << run.out;
    EXPECT_EQ(run.written, 1) << run.out;
    const std::string made = ReadWholeFile(root + "Film.chi.srt");
    EXPECT_EQ(CountLinesWith(made, " --> "), kEvents + 1) << "every event and the advertisement";
    EXPECT_EQ(CountLinesWith(made, "今晚老地方见"), kEvents / 2);
    return static_cast<uint64_t>(run.readBlocks) * 512;
  }

  static HostileTree* tree_;
};

HostileTree* FilmReadsTest::tree_ = nullptr;

TEST_F(FilmReadsTest, AnIndexedFilmIsReadOnlyWhereItsIndexPoints) {
  const uint64_t size = SizeOf(tree_->root() + "indexed/Film.mkv");
  const uint64_t read = MergeCold("indexed");
  std::cout << "indexed film: " << read << " of " << size << " bytes read (" << 100.0 * read / size << "%)\n";
  EXPECT_LE(read, size * 3 / 100);
  EXPECT_GT(read, 0u) << "the film was read from the cache, not from the disk";
}

TEST_F(FilmReadsTest, AFilmWithoutCuesIsWalkedAndGivesTheSameFile) {
  const uint64_t size = SizeOf(tree_->root() + "bare/Film.mkv");
  const uint64_t read = MergeCold("bare");
  std::cout << "film without Cues: " << read << " of " << size << " bytes read (" << 100.0 * read / size << "%)\n";
  EXPECT_LE(read, size + (1 << 20));
  // The walk finds the same blocks as the index.
  MergeCold("indexed");
  EXPECT_EQ(ReadWholeFile(tree_->root() + "bare/Film.chi.srt"), ReadWholeFile(tree_->root() + "indexed/Film.chi.srt"));
}

}  // namespace
}  // namespace varnel
