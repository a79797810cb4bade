// What one click of the Start button reads from the window, as one snapshot.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/native_text.h"
#include "subtitle/documents.h"

namespace varnel {

inline constexpr int kExtensionSlots = 11;

// The extensions of the eight fixed check boxes, slots 0 to 7. Slots 8 to 10
// take the texts of the three free-text boxes.
inline constexpr std::array<NativeView, 8> kFixedMovieExtensions{
    VARNEL_NATIVE("3GP"), VARNEL_NATIVE("MP4"), VARNEL_NATIVE("AVI"), VARNEL_NATIVE("WMV"),
    VARNEL_NATIVE("FLV"), VARNEL_NATIVE("VOB"), VARNEL_NATIVE("RMVB"), VARNEL_NATIVE("RM")};

using MovieExtensionSlots = std::array<NativeText, kExtensionSlots>;

// The ASCII letters a..z in upper case, every other character unchanged.
// Native names are UTF-8 or UTF-16, in which no byte or unit of a non-ASCII
// character falls into a..z.
constexpr NativeChar UpperAscii(NativeChar c) {
  return c >= 'a' && c <= 'z' ? static_cast<NativeChar>(c - 'a' + 'A') : c;
}

// A typed extension as the slots hold it: ASCII letters in upper case, one
// leading "." dropped.
NativeText NormalizedExtension(NativeView typed);

// The slot texts for the window's eleven extension check boxes: a ticked box
// puts its extension in its slot, an unticked one leaves the slot empty.
// `customExtensions` are the texts of the three free-text boxes, taken in any
// case and with or without a leading ".".
MovieExtensionSlots ExtensionSlotsFromTicks(const std::array<bool, kExtensionSlots>& extensionTicked,
                                            const std::array<NativeText, 3>& customExtensions);

struct JobSettings {
  int adRowCount = 0;
  // The texts of the eleven slots of movieExtensions (see ExtensionSlotsFromTicks).
  MovieExtensionSlots extensionSlots;
  int32_t subtitleType = 0;  // 0 SRT, 1 SSA, -1 nothing selected
  SsaStyle style;
  Bytes leadInText;
  std::vector<AdLine> rows;
  NativeText folderText;
  bool allDrives = false;
  // The document's texts are UTF-8 and the document starts with the
  // byte-order mark: the command line's UTF-8 files, and the window's run
  // when a text of its document has no place in the system code page (else
  // the window writes that code page without a mark).
  bool utf8ByteOrderMark = false;

  // Merge the advertisements into each movie's own subtitle files instead of
  // writing a file of their own beside it (where there are none, or none can
  // be merged, the document is written as without this).
  bool mergeIntoSubtitles = false;
  // For merging, which converts the texts into each file's own encoding: the
  // texts of `rows` and the style's font name in UTF-8, and the conversion of
  // a UTF-8 text into the system code page (nothing when the code page cannot
  // hold it), which only the host knows.
  std::vector<std::string> rowTextsUtf8;
  std::string fontNameUtf8;
  std::function<std::optional<Bytes>(std::string_view)> toSystemCodePage;
};

}  // namespace varnel
