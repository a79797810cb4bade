/*
 * Turns a subtitle file's bytes into editable lines and back, and provides the line helpers both
 * mergers use. ReadTextFile picks the encoding from a byte-order mark or from UTF-8 validity,
 * decodes UTF-16 to UTF-8, rejects control characters and splits the text into lines that keep
 * their own line ends. The mergers edit those lines through InsertLines and RemoveLines.
 * WriteTextFile joins them and restores the mark and the UTF-16 encoding. LineConverter and
 * AdTimes prepare the added text and its times from the run's advertisements.
 */
#include "subtitle/merge_lines.h"

#include "subtitle/timing.h"

namespace varnel::merging {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";

// The code point at `i` of valid UTF-8, moving `i` past it.
uint32_t NextCodePoint(std::string_view text, size_t& i) {
  // Reads bytes as unsigned so that lead bytes of 0x80 and above compare correctly.
  const auto byte = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(text[k])); };
  uint32_t lead = byte(i);
  if (lead < 0x80) return ++i, lead;
  size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  // The lead byte keeps its low 7 - length bits: 0x1F for two bytes, 0x0F for three, 0x07 for
  // four.
  uint32_t c = lead & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) c = (c << 6) | (byte(i + k) & 0x3F);
  i += length;
  return c;
}

std::optional<Bytes> Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  Bytes out;
  out.reserve(bytes.size());
  auto unit = [&](size_t i) {
    auto b0 = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i]));
    auto b1 = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1]));
    return bigEndian ? (b0 << 8 | b1) : (b1 << 8 | b0);
  };
  for (size_t i = 0; i < bytes.size(); i += 2) {
    uint32_t c = unit(i);
    // A low surrogate with no high one before it fails the whole decode.
    if (c >= 0xDC00 && c <= 0xDFFF) return std::nullopt;
    if (c >= 0xD800 && c <= 0xDBFF) {
      // A high surrogate in the last unit has no partner, so the decode fails.
      if (i + 2 >= bytes.size()) return std::nullopt;
      uint32_t low = unit(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      // For example, D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    }
    AppendUtf8(out, c);
  }
  return out;
}

Bytes Utf8ToUtf16(std::string_view text, bool bigEndian) {
  Bytes out;
  out.reserve(text.size() * 2);
  auto put = [&](uint32_t u) {
    char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
    out += bigEndian ? high : low;
    out += bigEndian ? low : high;
  };
  for (size_t i = 0; i < text.size();) {
    // Relies on `text` being valid UTF-8, since NextCodePoint does not check continuation bytes.
    uint32_t c = NextCodePoint(text, i);
    if (c >= 0x10000) {
      put(0xD800 + ((c - 0x10000) >> 10));
      put(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      put(c);
    }
  }
  return out;
}

// The last line is always there, with no line end, and is empty when the
// text ends with one: so an added empty last line stays a line.
Lines SplitLines(std::string_view text) {
  Lines lines;
  size_t start = 0;
  while (true) {
    // "a\r\nb\n" splits into {"a","\r\n"}, {"b","\n"} and {"",""}.
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.push_back({Bytes(text.substr(start)), ""});
      break;
    }
    // CR LF counts as one line end, and a lone CR or LF as one of its own.
    size_t endLength = text.substr(end, 2) == "\r\n" ? 2 : 1;
    lines.push_back({Bytes(text.substr(start, end - start)), Bytes(text.substr(end, endLength))});
    start = end + endLength;
  }
  return lines;
}

// A control character other than TAB, LF, VT, FF and CR: binary, not text.
bool HoldsControlCharacter(std::string_view text, bool allowLineBreaks) {
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 0x20) continue;
    if (u == '\t') continue;
    if (allowLineBreaks && (u == '\n' || u == '\r' || u == '\v' || u == '\f')) continue;
    return true;
  }
  return false;
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool IsUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    size_t length;
    uint32_t min;
    // Leads 0xC0 and 0xC1 and anything above 0xF4 can only start overlong or out-of-range
    // sequences, so they are refused here.
    if (lead >= 0xC2 && lead <= 0xDF) length = 2, min = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, min = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, min = 0x10000;
    else return false;
    // A sequence cut off by the end of the text is invalid.
    if (i + length > text.size()) return false;
    uint32_t c = lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      c = (c << 6) | (next & 0x3F);
    }
    // Rejects overlong forms (E0 80 80 gives 0, below 0x800), values past 0x10FFFF and surrogates.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

ReadResult ReadTextFile(std::string_view bytes) {
  if (bytes.size() > kMaxMergeFileSize) return {std::nullopt, "over 8 MiB"};
  TextFile file;
  Bytes text;
  if (bytes.starts_with(kUtf8Mark)) {
    file.encoding = Encoding::Utf8Mark;
    text = bytes.substr(kUtf8Mark.size());
    if (!IsUtf8(text)) return {std::nullopt, "cannot be decoded as UTF-8"};
  } else if (bytes.starts_with(kUtf16LeMark) || bytes.starts_with(kUtf16BeMark)) {
    bool bigEndian = bytes.starts_with(kUtf16BeMark);
    file.encoding = bigEndian ? Encoding::Utf16Be : Encoding::Utf16Le;
    // The two mark bytes are dropped before decoding.
    std::optional<Bytes> decoded = Utf16ToUtf8(bytes.substr(2), bigEndian);
    if (!decoded) return {std::nullopt, "cannot be decoded as UTF-16"};
    text = std::move(*decoded);
  } else {
    // A file that is not valid UTF-8 is in the system code page; a byte below
    // 0x40 is never the second byte of a double-byte character there, so
    // line ends and the other characters looked for are found where they are.
    file.encoding = IsUtf8(bytes) ? Encoding::Utf8 : Encoding::CodePage;
    text = bytes;
  }
  // Runs on the decoded text, so the zero bytes inside UTF-16 do not count as control characters.
  if (HoldsControlCharacter(text, true)) return {std::nullopt, Bytes(kNotSubtitle)};
  file.lines = SplitLines(text);
  return {std::move(file), ""};
}

Bytes WriteTextFile(const TextFile& file) {
  Bytes text;
  for (const Line& line : file.lines) {
    text += line.text;
    text += line.end;
  }
  switch (file.encoding) {
    // Utf8 and CodePage files get no mark: their text is written back byte for byte.
    case Encoding::Utf8Mark: return Bytes(kUtf8Mark) + text;
    case Encoding::Utf16Le: return Bytes(kUtf16LeMark) + Utf8ToUtf16(text, false);
    case Encoding::Utf16Be: return Bytes(kUtf16BeMark) + Utf8ToUtf16(text, true);
    case Encoding::Utf8:
    case Encoding::CodePage: break;
  }
  return text;
}

Bytes LineEndOf(const Lines& lines) {
  for (const Line& line : lines) {
    // A file of one line has no line end at all and falls back to CR LF.
    if (!line.end.empty()) return line.end;
  }
  return "\r\n";
}

void InsertLines(Lines& lines, size_t at, const std::vector<Bytes>& texts, std::string_view fileLineEnd) {
  if (texts.empty()) return;
  // The line end of the line before: what followed it still follows the same
  // line end, so no CR of ours meets an LF of the file's and becomes one CR LF.
  std::string_view lineEnd = at > 0 && !lines[at - 1].end.empty() ? std::string_view(lines[at - 1].end) : fileLineEnd;
  Lines added;
  for (const Bytes& text : texts) added.push_back({text, Bytes(lineEnd)});
  // With "a\n" read as {a,"\n"},{"",""}, inserting "x" at 2 gives the empty line "\n" and leaves
  // "x" without one, which writes "a\n\nx".
  if (at == lines.size() && at > 0 && lines.back().end.empty()) {
    lines.back().end = fileLineEnd;
    added.back().end.clear();
  }
  lines.insert(lines.begin() + static_cast<ptrdiff_t>(at), added.begin(), added.end());
}

void RemoveLines(Lines& lines, size_t from, size_t to) {
  if (from >= to) return;
  if (to == lines.size() && lines.back().end.empty() && from > 0) lines[from - 1].end.clear();
  lines.erase(lines.begin() + static_cast<ptrdiff_t>(from), lines.begin() + static_cast<ptrdiff_t>(to));
}

bool IsBlank(std::string_view text) { return text.find_first_not_of(" \t") == std::string_view::npos; }

bool IsDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string_view Trimmed(std::string_view text) {
  size_t first = text.find_first_not_of(" \t");
  // Text made only of blanks and tabs gives an empty view.
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  // Checking the size first keeps substr within the text.
  return text.size() >= prefix.size() && EqualsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

std::optional<Bytes> LineConverter::operator()(std::string_view utf8) const {
  // Rejects invalid UTF-8 before any conversion.
  if (!IsUtf8(utf8)) return std::nullopt;
  std::optional<Bytes> converted;
  if (encoding_ == Encoding::CodePage) {
    // Without a conversion function, a code-page file accepts no added line.
    if (ads_.toSystemCodePage) converted = ads_.toSystemCodePage(utf8);
  } else {
    converted = Bytes(utf8);
  }
  // Line breaks are not allowed here, so a CR or LF in an added line makes it fail.
  if (converted && HoldsControlCharacter(*converted, false)) return std::nullopt;
  return converted;
}

std::vector<AdTime> AdTimes(const MergeAdvertisements& ads) {
  std::vector<AdTime> times;
  // The advertisements follow one another: each starts where the previous one ended, beginning at
  // the lead-in.
  int32_t start = TextToInt(ads.leadInText);
  for (const AdLine& row : ads.rows) {
    int32_t end = AddSeconds(start, TextToInt(row.displayTime));
    times.push_back({start, end});
    start = end;
  }
  return times;
}

}  // namespace varnel::merging
