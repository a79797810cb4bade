// Merging advertisements into a movie's own subtitle files and taking them off.
#include <gtest/gtest.h>

#include "subtitle/merge.h"

namespace varnel {
namespace {

TEST(Merge, Builds) { EXPECT_FALSE(TakeOffMergedAdvertisements("", SubtitleFileKind::Srt)); }

}  // namespace
}  // namespace varnel
