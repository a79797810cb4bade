// What the SRT and the SSA/ASS merger share: a file's text in lines, the
// encodings it is read and written in, and the converter of added lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "subtitle/merge.h"
#include "subtitle/text.h"

namespace varnel::merging {

enum class Encoding { Utf8, Utf8Mark, Utf16Le, Utf16Be, CodePage };

// One line: its text and its line end ("\r\n", "\n" or "\r"). The last line
// has none and is empty when the file ends with a line end. Joined again the
// lines give the text byte for byte.
struct Line {
  Bytes text;
  Bytes end;
};
using Lines = std::vector<Line>;

// A file read as text: UTF-8 for the Unicode encodings, the code page's own
// bytes otherwise; without its byte-order mark.
struct TextFile {
  Encoding encoding = Encoding::Utf8;
  Lines lines;
};

// The file as text, or the reason why it cannot be read.
struct ReadResult {
  std::optional<TextFile> file;
  std::string reason;
};
ReadResult ReadTextFile(std::string_view bytes);

// The bytes of `file` in its own encoding.
Bytes WriteTextFile(const TextFile& file);

// The line end added lines take: the file's first one, CR LF in a file without any.
Bytes LineEndOf(const Lines& lines);

// Puts `texts` in as whole lines before line `at` (at == size: after the
// last line), each with the line end of the line before them. Added after
// the last line, that line gets the file's line end and the last added line
// goes without, so the file still ends as it did.
void InsertLines(Lines& lines, size_t at, const std::vector<Bytes>& texts, std::string_view fileLineEnd);

// The exact inverse of InsertLines: takes lines [from, to) out.
void RemoveLines(Lines& lines, size_t from, size_t to);

// Only blanks and tabs, or nothing.
bool IsBlank(std::string_view text);

// ASCII digits only, at least one.
bool IsDigits(std::string_view text);

// `text` without the blanks and tabs at either end.
std::string_view Trimmed(std::string_view text);

// Case-insensitive comparison of the ASCII letters.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix);

// Whether `text` is valid UTF-8.
bool IsUtf8(std::string_view text);

// Added lines in the file's encoding: UTF-8 lines as they are when valid,
// for a code-page file through the run's conversion. Nothing when a character
// has no place there, or when the result holds a control character (a line
// break would break the file apart).
class LineConverter {
 public:
  LineConverter(Encoding encoding, const MergeAdvertisements& ads) : encoding_(encoding), ads_(ads) {}
  std::optional<Bytes> operator()(std::string_view utf8) const;

 private:
  Encoding encoding_;
  const MergeAdvertisements& ads_;
};

// The time of each advertisement, as the run's documents time them.
struct AdTime {
  int32_t start;
  int32_t end;
};
std::vector<AdTime> AdTimes(const MergeAdvertisements& ads);

inline constexpr std::string_view kCannotWrite = "a line cannot be written in this file's encoding";
inline constexpr std::string_view kDamaged = "its merged advertisements are damaged";
inline constexpr std::string_view kNotSubtitle = "not a subtitle file";

// The two kinds, each: the lines of `file` with the advertisements added (the
// file holds none), or the reason; and the lines without them, or nothing
// when the marked lines are not in the shapes the merge writes.
struct LinesResult {
  std::optional<Lines> lines;
  std::string reason;
};
LinesResult MergeSrt(const TextFile& file, const MergeAdvertisements& ads);
bool HoldsSrtAdvertisements(const Lines& lines);
std::optional<Lines> TakeOffSrt(const Lines& lines);
// Whether the lines are an SRT file at all (one cue at least).
bool IsSrt(const Lines& lines);

LinesResult MergeSsa(const TextFile& file, const MergeAdvertisements& ads);
bool HoldsSsaAdvertisements(const Lines& lines);
std::optional<Lines> TakeOffSsa(const Lines& lines, bool codePage);

}  // namespace varnel::merging
