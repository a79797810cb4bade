#include "container/embedded_subtitles.h"

namespace varnel {

FilmDialogue ReadMp4Dialogue(ByteSource& film) {
  (void)film;
  FilmDialogue read;
  read.outcome = FilmDialogue::Outcome::Failed;
  read.reason = "MP4 is not read yet";
  return read;
}

}  // namespace varnel
