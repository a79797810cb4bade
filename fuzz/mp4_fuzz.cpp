// Any bytes read as an MP4 or QuickTime film: the reader gives an outcome,
// never a crash, a hang or a large allocation; a failure says why, and what
// it reads is events of text with durations that are not negative.
#include <cstdint>
#include <string_view>

#include "container/embedded_subtitles.h"
#include "fuzz/fuzz_check.h"

using namespace varnel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryByteSource film(std::string_view(reinterpret_cast<const char*>(data), size));
  const FilmDialogue read = ReadMp4Dialogue(film);
  VARNEL_CHECK((read.outcome == FilmDialogue::Outcome::Failed) == !read.reason.empty());
  if (read.outcome != FilmDialogue::Outcome::Read) {
    VARNEL_CHECK(read.events.empty());
    return 0;
  }
  VARNEL_CHECK(IsTextFormat(read.track.format));
  for (const SubtitleEvent& event : read.events) {
    VARNEL_CHECK(event.durationNs >= 0);
    VARNEL_CHECK(!event.data.empty());
  }
  return 0;
}
