#include "container/embedded_subtitles.h"

#include <array>

namespace varnel {

bool IsTextFormat(TrackFormat format) {
  return format != TrackFormat::Picture && format != TrackFormat::Other;
}

size_t ChooseDialogueTrack(std::span<const SubtitleTrack> tracks) {
  // A forced-only track carries signs and foreign lines, not the dialogue; a
  // player shows the default track otherwise, and the first without one.
  const auto first = [&](auto&& fits) {
    for (size_t i = 0; i < tracks.size(); ++i) {
      if (IsTextFormat(tracks[i].format) && fits(tracks[i])) return i;
    }
    return tracks.size();
  };
  size_t chosen = first([](const SubtitleTrack& t) { return t.isDefault && !t.isForced; });
  if (chosen == tracks.size()) chosen = first([](const SubtitleTrack& t) { return !t.isForced; });
  if (chosen == tracks.size()) chosen = first([](const SubtitleTrack&) { return true; });
  return chosen;
}

FilmDialogue ReadFilmDialogue(ByteSource& film) {
  std::array<char, 12> head{};
  const size_t got = film.ReadAt(0, head);
  if (got >= 4 && static_cast<unsigned char>(head[0]) == 0x1A && static_cast<unsigned char>(head[1]) == 0x45 &&
      static_cast<unsigned char>(head[2]) == 0xDF && static_cast<unsigned char>(head[3]) == 0xA3) {
    return ReadMatroskaDialogue(film);
  }
  // MP4 and MOV start with a box: its 32-bit size, then its type.
  if (got >= 8) {
    const std::string_view type(head.data() + 4, 4);
    if (type == "ftyp" || type == "moov" || type == "mdat" || type == "free" || type == "wide" ||
        type == "skip") {
      return ReadMp4Dialogue(film);
    }
  }
  return {};
}

}  // namespace varnel
