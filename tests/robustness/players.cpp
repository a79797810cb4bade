/*
 * Reads subtitle files as FFmpeg-based players do: ffmpeg converts a file to SRT or ASS on its
 * standard output, ParseSrt turns SRT text into millisecond cues, and LoadSrtTrack joins the two
 * passes by giving libass the ASS header and each dialogue line with the times taken from the SRT
 * pass. Problems are reported as gtest failures, not thrown.
 */
#include "players.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "hostile_tree.h"

namespace varnel::testing {

std::ostream& operator<<(std::ostream& out, const Cue& cue) {
  return out << cue.startMs << "-" << cue.endMs << " '" << cue.text << "'";
}

// Any stderr output from ffmpeg counts as a failure even when it exits with 0; the converted text
// is returned either way.
std::string ConvertWithFfmpeg(const std::string& path, const std::string& format, bool gbk,
                              const std::string& output) {
  std::vector<std::string> args{"-nostdin", "-hide_banner", "-v", "error"};
  if (gbk) args.insert(args.end(), {"-sub_charenc", "CP936"});
  args.insert(args.end(), {"-f", format, "-i", path, "-f", output, "-"});
  ProgramRun run = RunProgram("ffmpeg", args);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  return run.out;
}

std::vector<Cue> ParseSrt(const std::string& srt) {
  std::vector<Cue> cues;
  std::vector<std::string> lines;
  // Splits on LF only; a final LF adds no empty last line, because start then equals the size.
  for (size_t start = 0; start < srt.size();) {
    size_t end = srt.find('\n', start);
    if (end == std::string::npos) end = srt.size();
    lines.push_back(srt.substr(start, end - start));
    start = end + 1;
  }
  for (size_t i = 0; i < lines.size();) {
    if (lines[i].empty()) {
      ++i;
      continue;
    }
    int h1, m1, s1, f1, h2, m2, s2, f2;
    // A cue is a non-empty line (its number, unchecked) followed by a timing line; anything else
    // fails once and returns the cues read so far.
    if (i + 1 >= lines.size() || std::sscanf(lines[i + 1].c_str(), "%d:%d:%d,%d --> %d:%d:%d,%d", &h1, &m1, &s1,
                                             &f1, &h2, &m2, &s2, &f2) != 8) {
      ADD_FAILURE() << "not an SRT cue at line " << i << ":\n" << srt;
      break;
    }
    // Example: 00:59:58,100 gives ((0*60+59)*60+58)*1000+100 = 3598100 ms; 60LL keeps the sum in
    // 64 bits for large hour counts.
    Cue cue{((h1 * 60LL + m1) * 60 + s1) * 1000 + f1, ((h2 * 60LL + m2) * 60 + s2) * 1000 + f2, ""};
    for (i += 2; i < lines.size() && !lines[i].empty(); ++i) cue.text += (cue.text.empty() ? "" : "\n") + lines[i];
    cues.push_back(cue);
  }
  return cues;
}

ASS_Track* LoadSrtTrack(ASS_Library* library, const std::string& path, bool gbk) {
  const std::vector<Cue> timed = ParseSrt(ConvertWithFfmpeg(path, "srt", gbk, "srt"));
  const std::string ass = ConvertWithFfmpeg(path, "srt", gbk, "ass");
  std::string header = ass.substr(0, ass.find("[Events]"));
  header += "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
  std::vector<std::string> chunks;  // "ReadOrder,Layer,Style,Name,...,Text", as players pass them
  // Strips Start and End and prefixes a read order, so "0,0:00:01.00,0:00:04.00,Default,..."
  // becomes "0,0,Default,...".
  for (size_t at = ass.find("\nDialogue: "); at != std::string::npos; at = ass.find("\nDialogue: ", at + 1)) {
    std::string line = ass.substr(at + 11, ass.find('\n', at + 1) - at - 11);
    size_t layerEnd = line.find(',');
    size_t timesEnd = line.find(',', line.find(',', layerEnd + 1) + 1);
    chunks.push_back(std::to_string(chunks.size()) + "," + line.substr(0, layerEnd) + line.substr(timesEnd));
  }
  EXPECT_EQ(chunks.size(), timed.size()) << ass;

  ASS_Track* track = ass_new_track(library);
  ass_process_codec_private(track, header.data(), static_cast<int>(header.size()));
  // The i-th dialogue takes the i-th SRT cue's times; surplus entries on either side are dropped.
  for (size_t i = 0; i < chunks.size() && i < timed.size(); ++i) {
    ass_process_chunk(track, chunks[i].data(), static_cast<int>(chunks[i].size()), timed[i].startMs,
                      timed[i].endMs - timed[i].startMs);
  }
  return track;
}

ASS_Library* QuietLibassLibrary() {
  ASS_Library* library = ass_library_init();
  ass_set_message_cb(library, [](int, const char*, va_list, void*) {}, nullptr);
  return library;
}

}  // namespace varnel::testing
