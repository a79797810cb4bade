/*
 * Converts between the window's UTF-16 text and byte strings: reading a control's text, testing
 * whether text fits the ANSI code page, and encoding one document's texts together.
 * DocumentTexts::Encode checks every gathered text with FitsAnsiCodePage first, then writes each
 * field through AnsiFromWide or Utf8FromNative, so all of a run's texts share one encoding.
 */
#include "ui/window_text.h"

#include "platform/encoding.h"

namespace varnel::ui {

std::wstring WindowText(HWND window) {
  int length = GetWindowTextLengthW(window);
  if (length <= 0) return {};
  // The extra slot holds the terminator GetWindowTextW writes; the resize then trims to the
  // characters actually copied, or empties on failure.
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  int copied = GetWindowTextW(window, text.data(), length + 1);
  text.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
  return text;
}

Bytes AnsiFromWide(std::wstring_view text) {
  if (text.empty()) return {};
  // The first call only measures the byte count; the second fills the buffer.
  int length = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                   nullptr, nullptr);
  if (length <= 0) return {};
  Bytes bytes(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), bytes.data(), length, nullptr,
                      nullptr);
  return bytes;
}

bool FitsAnsiCodePage(std::wstring_view text) {
  if (text.empty()) return true;
  const UINT codePage = GetACP();
  // A UTF-8 code page holds every character; the system takes no flags and
  // reports no default character for it.
  if (codePage == CP_UTF8) return true;
  BOOL usedDefault = FALSE;
  // With WC_NO_BEST_FIT_CHARS a look-alike substitution also sets usedDefault, so it counts as
  // unfit.
  const int length = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, &usedDefault);
  return length > 0 && !usedDefault;
}

bool DocumentTexts::Encode() {
  bool allFit = true;
  // After one text fails, the && skips checking the rest.
  for (const auto& [field, text] : texts_) allFit = allFit && FitsAnsiCodePage(text);
  // Texts that fit give exactly the bytes of the code page's own conversion.
  for (const auto& [field, text] : texts_) *field = allFit ? AnsiFromWide(text) : Utf8FromNative(text);
  return !allFit;
}

std::wstring WideFromUtf8(std::string_view text) {
  if (text.empty()) return {};
  int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

}  // namespace varnel::ui
