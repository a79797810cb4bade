#include "container/embedded_subtitles.h"

namespace varnel {

FilmDialogue ReadMatroskaDialogue(ByteSource& film) {
  (void)film;
  FilmDialogue read;
  read.outcome = FilmDialogue::Outcome::Failed;
  read.reason = "Matroska is not read yet";
  return read;
}

}  // namespace varnel
