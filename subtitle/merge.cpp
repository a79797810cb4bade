#include "subtitle/merge.h"

namespace varnel {

MergeResult MergeIntoSubtitle(std::string_view, SubtitleFileKind, const MergeAdvertisements&) {
  return {false, {}, "not built yet"};
}

std::optional<Bytes> TakeOffMergedAdvertisements(std::string_view, SubtitleFileKind) { return std::nullopt; }

}  // namespace varnel
