// Advertisements in an SSA or ASS file: one style, and after a comment line
// the Dialogue lines in that style.
#include <algorithm>
#include <array>
#include <cstdio>
#include <set>

#include "subtitle/merge_lines.h"
#include "subtitle/timing.h"

namespace varnel::merging {

namespace {

// Comment lines are skipped by every reader, so the viewer never sees it.
constexpr std::string_view kComment = "; Varnel advertisements";
constexpr std::string_view kStyleName = "Varnel";

// The field lists readers assume when a section has no Format: line.
constexpr std::string_view kSsaStyleFields =
    "Name,Fontname,Fontsize,PrimaryColour,SecondaryColour,TertiaryColour,BackColour,Bold,Italic,"
    "BorderStyle,Outline,Shadow,Alignment,MarginL,MarginR,MarginV,AlphaLevel,Encoding";
constexpr std::string_view kAssStyleFields =
    "Name,Fontname,Fontsize,PrimaryColour,SecondaryColour,OutlineColour,BackColour,Bold,Italic,"
    "Underline,StrikeOut,ScaleX,ScaleY,Spacing,Angle,BorderStyle,Outline,Shadow,Alignment,"
    "MarginL,MarginR,MarginV,Encoding";

constexpr std::string_view kSsaEventFields = "Marked,Start,End,Style,Name,MarginL,MarginR,MarginV,Effect,Text";
constexpr std::string_view kAssEventFields = "Layer,Start,End,Style,Name,MarginL,MarginR,MarginV,Effect,Text";

Bytes LowerCase(std::string_view text) {
  Bytes lower(text);
  for (char& c : lower) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return lower;
}

std::vector<std::string_view> SplitFields(std::string_view text) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    fields.push_back(Trimmed(text.substr(start, comma == std::string_view::npos ? comma : comma - start)));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return fields;
}

// "Key:" at the start of the line (after blanks): the rest, else nothing.
std::optional<std::string_view> Value(std::string_view line, std::string_view key) {
  std::string_view text = line.substr(std::min(line.size(), line.find_first_not_of(" \t")));
  if (!text.starts_with(key)) return std::nullopt;
  return text.substr(key.size());
}

std::optional<size_t> FieldIndex(const std::vector<std::string_view>& names, std::string_view name) {
  for (size_t i = 0; i < names.size(); ++i) {
    if (EqualsIgnoringCase(names[i], name)) return i;
  }
  return std::nullopt;
}

// libass's reading of a whole number: blanks, a sign, digits.
int64_t LeadingNumber(std::string_view text) {
  text = Trimmed(text);
  bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9' || value > 1'000'000'000) break;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

// "[...]": in the system code page the closing "]" must be a character of
// its own, not the second byte of a double-byte one.
bool IsSectionHeader(std::string_view line, bool codePage) {
  std::string_view text = Trimmed(line);
  if (!text.starts_with('[') || !text.ends_with(']')) return false;
  if (!codePage) return true;
  size_t last = 0;
  for (size_t i = 0; i < text.size(); i += static_cast<unsigned char>(text[i]) >= 0x80 ? 2 : 1) last = i;
  return last == text.size() - 1;
}

// The same field names, in any case, "Actor" standing for "Name".
bool SameFields(const std::vector<std::string_view>& fields, std::string_view usual) {
  std::vector<std::string_view> expected = SplitFields(usual);
  if (fields.size() != expected.size()) return false;
  for (size_t i = 0; i < fields.size(); ++i) {
    std::string_view name = EqualsIgnoringCase(fields[i], "Actor") ? "Name" : fields[i];
    if (!EqualsIgnoringCase(name, expected[i])) return false;
  }
  return true;
}

struct Section {
  size_t header;    // the [..] line
  size_t end;       // the next section's header, or the end of the file
  size_t lastText;  // one past the last line that is not blank
};

struct Script {
  std::optional<Section> info, styles, events;
  bool ass = false;
  bool customFormat = false;  // a Format: line other than the usual one
  std::optional<size_t> eventFormat;  // its line
  std::vector<std::string_view> styleFields, eventFields;
};

Script ReadScript(const Lines& lines, bool codePage) {
  Script script;
  std::optional<Section>* current = nullptr;
  auto close = [&](size_t end) {
    if (!current || !*current || (*current)->end != 0) return;
    (*current)->end = end;
    size_t last = end;
    while (last > (*current)->header + 1 && IsBlank(lines[last - 1].text)) --last;
    (*current)->lastText = last;
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!IsSectionHeader(lines[i].text, codePage)) continue;
    std::string_view text = Trimmed(lines[i].text);
    close(i);
    current = nullptr;
    std::optional<Section>* section = nullptr;
    if (EqualsIgnoringCase(text, "[Script Info]")) section = &script.info;
    else if (EqualsIgnoringCase(text, "[V4+ Styles]")) section = &script.styles;
    else if (EqualsIgnoringCase(text, "[V4 Styles]")) section = &script.styles;
    else if (EqualsIgnoringCase(text, "[Events]")) section = &script.events;
    if (section && !*section) {
      *section = Section{i, 0, 0};
      current = section;
    }
  }
  close(lines.size());
  // The lines we add come last in their sections: readers take them by the
  // last Format: line before them.
  if (script.styles) {
    script.ass = EqualsIgnoringCase(Trimmed(lines[script.styles->header].text), "[V4+ Styles]");
    script.styleFields = SplitFields(script.ass ? kAssStyleFields : kSsaStyleFields);
    for (size_t i = script.styles->header + 1; i < script.styles->end; ++i) {
      if (auto format = Value(lines[i].text, "Format:")) {
        script.styleFields = SplitFields(*format);
        script.customFormat = !SameFields(script.styleFields, script.ass ? kAssStyleFields : kSsaStyleFields);
      }
    }
  }
  if (script.events) {
    for (size_t i = script.events->header + 1; i < script.events->end; ++i) {
      if (auto format = Value(lines[i].text, "Format:")) {
        script.eventFormat = i;
        script.eventFields = SplitFields(*format);
      }
    }
    if (script.eventFormat) {
      script.customFormat = script.customFormat ||
                            !SameFields(script.eventFields, script.ass ? kAssEventFields : kSsaEventFields);
    }
  }
  return script;
}

// The value of `key` in the script's info section.
std::optional<std::string_view> InfoValue(const Lines& lines, const Script& script, std::string_view key) {
  if (!script.info) return std::nullopt;
  std::optional<std::string_view> value;
  for (size_t i = script.info->header + 1; i < script.info->end; ++i) {
    if (auto found = Value(lines[i].text, key)) value = found;
  }
  return value;
}

// The frame the script's coordinates refer to, as libass takes it when the
// file names one side or neither.
std::pair<int64_t, int64_t> PlayRes(const Lines& lines, const Script& script) {
  auto read = [&](std::string_view key) {
    std::optional<std::string_view> value = InfoValue(lines, script, key);
    return value ? LeadingNumber(*value) : 0;
  };
  int64_t x = read("PlayResX:"), y = read("PlayResY:");
  x = std::min<int64_t>(x, 1'000'000), y = std::min<int64_t>(y, 1'000'000);
  if (x <= 0 && y <= 0) return {384, 288};
  if (y <= 0) y = x == 1280 ? 1024 : std::max<int64_t>(1, x * 3 / 4);
  if (x <= 0) x = y == 1024 ? 1280 : std::max<int64_t>(1, y * 4 / 3);
  return {x, y};
}

// The style names in use, in lower case: by a style, or by an event (which
// then falls back to the default style, and would take ours if we took its
// name).
std::set<Bytes> NamesInUse(const Lines& lines, const Script& script) {
  std::set<Bytes> names;
  auto collect = [&](const Section& section, const std::vector<std::string_view>& fields, bool styles) {
    std::optional<size_t> index = FieldIndex(fields, styles ? "Name" : "Style");
    if (!index) return;
    for (size_t i = section.header + 1; i < section.end; ++i) {
      std::string_view text = Trimmed(lines[i].text);
      size_t colon = text.find(':');
      if (colon == std::string_view::npos) continue;
      std::string_view kind = text.substr(0, colon);
      if (styles ? kind != "Style" : (kind == "Format" || kind.starts_with(';'))) continue;
      std::vector<std::string_view> values = SplitFields(text.substr(colon + 1));
      if (*index < values.size()) names.insert(LowerCase(values[*index]));
    }
  };
  if (script.styles) collect(*script.styles, script.styleFields, true);
  if (script.events) collect(*script.events, script.eventFields, false);
  return names;
}

Bytes Scaled(std::string_view text, int64_t numerator, int64_t denominator) {
  if (!IsDigits(text) || text.size() > 9) return Bytes(text);
  int64_t value = std::stoll(Bytes(text));
  return std::to_string((value * numerator * 2 + denominator) / (denominator * 2));
}

Bytes AssColour(int32_t rgb, uint32_t alpha) {
  char text[16];
  std::snprintf(text, sizeof text, "&H%02X%06X", alpha & 0xFF, static_cast<uint32_t>(rgb) & 0xFFFFFF);
  return text;
}

// libass reads SSA alignments 4 and 8 as VSFilter does (middle right and
// bottom right); the ASS number that shows each SSA one in the same place.
Bytes AssAlignment(int32_t ssa) {
  static constexpr std::array<int32_t, 12> kNumpad{0, 1, 2, 3, 6, 7, 8, 9, 3, 4, 5, 6};
  if (ssa < 1 || ssa > 11) return DecimalText(ssa);
  return DecimalText(kNumpad[static_cast<size_t>(ssa)]);
}

// A text of the style as one field: a comma would split it in two.
Bytes OneField(std::string_view text) {
  Bytes field(text);
  std::erase(field, ',');
  return field;
}

// The run's style for this script, in UTF-8, its fields in the file's order.
Bytes StyleLine(const Lines& lines, const Script& script, const SsaStyle& runStyle, std::string_view name) {
  SsaStyle style = runStyle;
  for (Bytes* text : {&style.Fontname, &style.Fontsize, &style.MarginL, &style.MarginR, &style.MarginV, &style.AlphaLevel}) {
    *text = OneField(*text);
  }
  auto [resX, resY] = PlayRes(lines, script);
  std::optional<std::string_view> scaledBorders = InfoValue(lines, script, "ScaledBorderAndShadow:");
  // libass scales them when the file says so, and in a file with a Format:
  // line of its own when it says nothing.
  bool scaleBorders = scaledBorders ? StartsWithIgnoringCase(Trimmed(*scaledBorders), "yes") ||
                                          LeadingNumber(*scaledBorders) > 0
                                    : script.customFormat;
  // SSA readers draw the outline in BackColour; the alpha is AlphaLevel's,
  // the shadow's half transparent.
  const uint32_t alpha = static_cast<uint32_t>(TextToInt(style.AlphaLevel));
  Bytes line = "Style: ";
  for (size_t i = 0; i < script.styleFields.size(); ++i) {
    std::string_view field = script.styleFields[i];
    auto is = [&](std::string_view n) { return EqualsIgnoringCase(field, n); };
    Bytes value = "0";
    if (is("Name")) value = name;
    else if (is("Fontname")) value = style.Fontname;
    else if (is("Fontsize")) value = Scaled(style.Fontsize, resY, 480);
    else if (is("PrimaryColour")) value = script.ass ? AssColour(style.PrimaryColour, alpha) : DecimalText(style.PrimaryColour);
    else if (is("SecondaryColour")) value = script.ass ? AssColour(style.SecondaryColour, alpha) : DecimalText(style.SecondaryColour);
    else if (is("TertiaryColour") || is("OutlineColour")) value = script.ass ? AssColour(style.BackColour, alpha) : DecimalText(style.TertiaryColour);
    else if (is("BackColour")) value = script.ass ? AssColour(style.BackColour, 0x80) : DecimalText(style.BackColour);
    else if (is("ScaleX") || is("ScaleY")) value = "100";
    else if (is("BorderStyle")) value = DecimalText(style.BorderStyle);
    else if (is("Outline")) value = scaleBorders ? Scaled(DecimalText(style.Outline), resY, 480) : DecimalText(style.Outline);
    else if (is("Shadow")) value = scaleBorders ? Scaled("2", resY, 480) : "2";
    else if (is("Alignment")) value = script.ass ? AssAlignment(style.Alignment) : DecimalText(style.Alignment);
    else if (is("MarginL")) value = Scaled(style.MarginL, resX, 640);
    else if (is("MarginR")) value = Scaled(style.MarginR, resX, 640);
    else if (is("MarginV")) value = Scaled(style.MarginV, resY, 480);
    else if (is("AlphaLevel")) value = style.AlphaLevel;
    else if (is("Encoding")) value = DecimalText(style.Encoding);
    if (i > 0) line += ",";
    line += value;
  }
  return line;
}

Bytes EventLine(const Script& script, AdTime time, std::string_view name, std::string_view text) {
  Bytes line = "Dialogue: ";
  for (size_t i = 0; i < script.eventFields.size(); ++i) {
    std::string_view field = script.eventFields[i];
    auto is = [&](std::string_view n) { return EqualsIgnoringCase(field, n); };
    Bytes value;
    if (is("Marked")) value = "Marked=0";
    else if (is("Layer")) value = "0";
    else if (is("Start")) value = SsaTimeText(time.start, ".01");
    else if (is("End")) value = SsaTimeText(time.end, ".02");
    else if (is("Style")) value = name;
    else if (is("MarginL") || is("MarginR") || is("MarginV")) value = "0000";
    else if (is("Text")) value = text;
    if (i > 0) line += ",";
    line += value;
  }
  return line;
}

// The Style field of an event line, or nothing.
std::optional<std::string_view> EventStyle(const Script& script, std::string_view line) {
  std::optional<std::string_view> rest = Value(line, "Dialogue:");
  std::optional<size_t> index = FieldIndex(script.eventFields, "Style");
  if (!rest || !index) return std::nullopt;
  std::vector<std::string_view> values = SplitFields(*rest);
  if (*index >= values.size()) return std::nullopt;
  return values[*index];
}

}  // namespace

bool HoldsSsaAdvertisements(const Lines& lines) {
  return std::any_of(lines.begin(), lines.end(), [](const Line& line) { return line.text == kComment; });
}

LinesResult MergeSsa(const TextFile& file, const MergeAdvertisements& ads) {
  const Lines& original = file.lines;
  Script script = ReadScript(original, file.encoding == Encoding::CodePage);
  if (!script.events || !script.eventFormat) return {std::nullopt, "no [Events] Format line"};
  if (!script.styles) return {std::nullopt, "no styles section"};
  for (std::string_view needed : {"Start", "End", "Style", "Text"}) {
    if (!FieldIndex(script.eventFields, needed)) return {std::nullopt, "no " + Bytes(needed) + " field in the [Events] Format line"};
  }
  // The text may hold commas: only as the last field does it stay one.
  if (FieldIndex(script.eventFields, "Text") != script.eventFields.size() - 1) {
    return {std::nullopt, "Text is not the last field of the [Events] Format line"};
  }
  if (!FieldIndex(script.styleFields, "Name")) return {std::nullopt, "no Name field in the styles Format line"};

  const std::set<Bytes> used = NamesInUse(original, script);
  Bytes name(kStyleName);
  for (int n = 2; used.contains(LowerCase(name)); ++n) name = Bytes(kStyleName) + " " + std::to_string(n);

  LineConverter convert(file.encoding, ads);
  std::optional<Bytes> styleLine = convert(StyleLine(original, script, ads.style, name));
  if (!styleLine) return {std::nullopt, Bytes(kCannotWrite)};
  std::vector<Bytes> events{Bytes(kComment)};
  std::vector<AdTime> times = AdTimes(ads);
  for (size_t r = 0; r < times.size(); ++r) {
    std::optional<Bytes> event = convert(EventLine(script, times[r], name, ads.rows[r].text));
    if (!event) return {std::nullopt, Bytes(kCannotWrite)};
    events.push_back(std::move(*event));
  }
  if (times.empty()) return {original, ""};

  Lines lines = original;
  const Bytes lineEnd = LineEndOf(original);
  // The later section first, so the place of the earlier one stays as it was.
  if (script.events->lastText > script.styles->lastText) {
    InsertLines(lines, script.events->lastText, events, lineEnd);
    InsertLines(lines, script.styles->lastText, {*styleLine}, lineEnd);
  } else {
    InsertLines(lines, script.styles->lastText, {*styleLine}, lineEnd);
    InsertLines(lines, script.events->lastText, events, lineEnd);
  }
  return {std::move(lines), ""};
}

std::optional<Lines> TakeOffSsa(const Lines& merged, bool codePage) {
  Script script = ReadScript(merged, codePage);
  if (!script.events || !script.styles || !script.eventFormat) return std::nullopt;
  const Section& events = *script.events;
  const Section& styles = *script.styles;
  // The comment line, then only Dialogue lines in one style to the end of the section.
  size_t comment = events.header + 1;
  while (comment < events.lastText && merged[comment].text != kComment) ++comment;
  if (comment + 1 >= events.lastText) return std::nullopt;
  std::optional<std::string_view> name = EventStyle(script, merged[comment + 1].text);
  if (!name || name->empty()) return std::nullopt;
  for (size_t i = comment + 1; i < events.lastText; ++i) {
    std::optional<std::string_view> style = EventStyle(script, merged[i].text);
    if (!style || *style != *name) return std::nullopt;
  }
  // The style: the last line of its section.
  size_t styleLine = styles.lastText - 1;
  std::optional<std::string_view> styleText = Value(merged[styleLine].text, "Style:");
  std::optional<size_t> nameIndex = FieldIndex(script.styleFields, "Name");
  if (styles.lastText <= styles.header + 1 || !styleText || !nameIndex) return std::nullopt;
  std::vector<std::string_view> values = SplitFields(*styleText);
  if (*nameIndex >= values.size() || values[*nameIndex] != *name) return std::nullopt;

  Lines lines = merged;
  if (comment > styleLine) {
    RemoveLines(lines, comment, events.lastText);
    RemoveLines(lines, styleLine, styleLine + 1);
  } else {
    RemoveLines(lines, styleLine, styleLine + 1);
    RemoveLines(lines, comment, events.lastText);
  }
  if (HoldsSsaAdvertisements(lines)) return std::nullopt;
  return lines;
}

}  // namespace varnel::merging
