// The Matroska reader with arbitrary films: it returns, within its caps, and
// says why when it fails.
#include <string_view>

#include "container/embedded_subtitles.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  varnel::MemoryByteSource film(std::string_view(reinterpret_cast<const char*>(data), size));
  const varnel::FilmDialogue read = varnel::ReadMatroskaDialogue(film);
  using Outcome = varnel::FilmDialogue::Outcome;
  VARNEL_CHECK(read.outcome != Outcome::NotAFilm);
  // A failed read must explain itself and keep nothing: no partial header and no events.
  if (read.outcome == Outcome::Failed) {
    VARNEL_CHECK(!read.reason.empty());
    VARNEL_CHECK(read.events.empty() && read.header.empty());
  }
  if (read.outcome == Outcome::Read) VARNEL_CHECK(varnel::IsTextFormat(read.track.format));
  // Counts the header together with every event's payload, so the cap covers both; a 100-byte
  // header with events of 50 and 30 bytes counts as 180.
  uint64_t kept = read.header.size();
  for (const varnel::SubtitleEvent& event : read.events) {
    VARNEL_CHECK(event.durationNs >= 0);
    VARNEL_CHECK(!event.data.empty());
    kept += event.data.size();
  }
  VARNEL_CHECK(kept <= varnel::kMostTrackBytes);
  return 0;
}
