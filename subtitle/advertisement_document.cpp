#include "subtitle/advertisement_document.h"

#include <array>
#include <string>

namespace varnel {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kLineEnd = "\r\n";

// The header as every version of Varnel wrote it, kept here rather than taken
// from the builder: files written by older versions stay recognised whatever
// the builder writes now. The lines up to the style's field list:
constexpr std::string_view kSsaHeaderStart =
    "[Script Info] \r\n"
    "ScriptType: v4.00 \r\n"
    "Collisions: Normal \r\n"
    "PlayResY: 480 \r\n"
    "PlayResX: 640 \r\n"
    "PlayDepth: 0 \r\n"
    "Timer: 100.0000 \r\n"
    "\r\n"
    "[v4 Styles] \r\n";
// The field list over two lines, as Varnel wrote it first, and on one line.
constexpr std::array<std::string_view, 2> kSsaFieldLists{
    "Format: Name,Fontname,Fontsize,PrimaryColour,SecondaryColour,TertiaryColour,BackColour,Bold,Italic, \r\n"
    "BorderStyle,Outline,Shadow,Alignment,MarginL,MarginR,MarginV,AlphaLevel,Encoding \r\n",
    "Format: Name,Fontname,Fontsize,PrimaryColour,SecondaryColour,TertiaryColour,BackColour,Bold,Italic,"
    "BorderStyle,Outline,Shadow,Alignment,MarginL,MarginR,MarginV,AlphaLevel,Encoding \r\n"};
constexpr std::string_view kSsaStyleStart = "Style: New Style,";
constexpr std::string_view kSsaEventsStart = "\r\n[Events] \r\n\r\n";
constexpr std::string_view kSsaEventStart = "Dialogue: Marked=0,";
constexpr std::string_view kSsaEventMiddle = "New Style,NTP,0000,0000,0000,,";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a document from the front, one expected piece after another.
class Reader {
 public:
  explicit Reader(std::string_view text) : rest_(text) {}

  bool AtEnd() const { return rest_.empty(); }

  bool Take(std::string_view expected) {
    if (rest_.substr(0, expected.size()) != expected) return false;
    rest_.remove_prefix(expected.size());
    return true;
  }

  // The rest of the line, without its CR LF; false when a lone CR or LF comes
  // first or the line has no end.
  bool Line(std::string_view& line) {
    size_t end = rest_.find_first_of("\r\n");
    if (end == std::string_view::npos || rest_.substr(end, 2) != kLineEnd) return false;
    line = rest_.substr(0, end);
    rest_.remove_prefix(end + 2);
    return true;
  }

  // One field of a clock time as Varnel writes it: digits, with the "-" that
  // a time before the start of the movie once gave ("0-5", "-1").
  bool ClockField() {
    size_t length = 0;
    bool digit = false;
    while (length < rest_.size() && (IsDigit(rest_[length]) || rest_[length] == '-')) {
      digit = digit || IsDigit(rest_[length]);
      ++length;
    }
    if (!digit) return false;
    rest_.remove_prefix(length);
    return true;
  }

  // "H:M:S" followed by `fraction`.
  bool Time(std::string_view fraction) {
    return ClockField() && Take(":") && ClockField() && Take(":") && ClockField() && Take(fraction);
  }

 private:
  std::string_view rest_;
};

// A signed decimal number as the style line holds its numbers.
bool IsNumber(std::string_view text) {
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  if (text.empty()) return false;
  for (char c : text) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

bool IsSrtDocument(std::string_view text) {
  Reader reader(text);
  // The older layout has an empty line after the number and after the times.
  bool older = false;
  for (int number = 1; number == 1 || !reader.AtEnd(); ++number) {
    if (!reader.Take(std::to_string(number)) || !reader.Take(kLineEnd)) return false;
    if (number == 1) older = reader.Take(kLineEnd);
    else if (older && !reader.Take(kLineEnd)) return false;
    if (!reader.Time(",100") || !reader.Take(" --> ") || !reader.Time(",100") || !reader.Take(kLineEnd)) {
      return false;
    }
    if (older && !reader.Take(kLineEnd)) return false;
    std::string_view textLine;
    if (!reader.Line(textLine) || !reader.Take(kLineEnd)) return false;
  }
  return true;
}

// The style line after "Style: New Style,": the font name and size, which are
// texts; the four colours, bold and italic "0,0", the display mode, the
// outline, the shadow "2" and the alignment, all numbers; the three margins
// and the transparency, texts again; the charset number last. The texts may
// hold commas, so the run of numbers is looked for after every comma.
bool IsNewStyleFields(std::string_view fields) {
  size_t lastComma = fields.rfind(',');
  if (lastComma == std::string_view::npos || !IsNumber(fields.substr(lastComma + 1))) return false;
  // The font name and size come first: the numbers start after a second comma.
  size_t firstComma = fields.find(',');
  if (firstComma == std::string_view::npos) return false;
  for (size_t comma = fields.find(',', firstComma + 1); comma != std::string_view::npos;
       comma = fields.find(',', comma + 1)) {
    // Ten fields of numbers after this comma, then the four texts.
    size_t pos = comma + 1;
    bool numbers = true;
    for (int field = 0; field < 10 && numbers; ++field) {
      size_t end = fields.find(',', pos);
      if (end == std::string_view::npos) return false;
      std::string_view value = fields.substr(pos, end - pos);
      numbers = field == 4 || field == 5 ? value == "0" : field == 8 ? value == "2" : IsNumber(value);
      pos = end + 1;
    }
    if (!numbers) continue;
    // At least three commas between the four texts, before the charset.
    size_t commas = 0;
    for (size_t i = pos; i < lastComma; ++i) commas += fields[i] == ',';
    if (pos <= lastComma && commas >= 3) return true;
  }
  return false;
}

bool IsSsaDocument(std::string_view text) {
  Reader reader(text);
  if (!reader.Take(kSsaHeaderStart)) return false;
  if (!reader.Take(kSsaFieldLists[0]) && !reader.Take(kSsaFieldLists[1])) return false;
  std::string_view styleLine;
  if (!reader.Take(kSsaStyleStart) || !reader.Line(styleLine) || !IsNewStyleFields(styleLine)) return false;
  if (!reader.Take(kSsaEventsStart)) return false;
  do {
    std::string_view eventText;
    if (!reader.Take(kSsaEventStart) || !reader.Time(".01") || !reader.Take(",") || !reader.Time(".02") ||
        !reader.Take(",") || !reader.Take(kSsaEventMiddle) || !reader.Line(eventText)) {
      return false;
    }
  } while (!reader.AtEnd());
  return true;
}

}  // namespace

bool IsAdvertisementDocument(std::string_view bytes) {
  if (bytes.substr(0, kUtf8Mark.size()) == kUtf8Mark) bytes.remove_prefix(kUtf8Mark.size());
  return IsSrtDocument(bytes) || IsSsaDocument(bytes);
}

}  // namespace varnel
