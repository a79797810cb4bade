#include "batch/batch_job.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#include "batch/caseless_hash.h"
#include "batch/own_subtitles.h"
#include "batch/subtitle_files.h"
#include "subtitle/documents.h"

namespace varnel {

namespace {

constexpr NativeView kStartCaption = VARNEL_NATIVE("开始工作");
constexpr NativeView kStopCaption = VARNEL_NATIVE("结束工作");
constexpr NativeView kNoLinesText = VARNEL_NATIVE("没有可添加的字幕!");
constexpr NativeView kNoLinesTitle = VARNEL_NATIVE(" 提示...");
constexpr unsigned kErrorIconStyle = 16;  // error icon, one OK button

constexpr size_t kShownFolderLength = 30;

// Whether `extension`, upper-cased as the movie rule does (only a..z), is
// exactly `slot`. Compares in place: it runs for every entry of a walk, and
// an upper-cased copy for each would cost more than the comparison.
bool IsUpperCasedExtension(NativeView slot, NativeView extension) {
  if (slot.size() != extension.size()) return false;
  for (size_t i = 0; i < extension.size(); ++i) {
    if (UpperAscii(extension[i]) != slot[i]) return false;
  }
  return true;
}

// An extension short enough to fit, packed into one number: its characters
// in turn from the low end, upper-cased as the movie rule does (`upper`) or
// as they stand (a slot's).
uint64_t PackedExtension(NativeView extension, bool upper) {
  uint64_t key = 0;
  for (size_t i = 0; i < extension.size(); ++i) {
    const NativeChar c = upper ? UpperAscii(extension[i]) : extension[i];
    key |= static_cast<uint64_t>(static_cast<std::make_unsigned_t<NativeChar>>(c)) << (8 * sizeof(NativeChar) * i);
  }
  return key;
}

}  // namespace

MovieExtensionKeys::MovieExtensionKeys(const MovieExtensionSlots& slots) {
  for (const NativeText& slot : slots) {
    // An empty slot matches nothing, nor does one that holds the character 0,
    // which no name holds.
    if (slot.empty() || slot.find(NativeChar(0)) != NativeText::npos) continue;
    longest_ = std::max(longest_, slot.size());
    if (slot.size() > kPackedLength) {
      long_ = slots;
      continue;
    }
    keys_[keyCount_++] = PackedExtension(slot, false);
  }
}

bool MovieExtensionKeys::IsMovie(NativeView entryName) const {
  if (long_) return IsMovieName(entryName, *long_);
  if (entryName.size() < 4 || longest_ == 0) return false;
  if constexpr (sizeof(NativeChar) == 1) {
    if (entryName.size() >= 8 && longest_ < 8) {
      // The name's last eight bytes at once: the last dot among as many of
      // them as the longest extension reaches, and the extension after it
      // upper-cased and packed, all by operations on the whole word.
      constexpr uint64_t kOnes = 0x0101010101010101ull;
      constexpr uint64_t kLow7 = 0x7F * kOnes;
      uint64_t last;
      std::memcpy(&last, entryName.data() + entryName.size() - 8, 8);
      const uint64_t dotsZero = last ^ ('.' * kOnes);
      uint64_t dots = ~(((dotsZero & kLow7) + kLow7) | dotsZero | kLow7);  // 0x80 where a byte is "."
      dots &= ~uint64_t{0} << (8 * (7 - longest_));  // only within reach of the end
      if (dots == 0) return false;
      const int dotByte = (63 - std::countl_zero(dots)) / 8;
      if (dotByte == 7) return false;  // nothing after the last dot
      uint64_t extension = last >> (8 * (dotByte + 1));
      // a..z to upper case (where the byte's high bit is clear).
      const uint64_t low = extension & kLow7;
      const uint64_t lower = (low + (0x80 - 'a') * kOnes) & ~(low + (0x80 - 'z' - 1) * kOnes) & ~extension &
                             (0x80 * kOnes);
      extension ^= lower >> 2;
      for (size_t i = 0; i < keyCount_; ++i) {
        if (keys_[i] == extension) return true;
      }
      return false;
    }
  }
  // The last dot, looked for only as far back as the longest extension
  // reaches: one further back leaves an extension too long for any slot.
  const size_t reach = std::min(entryName.size(), longest_ + 1);
  size_t dot = entryName.size();
  for (size_t back = 1; back <= reach; ++back) {
    if (entryName[entryName.size() - back] == VARNEL_NATIVE('.')) {
      dot = entryName.size() - back;
      break;
    }
  }
  if (dot == entryName.size() || dot + 1 == entryName.size()) return false;
  const NativeView extension = entryName.substr(dot + 1);
  // No name holds the character 0, so extensions of different lengths
  // never pack alike.
  const uint64_t key = PackedExtension(extension, true);
  for (size_t i = 0; i < keyCount_; ++i) {
    if (keys_[i] == key) return true;
  }
  return false;
}

NativeText NativeDecimal(long long value) {
#ifdef _WIN32
  return std::to_wstring(value);
#else
  return std::to_string(value);
#endif
}

void InitBatchState(BatchState& state) { state = BatchState{}; }

void ReleaseBatchState(BatchState& state) {
  for (NativeText& slot : state.movieExtensions) NativeText().swap(slot);
  Bytes().swap(state.subtitleBytes);
}

bool IsMovieName(NativeView entryName, const MovieExtensionSlots& movieExtensions) {
  if (entryName.size() < 4) return false;
  size_t dot = entryName.rfind(VARNEL_NATIVE('.'));
  if (dot == NativeView::npos || dot + 1 == entryName.size()) return false;
  const NativeView extension = entryName.substr(dot + 1);
  for (const NativeText& slot : movieExtensions) {
    if (IsUpperCasedExtension(slot, extension)) return true;
  }
  return false;
}

std::optional<NativeText> MovieSubtitlePath(NativeView folder, NativeView entryName,
                                            const MovieExtensionSlots& movieExtensions,
                                            int32_t subtitleType) {
  if (!IsMovieName(entryName, movieExtensions)) return std::nullopt;
  const size_t dot = entryName.rfind(VARNEL_NATIVE('.'));
  const NativeView extension = entryName.substr(dot + 1);

  NativeView newExtension;
  if (subtitleType == 0) {
    newExtension = VARNEL_NATIVE("SRT");
  } else if (subtitleType == 1) {
    newExtension = VARNEL_NATIVE("SSA");
  } else {
    return std::nullopt;
  }
  // A file with the subtitle's own extension is a subtitle, never a movie:
  // with "SRT" among the movie extensions, Film.srt would otherwise be
  // written over with the document (Windows and many shared folders do not
  // tell Film.srt from Film.SRT), and the file would be lost.
  if (IsUpperCasedExtension(newExtension, extension)) return std::nullopt;
  NativeText path(folder);
  path += entryName.substr(0, dot + 1);
  path += newExtension;
  return path;
}

NativeText ProgressText(NativeView folder, NativeView entryName) {
  NativeText text = VARNEL_NATIVE(" 正在搜索...");
  if (folder.size() <= kShownFolderLength) {
    text += folder;
  } else {
    text += folder.substr(0, kShownFolderLength);
    text += VARNEL_NATIVE("...");
    text += kPathSeparator;
  }
  text += entryName;
  return text;
}

NativeText CompletionText(int32_t filesWritten) {
  NativeText text = VARNEL_NATIVE(" 恭喜,处理完成!   共添加字幕: ");
  text += NativeDecimal(filesWritten);
  text += VARNEL_NATIVE(" 个");
  return text;
}

NativeText RemovalCompletionText(int32_t removed, int32_t restored, int32_t failed) {
  NativeText text = VARNEL_NATIVE(" 恭喜,移除完成!   共移除字幕: ");
  text += NativeDecimal(removed);
  text += VARNEL_NATIVE(" 个, 恢复原字幕: ");
  text += NativeDecimal(restored);
  text += VARNEL_NATIVE(" 个");
  if (failed > 0) {
    text += VARNEL_NATIVE(", 失败: ");
    text += NativeDecimal(failed);
    text += VARNEL_NATIVE(" 个");
  }
  return text;
}

BatchJob::BatchJob(BatchWindow& window, BatchHost& host) : window_(window), host_(host) {
  InitBatchState(state_);
}

BatchJob::~BatchJob() {
  CommitAll();
  ReleaseBatchState(state_);
}

void BatchJob::RunBatch() {
  // A click during a run stops it: what the run has staged is put in place
  // and counted now, before the count and the completion text below.
  CommitAll();
  state_.runFlag = (state_.runFlag & 1) ^ 1;
  JobSettings settings = window_.ReadJobSettings();

  if (settings.adRowCount < 1) {
    // Nothing can be stamped without lines. The click never leaves a run
    // pending behind a caption that says otherwise: the job is idle, a run
    // going on stops, and the button says "start".
    state_.runFlag = 0;
    window_.SetStartButtonCaption(kStartCaption);
    window_.ShowMessageBox(kNoLinesText, kErrorIconStyle, kNoLinesTitle);
    return;
  }

  window_.SetStartButtonCaption(state_.runFlag == 1 ? kStopCaption : kStartCaption);
  SetMovieExtensions(settings.extensionSlots);
  state_.subtitleBytes.clear();
  state_.subtitleType = settings.subtitleType;
  if (state_.subtitleType == 0) {
    state_.subtitleBytes = BuildSrtDocument(settings.leadInText, settings.rows);
  } else if (state_.subtitleType == 1) {
    state_.subtitleBytes = BuildSsaDocument(settings.style, settings.leadInText, settings.rows);
  }
  if (settings.utf8ByteOrderMark && !state_.subtitleBytes.empty()) {
    state_.subtitleBytes.insert(0, "\xEF\xBB\xBF");
  }
  state_.mergeIntoSubtitles = settings.mergeIntoSubtitles;
  state_.mergeRows.clear();
  if (state_.mergeIntoSubtitles) {
    // The advertisements as a merge puts them into each file, in the file's
    // own encoding: the texts in UTF-8, with the host's conversion into the
    // system code page.
    state_.mergeLeadIn = settings.leadInText;
    for (size_t row = 0; row < settings.rows.size(); ++row) {
      const Bytes text = row < settings.rowTextsUtf8.size() ? Bytes(settings.rowTextsUtf8[row]) : Bytes();
      state_.mergeRows.push_back({settings.rows[row].displayTime, text});
    }
    state_.mergeStyle = settings.style;
    state_.mergeStyle.Fontname = settings.fontNameUtf8;
    state_.toSystemCodePage = settings.toSystemCodePage;
  }
  // A click that stops a run keeps the count of what the run wrote.
  if (state_.runFlag == 1) state_.filesWritten = 0;

  WalkChosenFolders(settings);
  window_.SetStatusText(CompletionText(state_.filesWritten));
}

void BatchJob::RemoveAdvertisements(const JobSettings& settings) {
  state_.runFlag = 1;
  SetMovieExtensions(settings.extensionSlots);
  state_.filesRemoved = 0;
  state_.backupsRestored = 0;
  state_.removalsFailed = 0;
  removing_ = true;
  WalkChosenFolders(settings);
  removing_ = false;
  state_.runFlag = 0;
}

void BatchJob::SetMovieExtensions(const MovieExtensionSlots& slots) {
  state_.movieExtensions = slots;
  movieKeys_ = MovieExtensionKeys(slots);
}

void BatchJob::WalkChosenFolders(const JobSettings& settings) {
  if (settings.folderText.empty() || settings.allDrives) {
    const std::vector<NativeText> drives = host_.ListFixedDrives();
    for (const NativeText& drive : drives) {
      ScanFolder(drive);
      if (state_.runFlag == 0) break;
    }
  } else {
    ScanFolder(settings.folderText);
  }
}

void BatchJob::ScanFolder(NativeText folder) {
  mostStaged_ = std::max<size_t>(1, host_.MostStagedWrites());
  WalkTree(std::move(folder));
  // However the walk ended, a stop included, its last batch is put in place.
  CommitAll();
}

void BatchJob::WalkTree(NativeText folder) {
  if (state_.runFlag != 1) return;
  if (folder.empty() || folder.back() != kPathSeparator) folder += kPathSeparator;

  // The walk keeps its own stack, not the machine's, so no depth of folders
  // can exhaust it. `folder` is the path of the folder in hand; a pending
  // folder is one with subfolders still to enter, kept open to enter them
  // through it, with the length of its path. A folder whose last subfolder
  // has been entered is let go, so a long chain of single folders keeps next
  // to nothing open.
  //
  // Each open folder holds a descriptor of the system's, of which a process
  // may have only so many (often 1,024). So only the first pending folder and
  // the latest ones are kept open; one let go in between is opened again when
  // its turn comes, through the first one and every folder on the way, each
  // through the folder above it as any subfolder is.
  constexpr size_t kLatestKeptOpen = 64;
  struct PendingFolder {
    std::shared_ptr<FolderListing> open;
    std::vector<NativeText> subfolders;
    size_t next = 0;
    size_t pathLength = 0;
  };
  std::vector<PendingFolder> pending;
  // Opens the last pending folder again; `folder` is the path of a folder
  // below it.
  auto reopenLast = [&pending, &folder]() -> std::shared_ptr<FolderListing> {
    const size_t end = pending.back().pathLength;
    size_t start = pending.front().pathLength;
    FolderListing* through = pending.front().open.get();
    std::shared_ptr<FolderListing> opened;
    while (through && start < end) {
      const size_t stop = folder.find(kPathSeparator, start);
      opened = through->OpenSubfolder(folder.substr(start, stop - start), NativeView(folder).substr(0, stop + 1));
      through = opened.get();
      start = stop + 1;
    }
    return opened;
  };
  std::shared_ptr<FolderListing> open = host_.ListFolder(folder);
  for (;;) {
    if (open) {
      std::vector<NativeText> subfolders = ScanFiles(open, folder);
      // After a stop click nothing more is entered, here or above.
      if (state_.runFlag != 1) return;
      if (!subfolders.empty()) {
        pending.push_back({std::move(open), std::move(subfolders), 0, folder.size()});
        if (pending.size() > kLatestKeptOpen + 1) pending[pending.size() - 1 - kLatestKeptOpen].open.reset();
      }
      open.reset();
    }
    if (pending.empty()) return;
    if (!pending.back().open) {
      pending.back().open = reopenLast();
      if (!pending.back().open) {
        // Gone or changed in the meantime: what is left of it is not entered.
        pending.pop_back();
        continue;
      }
    }
    PendingFolder& parent = pending.back();
    const NativeText name = std::move(parent.subfolders[parent.next++]);
    folder.resize(parent.pathLength);
    folder += name;
    folder += kPathSeparator;
    open = parent.open->OpenSubfolder(name, folder);
    if (parent.next == parent.subfolders.size()) pending.pop_back();
  }
}

std::vector<NativeText> BatchJob::ScanFiles(const std::shared_ptr<FolderListing>& open, NativeView folder) {
  // The folders met while the entries are examined are walked once this
  // folder's own entries are done.
  std::vector<NativeText> subfolders;
  // Every progress text of this folder starts with the same folder part: it
  // is made once, and each entry only puts its name after it.
  NativeText progress = window_.ShowsProgress() ? ProgressText(folder, {}) : NativeText();
  const size_t folderPart = progress.size();

  // The whole listing is read first, its names kept one after another in
  // one text. What is beside a movie is then known before the walk acts on
  // it: a merge, and taking the advertisements off, act on the movie's own
  // subtitles, which may come anywhere in the listing, and find those of
  // every movie once; and the folder can tell that a name it did not list
  // is free without looking.
  const bool ownSubtitles = removing_ || state_.mergeIntoSubtitles;
  struct Listed {
    size_t offset = 0;
    size_t length = 0;
    bool isFolder = false;
    bool isLink = false;
  };
  NativeText names;
  std::vector<Listed> listed;
  std::vector<NativeText> movies;
  std::vector<std::vector<OwnSubtitle>> own;
  {
    std::vector<NativeText> files;
    for (FolderEntry read; open->Next(read);) {
      listed.push_back({names.size(), read.name.size(), read.isFolder, read.isLink});
      names += read.name;
      if (ownSubtitles && !read.isFolder) {
        files.push_back(read.name);
        if (movieKeys_.IsMovie(read.name)) movies.push_back(read.name);
      }
    }
    if (ownSubtitles) own = OwnSubtitlesOfMovies(movies, files);
  }

  // A batch that has waited long enough while folders were listed is put
  // in place before this folder's movies add to it.
  if (!staged_.empty() && std::chrono::steady_clock::now() - batchStart_ >= kLongestBatch) CommitBatch();

  size_t nextMovie = 0;
  OwnInHand inHand;
  for (const Listed& entry : listed) {
    if (state_.runFlag != 1) break;
    const NativeView name = NativeView(names).substr(entry.offset, entry.length);
    // A Start click handled here may replace the whole run state, so it is
    // read afresh below, never kept across this call.
    host_.ProcessPendingEvents();
    // Most entries are not movies: that is found out first, and cheaply.
    if (!entry.isFolder && movieKeys_.IsMovie(name)) {
      const std::vector<OwnSubtitle>* ownOfMovie = nullptr;
      if (nextMovie < movies.size() && movies[nextMovie] == name) ownOfMovie = &own[nextMovie++];
      ActOnMovie(open, folder, name, ownOfMovie, inHand);
      // Only a movie takes time, and only after one is the batch's age
      // looked at.
      if (!staged_.empty() &&
          (staged_.size() >= mostStaged_ || std::chrono::steady_clock::now() - batchStart_ >= kLongestBatch)) {
        CommitBatch();
      }
    }
    if (window_.ShowsProgress()) {
      progress.resize(folderPart);
      progress += name;
      window_.SetStatusText(progress);
    }
    // Links are not entered, so a cycle of links cannot trap the walk.
    if (entry.isFolder && !entry.isLink && !name.empty() && name.front() != VARNEL_NATIVE('.')) {
      subfolders.emplace_back(name);
    }
  }
  return subfolders;
}

void BatchJob::ActOnMovie(const std::shared_ptr<FolderListing>& open, NativeView folder, NativeView entryName,
                          const std::vector<OwnSubtitle>* own, OwnInHand& inHand) {
  if (removing_) {
    TakeOffBesideMovie(open, folder, entryName, own);
    return;
  }
  std::optional<NativeText> output = MovieSubtitlePath(folder, entryName, state_.movieExtensions, state_.subtitleType);
  if (!output) return;
  // Movies of one name (Film.avi, Film.mp4) share their subtitle file. A
  // write staged for it is not to be seen under its name yet, so the movie
  // waits until the batch is in place (a merge, which needs the folder's
  // own subtitles in hand, puts it in place now): the file is then looked
  // at as it is, and no two writes of one batch ever name the same file.
  const bool merging = state_.mergeIntoSubtitles && own;
  if (IsStaged(*output)) {
    if (!merging) {
      setAside_.push_back({open, NativeText(folder), NativeText(entryName)});
      return;
    }
    CommitBatch();
  }
  if (merging) {
    MergeWithMovie(open, folder, entryName, std::move(*output), *own, inHand);
    return;
  }
  const NativeText documentName = output->substr(folder.size());
  Stage(open, std::move(*output), folder.size(), PlaceDocument(*open, folder, documentName, state_.subtitleBytes),
        StagedKind::Document);
}

MergeAdvertisements BatchJob::Advertisements() const {
  return {state_.mergeLeadIn, state_.mergeRows, state_.mergeStyle, state_.toSystemCodePage};
}

void BatchJob::MergeWithMovie(const std::shared_ptr<FolderListing>& open, NativeView folder, NativeView entryName,
                              NativeText output, const std::vector<OwnSubtitle>& own, OwnInHand& inHand) {
  const auto pathOf = [folder](NativeView name) { return NativeText(folder) + NativeText(name); };
  const NativeText documentName = output.substr(folder.size());
  // Movies of one name share their own subtitles: the first merges them,
  // and a later one finds them in hand (a staged merge cannot be seen yet).
  std::vector<OwnSubtitle> fresh;
  bool mergedBefore = false;
  for (const OwnSubtitle& file : own) {
    const bool handled = std::find(inHand.handled.begin(), inHand.handled.end(), file.name) != inHand.handled.end();
    mergedBefore =
        mergedBefore || std::find(inHand.merged.begin(), inHand.merged.end(), file.name) != inHand.merged.end();
    if (!handled) fresh.push_back(file);
  }
  if (fresh.empty() && mergedBefore) return;
  MovieMerge merge = MergeBesideMovie(*open, folder, documentName, state_.subtitleBytes, fresh, Advertisements());
  for (const OwnSubtitle& file : fresh) inHand.handled.push_back(file.name);
  if (!merge.ownDialogue) {
    MergeFromFilmOf(open, folder, entryName, std::move(output), merge.advertisementDocuments, inHand);
    return;
  }
  for (MergedFile& merged : merge.merged) {
    inHand.merged.push_back(merged.name);
    Stage(open, pathOf(merged.name), folder.size(), std::move(merged.placement), StagedKind::Merged);
  }
  for (const UnmergedFile& unmerged : merge.notMerged) host_.NotMerged(pathOf(unmerged.name), unmerged.reason);
  if (merge.document) Stage(open, std::move(output), folder.size(), std::move(*merge.document), StagedKind::Document);
}

void BatchJob::MergeFromFilmOf(const std::shared_ptr<FolderListing>& open, NativeView folder, NativeView entryName,
                               NativeText output, const std::vector<NativeText>& advertisementDocuments,
                               OwnInHand& inHand) {
  const auto pathOf = [folder](NativeView name) { return NativeText(folder) + NativeText(name); };
  FilmMerge merge = MergeFromFilm(*open, folder, NativeText(entryName), output.substr(folder.size()),
                                  state_.subtitleBytes, Advertisements());
  if (merge.notMerged) {
    if (merge.skipped) {
      host_.MovieSkipped(pathOf(merge.notMerged->name), merge.notMerged->reason);
    } else {
      host_.NotMerged(pathOf(merge.notMerged->name), merge.notMerged->reason);
    }
  }
  if (merge.made) {
    // Another movie of the same name finds the file in hand.
    inHand.handled.push_back(merge.made->name);
    inHand.merged.push_back(merge.made->name);
    Stage(open, pathOf(merge.made->name), folder.size(), std::move(merge.made->placement), StagedKind::Merged);
  }
  // An advertisement document of an earlier run would hide the film's
  // dialogue, brought out or not: it goes.
  if (merge.made || merge.skipped) {
    for (const NativeText& name : advertisementDocuments) RemoveDocument(*open, folder, name);
  }
  if (merge.document) Stage(open, std::move(output), folder.size(), std::move(*merge.document), StagedKind::Document);
}

void BatchJob::TakeOffBesideMovie(const std::shared_ptr<FolderListing>& open, NativeView folder,
                                  NativeView entryName, const std::vector<OwnSubtitle>* own) {
  std::vector<NativeText> documentNames;
  for (int32_t subtitleType : {0, 1}) {
    if (std::optional<NativeText> output = MovieSubtitlePath(folder, entryName, state_.movieExtensions, subtitleType)) {
      documentNames.push_back(output->substr(folder.size()));
    }
  }
  const MovieRemoval removal =
      RemoveBesideMovie(*open, folder, documentNames, own ? std::span<const OwnSubtitle>(*own) : std::span<const OwnSubtitle>());
  state_.filesRemoved += removal.removed;
  state_.backupsRestored += removal.restored;
  state_.removalsFailed += removal.failed;
  for (const NativeText& name : removal.writtenBack) {
    Placement written;
    written.placed = Placed::Written;
    Stage(open, NativeText(folder) + name, folder.size(), std::move(written), StagedKind::TakenOff);
  }
}

void BatchJob::Stage(const std::shared_ptr<FolderListing>& open, NativeText path, size_t folderLength,
                     Placement placement, StagedKind kind) {
  if (placement.placed == Placed::Unchanged) {
    // Nothing written: counted at once.
    ++state_.filesWritten;
    if (kind == StagedKind::Merged) host_.Merged(path);
    return;
  }
  if (placement.placed != Placed::Written && placement.placed != Placed::BackedUp) return;
  // Counted, and its backup reported, once its batch is committed.
  if (staged_.empty()) {
    batchFolder_ = open;
    batchStart_ = std::chrono::steady_clock::now();
  }
  stagedHashes_.Add(CaselessHash(path));
  StagedPlacement& staged = staged_.emplace_back();
  staged.path = std::move(path);
  staged.folderLength = folderLength;
  staged.placement = std::move(placement);
  staged.kind = kind;
  if (staged.placement.placed == Placed::BackedUp) staged.open = open;
}

bool BatchJob::IsStaged(NativeView path) const {
  if (!stagedHashes_.Has(CaselessHash(path))) return false;
  // Letters compared in either case: Windows and many shared folders take
  // Film.SRT and film.SRT for one file. Compared from the end, where the
  // names of one folder differ, so that a batch of the folder in hand is not
  // read through its common folder part for every movie.
  const auto sameName = [path](const StagedPlacement& write) {
    return write.path.size() == path.size() &&
           std::equal(path.rbegin(), path.rend(), write.path.rbegin(),
                      [](NativeChar a, NativeChar b) { return UpperAscii(a) == UpperAscii(b); });
  };
  return std::any_of(staged_.begin(), staged_.end(), sameName);
}

void BatchJob::CommitBatch() {
  if (batchFolder_) PutBatchInPlace();
  // The movies set aside find their file as it is now.
  std::vector<SetAside> movies = std::move(setAside_);
  setAside_.clear();
  for (const SetAside& movie : movies) {
    OwnInHand none;
    ActOnMovie(movie.open, movie.folder, movie.name, nullptr, none);
  }
}

void BatchJob::PutBatchInPlace() {
  // Taken out first: the host's reports below may pump events, and a click
  // then finds no batch to commit twice.
  std::shared_ptr<FolderListing> through = std::move(batchFolder_);
  std::vector<StagedPlacement> staged = std::move(staged_);
  staged_.clear();
  stagedHashes_.Clear();
  const std::vector<FailedWrite> failed = through->CommitWrites();
  for (StagedPlacement& write : staged) {
    bool inPlace = true;
    for (const FailedWrite& failure : failed) {
      if (failure.path == write.path) inPlace = false;
    }
    const NativeView folder = NativeView(write.path).substr(0, write.folderLength);
    if (!inPlace) {
      // The other file goes back under its own name.
      if (write.open) UndoFailedPlacement(*write.open, folder, write.placement);
      if (write.kind == StagedKind::TakenOff) ++state_.removalsFailed;
      continue;
    }
    if (write.kind == StagedKind::TakenOff) {
      ++state_.filesRemoved;
      continue;
    }
    ++state_.filesWritten;
    if (write.placement.placed == Placed::BackedUp) {
      host_.BackupMade(NativeText(folder) + write.placement.keptName,
                       NativeText(folder) + write.placement.backupName);
    }
    if (write.kind == StagedKind::Merged) host_.Merged(write.path);
  }
}

void BatchJob::CommitAll() {
  do CommitBatch();
  while (batchFolder_ || !setAside_.empty());
}

}  // namespace varnel
