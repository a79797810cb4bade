// Advertisements in an SRT file: marked cues of four lines each.
#include <algorithm>

#include "subtitle/merge_lines.h"
#include "subtitle/timing.h"

namespace varnel::merging {

namespace {

// After the end time of an advertisement's time line, where players look for
// nothing but an optional position "X1:.. X2:.. Y1:.. Y2:..".
constexpr std::string_view kMarker = " varnel-ad";
// The same, in a file whose own numbers were kept.
constexpr std::string_view kMarkerNumbersKept = " varnel-ad numbers-kept";

// Digits, ":", digits, ":", digits, "," or ".", digits: a time as SRT readers
// take it. Gives milliseconds (hours beyond any film saturate) and moves `i`.
std::optional<int64_t> ReadTime(std::string_view text, size_t& i) {
  int64_t fields[4] = {};
  for (int field = 0; field < 4; ++field) {
    if (field > 0) {
      char separator = field == 3 ? ',' : ':';
      if (i >= text.size() || (text[i] != separator && !(field == 3 && text[i] == '.'))) return std::nullopt;
      ++i;
    }
    size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      if (fields[field] < 1'000'000'000) fields[field] = fields[field] * 10 + (text[i] - '0');
      ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
  }
  return ((fields[0] * 60 + fields[1]) * 60 + fields[2]) * 1000 + std::min<int64_t>(fields[3], 999);
}

struct TimeLine {
  int64_t startMs;
  std::string_view rest;  // after the end time
};

// "start --> end" after optional blanks, with anything after the end time.
std::optional<TimeLine> ReadTimeLine(std::string_view text) {
  size_t i = text.find_first_not_of(" \t");
  if (i == std::string_view::npos) return std::nullopt;
  std::optional<int64_t> start = ReadTime(text, i);
  if (!start) return std::nullopt;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (text.substr(i, 3) != "-->") return std::nullopt;
  i += 3;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (!ReadTime(text, i)) return std::nullopt;
  return TimeLine{*start, text.substr(i)};
}

// 0: not a marked time line; 1: marked, the file renumbered; 2: marked, its numbers kept.
int MarkOf(std::string_view text) {
  std::optional<TimeLine> line = ReadTimeLine(text);
  if (!line) return 0;
  if (line->rest == kMarker) return 1;
  if (line->rest == kMarkerNumbersKept) return 2;
  return 0;
}

// One cue of a file without advertisements: its time line, its number line
// (the digits-only line just before the time line, if any) and its start.
struct Cue {
  size_t timeLine;
  std::optional<size_t> numberLine;
  int64_t startMs;
  size_t FirstLine() const { return numberLine.value_or(timeLine); }
};

std::vector<Cue> ReadCues(const Lines& lines) {
  std::vector<Cue> cues;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::optional<TimeLine> timeLine = ReadTimeLine(lines[i].text);
    if (!timeLine) continue;
    Cue cue{i, std::nullopt, timeLine->startMs};
    if (i > 0 && IsDigits(lines[i - 1].text) && (cues.empty() || cues.back().timeLine != i - 1)) {
      cue.numberLine = i - 1;
    }
    cues.push_back(cue);
  }
  return cues;
}

// Numbered 1, 2, 3, ... in file order, every cue with its number.
bool NumberedInOrder(const Lines& lines, const std::vector<Cue>& cues) {
  for (size_t k = 0; k < cues.size(); ++k) {
    if (!cues[k].numberLine || lines[*cues[k].numberLine].text != std::to_string(k + 1)) return false;
  }
  return true;
}

}  // namespace

bool IsSrt(const Lines& lines) { return !ReadCues(lines).empty(); }

bool HoldsSrtAdvertisements(const Lines& lines) {
  return std::any_of(lines.begin(), lines.end(), [](const Line& line) { return MarkOf(line.text) != 0; });
}

LinesResult MergeSrt(const TextFile& file, const MergeAdvertisements& ads) {
  const Lines& original = file.lines;
  std::vector<Cue> cues = ReadCues(original);
  if (cues.empty()) return {std::nullopt, Bytes(kNotSubtitle)};
  LineConverter convert(file.encoding, ads);
  std::vector<AdTime> times = AdTimes(ads);

  // Each advertisement goes before the first cue that starts later, or after the last.
  std::vector<std::vector<size_t>> before(cues.size() + 1);
  std::vector<Bytes> texts;
  for (size_t r = 0; r < times.size(); ++r) {
    std::optional<Bytes> text = convert(ads.rows[r].text);
    if (!text) return {std::nullopt, Bytes(kCannotWrite)};
    texts.push_back(std::move(*text));
    int64_t startMs = static_cast<int64_t>(std::max(times[r].start, 0)) * 1000 + 100;
    size_t k = 0;
    while (k < cues.size() && cues[k].startMs <= startMs) ++k;
    before[k].push_back(r);
  }

  const bool renumber = NumberedInOrder(original, cues);
  const std::string_view marker = renumber ? kMarker : kMarkerNumbersKept;
  Lines lines = original;
  // Numbers in file order: each advertisement's, and the cues' when renumbered.
  std::vector<std::vector<Bytes>> numbers(before.size());
  std::vector<Bytes> cueNumbers(cues.size());
  size_t place = 0;
  for (size_t k = 0; k <= cues.size(); ++k) {
    for (size_t r [[maybe_unused]] : before[k]) numbers[k].push_back(std::to_string(++place));
    if (k < cues.size()) cueNumbers[k] = std::to_string(++place);
  }
  if (renumber) {
    for (size_t k = 0; k < cues.size(); ++k) lines[*cues[k].numberLine].text = cueNumbers[k];
  }
  auto timeLine = [&](size_t r) {
    return SrtTimeText(times[r].start) + " --> " + SrtTimeText(times[r].end) + Bytes(marker);
  };
  const Bytes lineEnd = LineEndOf(original);

  // After the last cue: an empty line before each advertisement, so the file
  // keeps its own ending.
  if (!before.back().empty()) {
    size_t last = lines.size();
    while (last > 0 && IsBlank(lines[last - 1].text)) --last;
    std::vector<Bytes> added;
    for (size_t i = 0; i < before.back().size(); ++i) {
      size_t r = before.back()[i];
      added.insert(added.end(), {"", numbers.back()[i], timeLine(r), texts[r]});
    }
    InsertLines(lines, last, added, lineEnd);
  }
  // Before a cue: the advertisement's four lines, the empty one last. From the
  // back, so the places of earlier cues stay as they were.
  for (size_t k = cues.size(); k-- > 0;) {
    if (before[k].empty()) continue;
    std::vector<Bytes> added;
    for (size_t i = 0; i < before[k].size(); ++i) {
      size_t r = before[k][i];
      added.insert(added.end(), {numbers[k][i], timeLine(r), texts[r], ""});
    }
    InsertLines(lines, cues[k].FirstLine(), added, lineEnd);
  }
  return {std::move(lines), ""};
}

std::optional<Lines> TakeOffSrt(const Lines& merged) {
  // The marked time lines, each taking the line after it as its text.
  std::vector<size_t> marks;
  int mark = 0;
  std::vector<bool> adText(merged.size(), false);
  for (size_t i = 0; i < merged.size(); ++i) {
    int m = MarkOf(merged[i].text);
    if (m == 0) continue;
    if (mark != 0 && m != mark) return std::nullopt;
    mark = m;
    if (i + 1 >= merged.size()) return std::nullopt;
    marks.push_back(i);
    adText[i + 1] = true;
    ++i;
  }
  if (marks.empty()) return std::nullopt;
  // Advertisements before the last dialogue cue have their empty line after
  // them; those after it, before them.
  size_t lastDialogue = 0;
  bool anyDialogue = false;
  for (size_t i = 0; i < merged.size(); ++i) {
    if (!adText[i] && MarkOf(merged[i].text) == 0 && ReadTimeLine(merged[i].text)) {
      lastDialogue = i;
      anyDialogue = true;
    }
  }
  std::vector<std::pair<size_t, size_t>> ranges;
  for (size_t t : marks) {
    size_t from, to;
    if (anyDialogue && t < lastDialogue) {
      if (t < 1 || t + 2 >= merged.size() || !merged[t + 2].text.empty()) return std::nullopt;
      from = t - 1, to = t + 3;
    } else {
      if (t < 2 || !merged[t - 2].text.empty()) return std::nullopt;
      from = t - 2, to = t + 2;
    }
    if (!IsDigits(merged[t - 1].text)) return std::nullopt;
    if (!ranges.empty() && from < ranges.back().second) return std::nullopt;
    ranges.emplace_back(from, to);
  }
  Lines lines = merged;
  for (auto range = ranges.rbegin(); range != ranges.rend(); ++range) RemoveLines(lines, range->first, range->second);
  if (HoldsSrtAdvertisements(lines)) return std::nullopt;
  if (mark == 1) {
    std::vector<Cue> cues = ReadCues(lines);
    for (size_t k = 0; k < cues.size(); ++k) {
      if (!cues[k].numberLine) return std::nullopt;
      lines[*cues[k].numberLine].text = std::to_string(k + 1);
    }
  }
  return lines;
}

}  // namespace varnel::merging
