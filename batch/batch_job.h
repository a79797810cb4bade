// The run controller and the folder walker: one Start click starts a run, the
// next one stops it.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "batch/batch_host.h"
#include "batch/batch_window.h"
#include "batch/caseless_hash.h"
#include "batch/job_settings.h"
#include "batch/native_text.h"
#include "batch/own_subtitles.h"
#include "batch/subtitle_files.h"
#include "subtitle/merge.h"
#include "subtitle/text.h"

namespace varnel {

// The run state, one for the whole program.
struct BatchState {
  int32_t runFlag = 0;                  // 1 while a run may walk
  MovieExtensionSlots movieExtensions;  // upper-case extensions; empty matches nothing
  Bytes subtitleBytes;                  // the run's document, written into every file
  int32_t subtitleType = 0;             // 0 SRT, 1 SSA, other: nothing is written
  int32_t filesWritten = 0;
  int32_t filesRemoved = 0;     // advertisement documents a removal deleted
  int32_t backupsRestored = 0;  // backups it put back in their place
  int32_t removalsFailed = 0;   // files it could not take back (each stays, or its backup does)
  // The run merges into each movie's own subtitles, with these
  // advertisements: the texts and the font name in UTF-8, and the host's
  // conversion into the system code page.
  bool mergeIntoSubtitles = false;
  Bytes mergeLeadIn;
  std::vector<AdLine> mergeRows;
  SsaStyle mergeStyle;
  std::function<std::optional<Bytes>(std::string_view)> toSystemCodePage;
};

void InitBatchState(BatchState& state);
void ReleaseBatchState(BatchState& state);

// Whether `entryName` is a movie by the slots: its extension, upper-cased,
// equals one of them.
bool IsMovieName(NativeView entryName, const MovieExtensionSlots& movieExtensions);

// The movie rule of IsMovieName, made once for a run from its slots: every
// entry of a walk goes through it, so each slot of at most a few characters
// is held packed into one number, compared with the entry's extension packed
// the same way.
class MovieExtensionKeys {
 public:
  MovieExtensionKeys() = default;
  explicit MovieExtensionKeys(const MovieExtensionSlots& slots);
  // IsMovieName(entryName, slots) for the slots it was made from.
  bool IsMovie(NativeView entryName) const;

 private:
  static constexpr size_t kPackedLength = sizeof(uint64_t) / sizeof(NativeChar);
  std::array<uint64_t, kExtensionSlots> keys_{};
  size_t keyCount_ = 0;
  size_t longest_ = 0;                       // the longest extension of a slot
  std::optional<MovieExtensionSlots> long_;  // the slots, when one is too long to pack
};

// Where the subtitle file of `entryName` goes when the entry is a movie by the
// slots, or nothing. `folder` ends with the path separator.
std::optional<NativeText> MovieSubtitlePath(NativeView folder, NativeView entryName,
                                            const MovieExtensionSlots& movieExtensions,
                                            int32_t subtitleType);

// " 正在搜索..." with the folder (cut to 30 units and "...\" when longer) and
// the entry name.
NativeText ProgressText(NativeView folder, NativeView entryName);
// " 恭喜,处理完成!   共添加字幕: N 个"
NativeText CompletionText(int32_t filesWritten);
// " 恭喜,移除完成!   共移除字幕: N 个, 恢复原字幕: M 个", and ", 失败: F 个"
// after it when F > 0.
NativeText RemovalCompletionText(int32_t removed, int32_t restored, int32_t failed);

class BatchJob {
 public:
  BatchJob(BatchWindow& window, BatchHost& host);
  ~BatchJob();
  BatchJob(const BatchJob&) = delete;
  BatchJob& operator=(const BatchJob&) = delete;

  // The Start button's click handler. Re-entered from the event pump when the
  // button is clicked during a walk, which stops the walk.
  void RunBatch();
  // Stops a run going on as a stop click would, after the entry in hand, but
  // reads and changes nothing of the window: for a window that is closing.
  void StopRun() { state_.runFlag = 0; }
  // Walks one folder tree, writing the run's document beside every movie;
  // returns once the last of its writes are committed.
  void ScanFolder(NativeText folder);
  // Takes the advertisements off the folder (or the drives) of `settings`,
  // of which only the extensions and the folder count: walks as a run does
  // and, beside every movie, deletes each subtitle file of either format that
  // is an advertisement document and puts back its newest backup.
  void RemoveAdvertisements(const JobSettings& settings);

  const BatchState& state() const { return state_; }

 private:
  // What a staged write is: the run's document, a merged own subtitle file,
  // or (taking the advertisements off) a merged file written back as it was.
  enum class StagedKind { Document, Merged, TakenOff };
  // A write accepted by the folder, waiting for its batch to be committed.
  struct StagedPlacement {
    NativeText path;                      // the subtitle file's whole path
    size_t folderLength = 0;              // how much of it is the folder's
    Placement placement;                  // Written or BackedUp
    std::shared_ptr<FolderListing> open;  // for BackedUp: to put the backup back
    StagedKind kind = StagedKind::Document;
  };
  // How long a batch gathers writes before it is committed (or as many as
  // the host takes at most).
  static constexpr std::chrono::milliseconds kLongestBatch{250};

  void WalkTree(NativeText folder);
  // The file pass over one open folder: every entry examined, movies
  // written; returns the subfolders to enter, in listing order.
  std::vector<NativeText> ScanFiles(const std::shared_ptr<FolderListing>& open, NativeView folder);
  // What the walk does beside one movie: writes the run's document, or
  // takes it off again.
  // Own subtitle files of the folder in hand that a movie before has dealt
  // with already, and those of them merged: movies of one name (Film.avi,
  // Film.mp4) share them, and a staged merge is not to be seen yet.
  struct OwnInHand {
    std::vector<NativeText> handled;
    std::vector<NativeText> merged;
  };
  // `own` lists the movie's own subtitle files when the whole listing was
  // read first (merging, or taking the advertisements off).
  void ActOnMovie(const std::shared_ptr<FolderListing>& open, NativeView folder, NativeView entryName,
                  const std::vector<OwnSubtitle>* own, OwnInHand& inHand);
  // The ways of acting beside one movie that the walk chooses among (besides
  // PlaceDocument, the plain run's): merging into the movie's own subtitles,
  // bringing the film's inner dialogue out with the advertisements when
  // nothing of its own is beside it, and taking the advertisements off.
  // The run's advertisements as a merge puts them into a file.
  MergeAdvertisements Advertisements() const;
  void MergeWithMovie(const std::shared_ptr<FolderListing>& open, NativeView folder, NativeView entryName,
                      NativeText output, const std::vector<OwnSubtitle>& own, OwnInHand& inHand);
  void MergeFromFilmOf(const std::shared_ptr<FolderListing>& open, NativeView folder, NativeView entryName,
                       NativeText output, const std::vector<NativeText>& advertisementDocuments, OwnInHand& inHand);
  void TakeOffBesideMovie(const std::shared_ptr<FolderListing>& open, NativeView folder, NativeView entryName,
                          const std::vector<OwnSubtitle>* own);
  // Stages a write accepted by the folder, to be counted and reported once
  // its batch is committed.
  void Stage(const std::shared_ptr<FolderListing>& open, NativeText path, size_t folderLength, Placement placement,
             StagedKind kind);
  // Puts the staged writes in place (PutBatchInPlace), then acts on the
  // movies set aside for this batch, which may stage writes again.
  void CommitBatch();
  // Commits the batch: counts the writes in place and reports their backups,
  // and puts back the backups of those that failed.
  void PutBatchInPlace();
  // Commits until nothing is staged and no movie is set aside.
  void CommitAll();
  // Whether a write staged in the batch in hand names `path`.
  bool IsStaged(NativeView path) const;
  // The chosen folder, or every fixed drive in turn until a stop.
  void WalkChosenFolders(const JobSettings& settings);

  // Takes the run's movie extensions, and makes its movie rule of them.
  void SetMovieExtensions(const MovieExtensionSlots& slots);

  BatchWindow& window_;
  BatchHost& host_;
  BatchState state_;
  MovieExtensionKeys movieKeys_;
  bool removing_ = false;
  std::vector<StagedPlacement> staged_;
  size_t mostStaged_ = 256;  // the host's most staged writes, taken as a walk starts
  // The staged paths, by their hashes in either case: the test of every
  // movie against the batch in hand.
  HashSet stagedHashes_;
  std::shared_ptr<FolderListing> batchFolder_;  // a folder of the batch's walk, to commit through
  std::chrono::steady_clock::time_point batchStart_{};
  // Movies whose subtitle file a write of the batch names (movies of one
  // name share it), set aside until that write is in place and the file can
  // be looked at as it is.
  struct SetAside {
    std::shared_ptr<FolderListing> open;
    NativeText folder;
    NativeText name;
  };
  std::vector<SetAside> setAside_;
};

}  // namespace varnel
