// Telling Varnel's own documents from every other subtitle file.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "subtitle/advertisement_document.h"
#include "subtitle/documents.h"
#include "subtitle/text.h"

namespace varnel {
namespace {

const Bytes kGuanggao = "\xB9\xE3\xB8\xE6";  // 广告 in code page 936
const Bytes kGuanggaoUtf8 = "广告";
// Put before every built document in the first test; alone, it must not count as a document in the
// second.
const Bytes kMark = "\xEF\xBB\xBF";

// The style's field list broken after Italic, with a blank and a line end inside it; the detector
// must accept documents in this layout as well as in the one-line form below.
const Bytes kTwoLineFields =
    "Format: Name,Fontname,Fontsize,PrimaryColour,SecondaryColour,TertiaryColour,BackColour,Bold,Italic, \r\n"
    "BorderStyle,Outline,Shadow,Alignment,MarginL,MarginR,MarginV,AlphaLevel,Encoding \r\n";
const Bytes kOneLineFields =
    "Format: Name,Fontname,Fontsize,PrimaryColour,SecondaryColour,TertiaryColour,BackColour,Bold,Italic,"
    "BorderStyle,Outline,Shadow,Alignment,MarginL,MarginR,MarginV,AlphaLevel,Encoding \r\n";

// The same document with the style's field list on the other layout.
Bytes WithOtherFieldList(const Bytes& document) {
  // A document holding the two-line list is rewritten to one line, any other to two lines; a
  // document with neither list comes back unchanged.
  if (document.find(kTwoLineFields) != Bytes::npos) return ReplaceEvery(document, kTwoLineFields, kOneLineFields);
  return ReplaceEvery(document, kOneLineFields, kTwoLineFields);
}

// An SRT document of the older layout: an empty line after the number and
// after the time line of every cue.
Bytes OlderSrt(const std::vector<std::pair<Bytes, Bytes>>& cues) {
  Bytes document;
  int number = 0;
  for (const auto& [times, text] : cues) {
    // Cue number, blank line, time line, blank line, text, blank line; numbering starts at 1, so
    // the second cue begins "2\r\n\r\n".
    document += std::to_string(++number) + "\r\n\r\n" + times + "\r\n\r\n" + text + "\r\n\r\n";
  }
  return document;
}

std::vector<Bytes> DocumentsTheBuildersMake() {
  // Rows chosen for edge cases: code-page and UTF-8 text, an empty and a non-numeric duration, a
  // negative duration, text that looks like a placeholder or a time, twelve long rows, and a
  // duration at the int32 maximum.
  const std::vector<std::vector<AdLine>> rowSets{
      {{"5", kGuanggao}, {"3", "B"}},
      {{"5", kGuanggaoUtf8}},
      {{"0", ""}, {"abc", ""}},                          // empty texts
      {{"-3", "a"}, {"2", "0:00:00.02,[ZT],,x"}},        // before the start; commas and a time in the text
      std::vector<AdLine>(12, AdLine{"4000", "long"}),   // cue numbers of two digits, hours past 99
      {{"2147483647", "wraps"}, {"5", "around"}},
  };
  // Each lambda edits a default-constructed style; commas and placeholder-like texts in the fields
  // check that the detector accepts whatever values the builder wrote into the style line.
  std::vector<std::function<void(SsaStyle&)>> styles{
      [](SsaStyle&) {},
      [](SsaStyle& s) { s.BorderStyle = 0; s.Outline = 4; s.Alignment = 11; s.Encoding = 0; },
      [](SsaStyle& s) { s.Fontname = "A,B"; s.Fontsize = ""; },
      [](SsaStyle& s) { s.Fontname = "A[ZH]"; s.MarginL = "[ZT]"; s.MarginV = " 1,2"; s.AlphaLevel = ""; },
      [](SsaStyle& s) { s.PrimaryColour = -1; s.BackColour = 16777215; s.Fontname = kGuanggaoUtf8; },
  };
  // Per row set and lead-in: one SRT document and, for each style, an SSA document in both
  // field-list layouts, so 6 × 4 × (1 + 5 × 2) = 264 documents before the three below.
  std::vector<Bytes> documents;
  for (const auto& rows : rowSets) {
    // A plain number, an empty text, a negative value and 3598, which puts later cue times past
    // the hour.
    for (const char* leadIn : {"10", "", "-5", "3598"}) {
      documents.push_back(BuildSrtDocument(leadIn, rows));
      for (const auto& change : styles) {
        SsaStyle style;
        change(style);
        documents.push_back(BuildSsaDocument(style, leadIn, rows));
        documents.push_back(WithOtherFieldList(documents.back()));
      }
    }
  }
  // What older versions wrote: the six-line SRT cue, hours always "0" or "00",
  // and times before the start written with their minus signs.
  documents.push_back(OlderSrt({{"00:00:10,100 --> 00:00:15,100", "A"}, {"00:00:15,100 --> 00:00:18,100", "B"}}));
  documents.push_back(OlderSrt({{"00:00:0-5,100 --> 00:-1:0-30,100", ""}, {"00:-1:0-30,100 --> 00:00:00,100", kGuanggao}}));
  Bytes ssa = BuildSsaDocument(SsaStyle{}, "0", std::vector<AdLine>{{"1", "x"}});
  // With lead-in 0 and one row of 1, the built cue's times are 0:00:00.01 and 0:00:01.02; both are
  // rewritten to the minus-sign form.
  documents.push_back(ReplaceEvery(ReplaceEvery(ssa, "0:00:00.01", "0:00:0-5.01"), "0:00:01.02", "0:-1:0-30.02"));
  return documents;
}

// Each document is checked both as built and with the mark before it.
TEST(AdvertisementDocument, EveryDocumentTheBuildersMakeIsOneInEitherEncodingWithOrWithoutMark) {
  for (const Bytes& document : DocumentsTheBuildersMake()) {
    SCOPED_TRACE(document);
    EXPECT_TRUE(IsAdvertisementDocument(document));
    EXPECT_TRUE(IsAdvertisementDocument(kMark + document));
  }
}

TEST(AdvertisementDocument, OrdinarySubtitleFilesAreNot) {
  // A valid first SRT cue for lead-in 10 and duration 5; most cases below append to it or alter it
  // so that one rule the builders keep is broken.
  const Bytes cue1 = "1\r\n00:00:10,100 --> 00:00:15,100\r\nA\r\n\r\n";
  const Bytes ssa = BuildSsaDocument(SsaStyle{}, "10", std::vector<AdLine>{{"5", "A"}});
  // One more event exactly as the builder writes it for lead-in 10 and 5, so a case that changes a
  // single field of it shows that field is checked.
  const Bytes event = "Dialogue: Marked=0,0:00:10.01,0:00:15.02,New Style,NTP,0000,0000,0000,,A\r\n";
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"empty", ""},
      {"only the mark", kMark},
      {"dialogue", "1\r\n00:00:01,000 --> 00:00:03,500\r\nHello.\r\n\r\n2\r\n00:00:04,000 --> 00:00:05,000\r\nBye.\r\n\r\n"},
      {"one time at other milliseconds", cue1 + "2\r\n00:00:15,100 --> 00:00:18,250\r\nB\r\n\r\n"},
      {"two text lines in a cue", "1\r\n00:00:10,100 --> 00:00:15,100\r\nA\r\nB\r\n\r\n"},
      {"numbered from 0", "0\r\n00:00:10,100 --> 00:00:15,100\r\nA\r\n\r\n"},
      {"a number left out", cue1 + "3\r\n00:00:15,100 --> 00:00:18,100\r\nB\r\n\r\n"},
      {"line ends without CR", "1\n00:00:10,100 --> 00:00:15,100\nA\n\n"},
      {"a lone CR in the text", "1\r\n00:00:10,100 --> 00:00:15,100\r\nA\rB\r\n\r\n"},
      {"layouts mixed", cue1 + "2\r\n\r\n00:00:15,100 --> 00:00:18,100\r\n\r\nB\r\n\r\n"},
      {"something after the cues", cue1 + "Note\r\n"},
      {"no cue in the header's place", "1\r\n"},
      {"another style", ReplaceEvery(ssa, "New Style", "Default")},
      {"a second style", ReplaceEvery(ssa, "\r\n\r\n[Events]", "\r\nStyle: Other,Arial,20,0,0,0,0,0,0,1,0,2,2,1,1,1,0,0\r\n\r\n[Events]")},
      {"a style line short of a field", ReplaceEvery(ssa, ",0,2,2,10,10,12,0,134", ",0,2,2,10,10,0,134")},
      {"a comment", ssa + "Comment: Marked=0,0:00:10.01,0:00:15.02,New Style,NTP,0000,0000,0000,,x\r\n"},
      {"an event of another style", ssa + ReplaceEvery(event, "New Style", "Default")},
      {"an event at other hundredths", ssa + ReplaceEvery(event, "15.02", "15.50")},
      {"a format line for the events", ReplaceEvery(ssa, "[Events] \r\n\r\n", "[Events] \r\nFormat: Marked,Start,End,Style,Name,MarginL,MarginR,MarginV,Effect,Text\r\n")},
      {"the header alone", FillSsaHeader(SsaStyle{}) + "\r\n"},
      {"another header", ReplaceEvery(ssa, "PlayResY: 480", "PlayResY: 720")},
      {"a UTF-16 mark", "\xFF\xFE" + cue1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(IsAdvertisementDocument(c.bytes));
  }
}

// A file cut anywhere is one only where a whole document of fewer rows ends.
TEST(AdvertisementDocument, AFileCutShortIsNotOne) {
  // The middle row has empty text, so a cut just before a line end can still look plausible.
  const std::vector<AdLine> rows{{"5", kGuanggao}, {"3", ""}, {"7", "C"}};
  for (bool ssa : {false, true}) {
    // Builds the document of the first `count` rows with the same lead-in; each such document is a
    // byte prefix of the whole one.
    const auto build = [&](size_t count) {
      std::vector<AdLine> first(rows.begin(), rows.begin() + static_cast<long>(count));
      return ssa ? BuildSsaDocument(SsaStyle{}, "10", first) : BuildSrtDocument("10", first);
    };
    const Bytes whole = build(rows.size());
    std::vector<size_t> ends;
    // The byte lengths of the 1-, 2- and 3-row documents: the only cut lengths that must be
    // recognised.
    for (size_t count = 1; count <= rows.size(); ++count) ends.push_back(build(count).size());
    // Length 0 is included; since every entry in `ends` has at least one row, the empty cut must
    // be rejected.
    for (size_t length = 0; length <= whole.size(); ++length) {
      SCOPED_TRACE(whole.substr(0, length));
      const bool wholeRows = std::find(ends.begin(), ends.end(), length) != ends.end();
      EXPECT_EQ(IsAdvertisementDocument(whole.substr(0, length)), wholeRows);
    }
  }
}

}  // namespace
}  // namespace varnel
