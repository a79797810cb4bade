// Merging advertisements into any bytes taken as an SRT or SSA/ASS file. For
// every file the reader accepts: taking off after merging gives the file back
// byte for byte (or, for a file that already held merged advertisements, what
// taking off gives for it); merging twice, with other lines the second time,
// equals merging once with the second lines; merging the same lines again
// changes nothing.
//
// Input: a flag byte (the kind, the two sets of lines, the style), an
// optional advertisement text of the fuzzer's own, then the file.
#include <array>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "subtitle/merge.h"

using namespace varnel;

namespace {

// A stand-in for a double-byte system code page: ASCII as it is, every other
// character of the first plane as two bytes of 0x81 and above, the rest
// nowhere.
std::optional<Bytes> ToCodePage(std::string_view utf8) {
  Bytes out;
  for (size_t i = 0; i < utf8.size();) {
    auto lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      out += utf8[i++];
      continue;
    }
    size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (length == 4 || i + length > utf8.size()) return std::nullopt;
    uint32_t c = lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) c = c << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    out += static_cast<char>(0x81 + c % 0x7E);
    out += static_cast<char>(0x80 + c % 0x7F);
    i += length;
  }
  return out;
}

const std::array<std::string_view, 12> kTexts{
    "广告一", "", "a,b,,c", "00:00:01,000 --> 00:00:02,000 varnel-ad", "; Varnel advertisements",
    "Dialogue: 0,0:00:01.00,0:00:02.00,Varnel,,0,0,0,,x", "[Events]", "1", "😀 emoji", "{\\an8}top", " ", "\t"};
const std::array<std::string_view, 6> kLeadIns{"10", "0", "-5", "3598", "2147483647", "abc"};
const std::array<std::string_view, 5> kDurations{"5", "0", "-3", "4000", "x"};

std::vector<AdLine> Rows(unsigned pick, std::string_view ownText) {
  std::vector<AdLine> rows;
  size_t count = 1 + pick % 3;
  for (size_t i = 0; i < count; ++i) {
    unsigned k = pick / 3 + static_cast<unsigned>(i) * 5;
    std::string_view text = i == 1 && !ownText.empty() ? ownText : kTexts[k % kTexts.size()];
    rows.push_back({Bytes(kDurations[(k / 2) % kDurations.size()]), Bytes(text)});
  }
  return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto flags = static_cast<unsigned char>(input[0]);
  input.remove_prefix(1);
  std::string_view ownText;
  if (flags & 0x80 && !input.empty()) {
    size_t length = std::min<size_t>(static_cast<unsigned char>(input[0]), input.size() - 1);
    ownText = input.substr(1, length);
    input.remove_prefix(1 + length);
  }
  const std::string_view file = input;
  const SubtitleFileKind kind = flags & 1 ? SubtitleFileKind::SsaOrAss : SubtitleFileKind::Srt;

  const std::vector<AdLine> rowsA = Rows(flags >> 1 & 7, ownText), rowsB = Rows(flags >> 4 & 7, "");
  MergeAdvertisements a{kLeadIns[flags % kLeadIns.size()], rowsA, SsaStyle{}, ToCodePage};
  MergeAdvertisements b{kLeadIns[(flags >> 2) % kLeadIns.size()], rowsB, SsaStyle{}, ToCodePage};
  a.style.Fontname = "黑体";
  b.style.Fontname = "Arial,Bold";
  b.style.Fontsize = "45";
  b.style.MarginV = "1,5";
  b.style.AlphaLevel = "-1";
  b.style.Alignment = flags;
  b.style.PrimaryColour = -1;

  const std::optional<Bytes> before = TakeOffMergedAdvertisements(file, kind);
  const MergeResult once = MergeIntoSubtitle(file, kind, a);
  if (!once.merged) return 0;
  VARNEL_CHECK(once.reason.empty());
  const Bytes& original = before ? *before : Bytes(file);
  VARNEL_CHECK(TakeOffMergedAdvertisements(once.bytes, kind) == original);
  VARNEL_CHECK(MergeIntoSubtitle(once.bytes, kind, a).bytes == once.bytes);
  const MergeResult twice = MergeIntoSubtitle(once.bytes, kind, b);
  const MergeResult direct = MergeIntoSubtitle(file, kind, b);
  VARNEL_CHECK(twice.merged == direct.merged);
  VARNEL_CHECK(twice.bytes == direct.bytes);
  VARNEL_CHECK(twice.reason == direct.reason);
  if (twice.merged) VARNEL_CHECK(TakeOffMergedAdvertisements(twice.bytes, kind) == original);
  return 0;
}
