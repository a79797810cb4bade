// Texts between the window and the rest of the program. The window speaks
// UTF-16; paths stay UTF-16, and the texts that go into a subtitle document
// are turned into bytes here and nowhere else: the system's ANSI code page,
// or UTF-8 when a text of the document has no place there.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "subtitle/text.h"

namespace varnel::ui {

std::wstring WindowText(HWND window);

// The text in the system's ANSI code page (code page 936 on a Simplified
// Chinese system); a character that has no place there becomes "?".
Bytes AnsiFromWide(std::wstring_view text);

// Whether the system's ANSI code page holds every character of the text
// exactly, as the system's own conversion reports it: no default character
// put in, and no look-alike taken for a character it lacks.
bool FitsAnsiCodePage(std::wstring_view text);

// The texts of one run's document, gathered as the window holds them and
// turned into bytes together: all in the system's ANSI code page when every
// one of them fits there, else all in UTF-8, so that a line in another
// script is written as typed and not as "????".
class DocumentTexts {
 public:
  // `field` receives the bytes of `text` at Encode(); it must stay where it
  // is until then.
  void Add(Bytes& field, std::wstring text) { texts_.emplace_back(&field, std::move(text)); }
  // Fills every field; true when the texts went into UTF-8.
  bool Encode();

 private:
  std::vector<std::pair<Bytes*, std::wstring>> texts_;
};

std::wstring WideFromUtf8(std::string_view text);

}  // namespace varnel::ui
