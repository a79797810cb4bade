// Every document the builders make from any rows and style values the program
// can hold (texts of one line each) is recognised as an advertisement
// document, in either layout of the style's field list and with or without
// the UTF-8 byte-order mark; and the recogniser takes any bytes without harm.
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "subtitle/advertisement_document.h"
#include "subtitle/documents.h"
#include "subtitle/text.h"

using namespace varnel;
using namespace varnel::fuzz;

namespace {

// The window's boxes and the command line hold one line of text: no CR, no LF.
std::string OneLine(std::string text) {
  std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Any bytes at all: an answer, and no crash.
  (void)IsAdvertisementDocument(std::string_view(reinterpret_cast<const char*>(data), size));

  FuzzedDataProvider input(data, size);
  const bool mark = input.ConsumeBool();
  const bool oneLineFields = input.ConsumeBool();
  const std::string leadIn = input.ConsumeRandomLengthString(16);
  SsaStyle style = ConsumeStyle(input);
  for (Bytes* text : {&style.Fontname, &style.Fontsize, &style.MarginL, &style.MarginR, &style.MarginV,
                      &style.AlphaLevel}) {
    *text = OneLine(*text);
  }
  std::vector<AdLine> rows;
  do {
    AdLine row;
    row.displayTime = input.ConsumeRandomLengthString(16);
    row.text = OneLine(input.ConsumeRandomLengthString(64));
    rows.push_back(std::move(row));
  } while (input.remaining_bytes() > 0 && rows.size() < 64);

  const std::string prefix = mark ? "\xEF\xBB\xBF" : "";
  VARNEL_CHECK(IsAdvertisementDocument(prefix + BuildSrtDocument(leadIn, rows)));
  std::string ssa = BuildSsaDocument(style, leadIn, rows);
  if (oneLineFields) ssa = ReplaceEvery(ssa, "Italic, \r\nBorderStyle", "Italic,BorderStyle");
  VARNEL_CHECK(IsAdvertisementDocument(prefix + ssa));
  return 0;
}
