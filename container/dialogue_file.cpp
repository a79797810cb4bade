#include "container/dialogue_file.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace varnel {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// An SSA/ASS script's mark: a comment line of its [Script Info] section,
// which every reader skips.
constexpr std::string_view kScriptMark = "; Varnel: made from the film's own subtitle track, checksum ";
// An SRT file's mark, after the end time of its first cue's time line, where
// players read nothing but an optional position (as the advertisements' own
// marker does).
constexpr std::string_view kCueMark = " varnel-film ";
constexpr size_t kChecksumDigits = 8;

std::string Checksum(std::string_view bytes) {
  uLong crc = crc32(0L, Z_NULL, 0);
  while (!bytes.empty()) {
    const uInt chunk = static_cast<uInt>(std::min<size_t>(bytes.size(), 1u << 30));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), chunk);
    bytes.remove_prefix(chunk);
  }
  char text[kChecksumDigits + 1];
  std::snprintf(text, sizeof text, "%08lx", static_cast<unsigned long>(crc & 0xFFFFFFFFu));
  return text;
}

// `text` with every line end made CR LF; no line end at its end is added.
std::string WithCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "\r\n";
    } else if (text[i] == '\n') {
      out += "\r\n";
    } else {
      out += text[i];
    }
  }
  return out;
}

// Rounded to the nearest unit of `unitNs`, halves up, never below zero; no
// sum that could pass the largest time a film may name.
int64_t InUnits(int64_t ns, int64_t unitNs) {
  if (ns <= 0) return 0;
  return ns / unitNs + (ns % unitNs >= unitNs - unitNs / 2 ? 1 : 0);
}

std::string AssTime(int64_t centiseconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%02lld", static_cast<long long>(centiseconds / 360000),
                static_cast<long long>(centiseconds / 6000 % 60), static_cast<long long>(centiseconds / 100 % 60),
                static_cast<long long>(centiseconds % 100));
  return text;
}

std::string SrtTime(int64_t milliseconds) {
  char text[40];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld,%03lld", static_cast<long long>(milliseconds / 3600000),
                static_cast<long long>(milliseconds / 60000 % 60), static_cast<long long>(milliseconds / 1000 % 60),
                static_cast<long long>(milliseconds % 1000));
  return text;
}

// A line of an event's text, with no line end inside (an ASS event is one
// line; readers would take what follows one for a line of its own).
std::string OneLine(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != '\r' && c != '\n') out += c;
  }
  return out;
}

std::optional<DialogueFile> MakeScript(const FilmDialogue& read) {
  struct Event {
    long long readOrder;
    size_t stored;
    std::string line;
  };
  std::vector<Event> events;
  for (size_t i = 0; i < read.events.size(); ++i) {
    const SubtitleEvent& event = read.events[i];
    // ReadOrder,Layer,Style,Name,MarginL,MarginR,MarginV,Effect,Text
    const std::string_view data = event.data;
    const size_t first = data.find(',');
    if (first == std::string_view::npos) continue;
    long long readOrder = 0;
    bool numbered = first > 0;
    for (char c : data.substr(0, first)) {
      if (c < '0' || c > '9' || readOrder > (1LL << 50)) numbered = false;
      if (numbered) readOrder = readOrder * 10 + (c - '0');
    }
    const std::string_view afterOrder = data.substr(first + 1);
    const size_t second = afterOrder.find(',');
    if (second == std::string_view::npos) continue;
    const int64_t start = InUnits(event.startNs, 10'000'000);
    const int64_t end = start + InUnits(event.durationNs, 10'000'000);
    std::string line = "Dialogue: ";
    line += afterOrder.substr(0, second);
    line += ',' + AssTime(start) + ',' + AssTime(end) + ',';
    line += OneLine(afterOrder.substr(second + 1));
    events.push_back({numbered ? readOrder : -1, i, std::move(line)});
  }
  if (events.empty()) return std::nullopt;
  // The script's own order, which the muxer kept as ReadOrder; blocks are
  // stored by time.
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
    if (a.readOrder < 0 || b.readOrder < 0) return false;
    return a.readOrder < b.readOrder;
  });

  std::string_view header = read.header;
  if (header.substr(0, kByteOrderMark.size()) == kByteOrderMark) header.remove_prefix(kByteOrderMark.size());
  std::string script = WithCrLf(header);
  while (script.size() >= 4 && script.substr(script.size() - 4) == "\r\n\r\n") script.resize(script.size() - 2);
  if (!script.empty() && script.substr(script.size() - 2) != "\r\n") script += "\r\n";
  const bool ssa = read.track.format == TrackFormat::Ssa;
  if (script.find("[Events]") == std::string::npos) {
    script += "\r\n[Events]\r\n";
    script += ssa ? "Format: Marked, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\r\n"
                  : "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\r\n";
  }
  for (const Event& event : events) script += event.line + "\r\n";

  DialogueFile file;
  file.label = LanguageLabel(read.track.language);
  file.extension = ssa ? "ssa" : "ass";
  // The mark goes right after the section's title, or first of all where the
  // header has none.
  const std::string mark = std::string(kScriptMark) + Checksum(script) + "\r\n";
  size_t at = script.find("[Script Info]\r\n");
  at = at == std::string::npos ? 0 : at + std::string_view("[Script Info]\r\n").size();
  script.insert(at, mark);
  file.bytes = std::string(kByteOrderMark) + script;
  return file;
}

std::optional<DialogueFile> MakeSrt(const FilmDialogue& read) {
  std::string cues;
  size_t number = 0;
  size_t firstTimeLineEnd = std::string::npos;
  for (const SubtitleEvent& event : read.events) {
    // Blank lines would end the cue early: they are left out of its text.
    std::string text;
    for (std::string_view rest = event.data; !rest.empty();) {
      const size_t end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
      text.append(line);
      text += "\r\n";
    }
    if (text.empty()) continue;
    const int64_t start = InUnits(event.startNs, 1'000'000);
    const int64_t end = start + InUnits(event.durationNs, 1'000'000);
    if (number > 0) cues += "\r\n";
    cues += std::to_string(++number) + "\r\n";
    cues += SrtTime(start) + " --> " + SrtTime(end);
    if (firstTimeLineEnd == std::string::npos) firstTimeLineEnd = cues.size();
    cues += "\r\n" + text;
  }
  if (number == 0) return std::nullopt;
  DialogueFile file;
  file.label = LanguageLabel(read.track.language);
  file.extension = "srt";
  cues.insert(firstTimeLineEnd, std::string(kCueMark) + Checksum(cues));
  file.bytes = std::string(kByteOrderMark) + cues;
  return file;
}

}  // namespace

std::string LanguageLabel(std::string_view language) {
  if (language.size() != 3) return "und";
  std::string label;
  for (char c : language) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c < 'a' || c > 'z') return "und";
    label += c;
  }
  return label;
}

std::optional<DialogueFile> MakeDialogueFile(const FilmDialogue& read) {
  if (read.outcome != FilmDialogue::Outcome::Read) return std::nullopt;
  switch (read.track.format) {
    case TrackFormat::Ass:
    case TrackFormat::Ssa:
      return MakeScript(read);
    case TrackFormat::Srt:
    case TrackFormat::WebVtt:
    case TrackFormat::MovText:
      return MakeSrt(read);
    default:
      return std::nullopt;
  }
}

bool IsUntouchedDialogueFile(std::string_view bytes) {
  if (bytes.substr(0, kByteOrderMark.size()) != kByteOrderMark) return false;
  bytes.remove_prefix(kByteOrderMark.size());
  // The script's mark is a line of its own; the SRT mark ends the first
  // time line. Either way the checksum is of the file without it.
  for (const std::string_view mark : {kScriptMark, kCueMark}) {
    const size_t at = bytes.find(mark);
    if (at == std::string_view::npos) continue;
    const size_t digits = at + mark.size();
    if (bytes.size() < digits + kChecksumDigits + 2) return false;
    const std::string_view checksum = bytes.substr(digits, kChecksumDigits);
    const size_t after = digits + kChecksumDigits + (mark == kScriptMark ? 2 : 0);
    if (bytes.substr(digits + kChecksumDigits, 2) != "\r\n") return false;
    std::string rest(bytes.substr(0, at));
    rest.append(bytes.substr(after));
    return Checksum(rest) == checksum;
  }
  return false;
}

}  // namespace varnel
