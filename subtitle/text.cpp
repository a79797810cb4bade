/*
 * Implements the shared byte-string helpers: decimal text of a number, a replace-all that moves
 * over each byte of 0x80 or more together with the byte after it, and an encoder that appends one
 * code point as UTF-8.
 */
#include "subtitle/text.h"

namespace varnel {

std::string DecimalText(int32_t value) {
  return std::to_string(value);
}

Bytes ReplaceEvery(std::string_view text, std::string_view from, std::string_view to) {
  // An empty pattern would match at every position without ever advancing, so the text comes back
  // unchanged instead.
  if (from.empty()) return Bytes(text);
  Bytes result;
  result.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text.compare(i, from.size(), from) == 0) {
      result += to;
      i += from.size();
      continue;
    }
    // A lead byte takes its trail byte with it (a lone lead byte at the very
    // end is copied alone).
    size_t step = static_cast<unsigned char>(text[i]) >= 0x80 && i + 1 < text.size() ? 2 : 1;
    result.append(text.substr(i, step));
    i += step;
  }
  return result;
}

void AppendUtf8(Bytes& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    // Four bytes from U+10000 up: U+1F600 gives F0, then 0x80|0x1F = 9F, 0x80|0x18 = 98 and
    // 0x80|0x00 = 80.
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace varnel
