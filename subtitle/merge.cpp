#include "subtitle/merge.h"

#include "subtitle/merge_lines.h"

namespace varnel {

using namespace merging;

namespace {

bool HoldsAdvertisements(const Lines& lines, SubtitleFileKind kind) {
  return kind == SubtitleFileKind::Srt ? HoldsSrtAdvertisements(lines) : HoldsSsaAdvertisements(lines);
}

std::optional<Lines> TakeOff(const TextFile& file, SubtitleFileKind kind) {
  if (kind == SubtitleFileKind::Srt) return TakeOffSrt(file.lines);
  return TakeOffSsa(file.lines, file.encoding == Encoding::CodePage);
}

}  // namespace

MergeResult MergeIntoSubtitle(std::string_view bytes, SubtitleFileKind kind, const MergeAdvertisements& ads) {
  ReadResult read = ReadTextFile(bytes);
  if (!read.file) return {false, {}, read.reason};
  TextFile file = std::move(*read.file);
  // An earlier set comes off first, so the new one replaces it.
  if (HoldsAdvertisements(file.lines, kind)) {
    std::optional<Lines> original = TakeOff(file, kind);
    if (!original) return {false, {}, Bytes(kDamaged)};
    file.lines = std::move(*original);
    // Without a mark, the file without them tells UTF-8 from the code page:
    // the advertisements taken off may have been what decided it.
    if (file.encoding == Encoding::Utf8 || file.encoding == Encoding::CodePage) {
      file.encoding = IsUtf8(WriteTextFile(file)) ? Encoding::Utf8 : Encoding::CodePage;
    }
  }
  LinesResult merged = kind == SubtitleFileKind::Srt ? MergeSrt(file, ads) : MergeSsa(file, ads);
  if (!merged.lines) return {false, {}, merged.reason};
  file.lines = std::move(*merged.lines);
  return {true, WriteTextFile(file), ""};
}

std::optional<Bytes> TakeOffMergedAdvertisements(std::string_view bytes, SubtitleFileKind kind) {
  ReadResult read = ReadTextFile(bytes);
  if (!read.file || !HoldsAdvertisements(read.file->lines, kind)) return std::nullopt;
  std::optional<Lines> original = TakeOff(*read.file, kind);
  if (!original) return std::nullopt;
  read.file->lines = std::move(*original);
  return WriteTextFile(*read.file);
}

}  // namespace varnel
