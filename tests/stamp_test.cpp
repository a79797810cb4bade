// varnel-stamp from its command line to the files on disk.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/stamp.h"
#include "cli/stamp_options.h"
#include "subtitle/documents.h"
#include "temp_tree.h"

namespace varnel {
namespace {

using testing::TempTree;

struct Result {
  int status;
  std::string out;
  std::string err;
};

// Runs varnel-stamp in-process, with two StringSinks in place of standard output and error. Each
// test can then check the exit status and both streams as plain text, without starting a process.
Result Stamp(std::vector<std::string> args) {
  StringSink out, err;
  int status = RunStamp(args, {out, err, false});
  return {status, out.text(), err.text()};
}

// Expected wherever --encoding gbk is given: the UTF-8 argument "5:广告" must reach the file as
// these four bytes.
const Bytes kGuanggao = "\xB9\xE3\xB8\xE6";  // 广告 in code page 936

// Of the five entries, only Film.avi and sub/film.Mp4 get a subtitle. The extension matches
// regardless of case, the hidden folder is skipped, and so is a folder whose name ends in .avi.
// The subtitle keeps the movie's base name and takes an upper-case .SRT.
TEST(Stamp, StampsTheTreeLikeTheWindow) {
  TempTree tree;
  tree.AddFile("Film.avi", "movie");
  tree.AddFile("sub/film.Mp4", "movie");
  tree.AddFile("sub/readme.txt");
  tree.AddFile(".hidden/x.avi");
  tree.AddFolder("Clip.avi");
  // A link from inside the tree back to its root. The count of exactly two written shows that each
  // movie is stamped once and the walk ends.
  ASSERT_EQ(symlink(tree.root().c_str(), tree.Path("sub/loop").c_str()), 0);  // a cycle

  // The short form with a separate value and the long form with "=" may be mixed. The rows keep
  // their command-line order, 5:广告 before 3:B.
  Result r = Stamp({"--encoding", "gbk", "-l", "5:广告", "--line=3:B", tree.root()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "written: 2, skipped: 0, failed: 0\n");
  EXPECT_EQ(r.err, "");
  // The lead-in defaults to 10 seconds. A GBK document has no byte-order mark, so it is compared
  // as built.
  const Bytes document = BuildSrtDocument("10", std::vector<AdLine>{{"5", kGuanggao}, {"3", "B"}});
  EXPECT_EQ(tree.Read("Film.SRT"), document);
  EXPECT_EQ(tree.Read("sub/film.SRT"), document);
  EXPECT_FALSE(tree.Exists(".hidden/x.SRT"));
  EXPECT_FALSE(tree.Exists("Clip.SRT"));
  EXPECT_EQ(tree.Read("Film.avi"), "movie");
}

// The --ext list takes extensions with or without the dot and matches a.MKV too. Each style option
// lands in one SsaStyle field of the expected header.
TEST(Stamp, SsaWithStyleOptionsAndUtf8) {
  TempTree tree;
  tree.AddFile("a.MKV");
  tree.AddFile("b.avi");
  Result r = Stamp({"--format", "SSA", "--ext", ".mkv,avi", "--encoding", "utf-8", "--lead-in", "0",
                    "--font", "微软雅黑", "--primary-colour", "#FFFFFF", "--display-mode", "shadow",
                    "--alignment", "8", "--charset", "ansi", "--margin-left", "20", "-l", "2:广告",
                    tree.root()});
  ASSERT_EQ(r.status, 0) << r.err;
  SsaStyle style;
  style.Fontname = "微软雅黑";
  // #FFFFFF comes out as 16777215, which is 0xFFFFFF.
  style.PrimaryColour = 16777215;
  // The shadow display mode gives BorderStyle 0 with Outline 1.
  style.BorderStyle = 0;
  style.Outline = 1;
  style.Alignment = 8;
  style.Encoding = 0;
  // MarginL is kept as text, so "20" is written exactly as given.
  style.MarginL = "20";
  // UTF-8 files start with the byte-order mark, every one of them.
  const Bytes marked = "\xEF\xBB\xBF" + BuildSsaDocument(style, "0", std::vector<AdLine>{{"2", "广告"}});
  EXPECT_EQ(tree.Read("a.SSA"), marked);
  EXPECT_EQ(tree.Read("b.SSA"), marked);
}

// The mark belongs to the run's document: a second UTF-8 run finds its own
// files unchanged and leaves them (and their dates) alone, and --remove knows
// them for advertisements.
TEST(Stamp, Utf8FilesAreKnownAgainByTheNextRunAndByRemove) {
  TempTree tree;
  tree.AddFile("a.avi");
  const std::vector<std::string> run = {"--encoding", "utf-8", "-l", "2:广告", tree.root()};
  ASSERT_EQ(Stamp(run).status, 0);
  const Bytes written = tree.Read("a.SRT");
  // rfind with position 0 only matches at the start, so this checks that the file begins with the
  // mark.
  ASSERT_EQ(written.rfind("\xEF\xBB\xBF", 0), 0u);
  // Both the access and modification times are set far in the past. An unchanged modification time
  // after the next run proves the file was not rewritten.
  const struct timespec longAgo[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, tree.Path("a.SRT").c_str(), longAgo, 0), 0);

  Result again = Stamp(run);
  // An identical file still counts as written, although it is left untouched.
  EXPECT_EQ(again.out, "written: 1, skipped: 0, failed: 0\n") << again.err;
  struct stat info {};
  ASSERT_EQ(stat(tree.Path("a.SRT").c_str(), &info), 0);
  EXPECT_EQ(info.st_mtime, 1000000000);
  EXPECT_EQ(tree.Read("a.SRT"), written);
  EXPECT_FALSE(tree.Exists("a.SRT.bak"));

  // --remove recognises the marked file as an advertisement document and deletes it.
  Result removed = Stamp({"--remove", tree.root()});
  EXPECT_EQ(removed.out, "removed: 1, restored: 0, failed: 0\n") << removed.err;
  EXPECT_FALSE(tree.Exists("a.SRT"));
}

// Here (not Windows) the default is UTF-8 with the mark, what --encoding
// utf-8 writes. A run in the other encoding takes the file for an
// advertisement document and replaces it, with no backup, either way round.
TEST(Stamp, DefaultUtf8AndGbkReplaceEachOther) {
  TempTree tree;
  tree.AddFile("a.avi");
  const Bytes utf8 = "\xEF\xBB\xBF" + BuildSrtDocument("10", std::vector<AdLine>{{"2", "广告"}});
  const Bytes gbk = BuildSrtDocument("10", std::vector<AdLine>{{"2", kGuanggao}});
  const struct {
    std::vector<std::string> encoding;
    const Bytes& expected;
  } runs[] = {{{}, utf8}, {{"--encoding", "gbk"}, gbk}, {{}, utf8}, {{"--encoding", "utf-8"}, utf8}};
  for (const auto& run : runs) {
    SCOPED_TRACE(run.encoding.empty() ? "default" : run.encoding.back());
    std::vector<std::string> args = run.encoding;
    // The line and the folder follow the encoding options, which are empty in the default runs.
    args.insert(args.end(), {"-l", "2:广告", tree.root()});
    Result r = Stamp(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "written: 1, skipped: 0, failed: 0\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(tree.Read("a.SRT"), run.expected);
    EXPECT_FALSE(tree.Exists("a.SRT.bak"));
  }
}

// The lines file has a leading byte-order mark, a CRLF ending and a blank line. Only the first
// colon splits a line, so "3:c:d" gives the text "c:d". Its rows come after the -l row, whose
// value is attached to the letter.
TEST(Stamp, LinesFileAddsLinesAfterTheLineOptions) {
  TempTree tree;
  tree.AddFile("a.avi");
  std::string lines = tree.AddFile("lines.txt", "\xEF\xBB\xBF" "2:b\r\n\r\n3:c:d\n");
  Result r = Stamp({"--lines-file", lines, "-l1:a", "--lead-in", "0", tree.root()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(tree.Read("a.SRT"),
            "\xEF\xBB\xBF" + BuildSrtDocument("0", std::vector<AdLine>{{"1", "a"}, {"2", "b"}, {"3", "c:d"}}));

  // A folder opens like a file but cannot be read: a usage error, not a crash.
  tree.AddFolder("folder.txt");
  Result folder = Stamp({"--lines-file", tree.Path("folder.txt"), tree.root()});
  // Status 2 marks a usage error, as opposed to 1 for failures during the walk.
  EXPECT_EQ(folder.status, 2);
  EXPECT_EQ(folder.err, "varnel-stamp: --lines-file: cannot read '" + tree.Path("folder.txt") +
                            "'\nTry 'varnel-stamp --help' for more information.\n");
}

// A dry run lists b.SRT as well, although it exists, and counts both as written. --skip-existing
// keeps the user's b.SRT and counts it as skipped.
TEST(Stamp, DryRunAndSkipExisting) {
  TempTree tree;
  tree.AddFile("a.avi");
  tree.AddFile("b.avi");
  tree.AddFile("b.SRT", "mine");

  Result dry = Stamp({"-n", "-l", "1:x", tree.root()});
  EXPECT_EQ(dry.status, 0);
  EXPECT_NE(dry.out.find(tree.Path("a.SRT") + "\n"), std::string::npos);
  EXPECT_NE(dry.out.find(tree.Path("b.SRT") + "\n"), std::string::npos);
  // The summary is the last line, so the output is cut from the last "written".
  EXPECT_EQ(dry.out.substr(dry.out.rfind("written")), "written: 2, skipped: 0, failed: 0\n");
  EXPECT_FALSE(tree.Exists("a.SRT"));

  Result skip = Stamp({"--skip-existing", "-l", "1:x", tree.root()});
  EXPECT_EQ(skip.out, "written: 1, skipped: 1, failed: 0\n");
  EXPECT_EQ(tree.Read("b.SRT"), "mine");
  EXPECT_TRUE(tree.Exists("a.SRT"));
}

// The newline is printed as \n and the escape byte as \x1B in upper-case hex. The subtitle name is
// still derived from the raw file name.
TEST(Stamp, ControlCharactersInNamesArePrintedEscaped) {
  TempTree tree;
  tree.AddFile("two\nlines\x1b[31m.avi");
  Result r = Stamp({"-n", "-l", "1:x", tree.root()});
  EXPECT_EQ(r.out, tree.Path("two\\nlines\\x1B[31m.SRT") + "\nwritten: 1, skipped: 0, failed: 0\n");
}

TEST(Stamp, FailuresAreReportedAndTheWalkGoesOn) {
  TempTree tree;
  tree.AddFile("a.avi");
  tree.AddFile("b.avi");
  // a.SRT is made read-only with content "keep". The failure is reported on standard error and
  // gives status 1, while b.avi is still stamped.
  ASSERT_EQ(chmod(tree.AddFile("a.SRT", "keep").c_str(), 0444), 0);
  Result r = Stamp({"-l", "1:x", tree.root()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "varnel-stamp: cannot write " + tree.Path("a.SRT") + ": the existing file is read-only\n");
  EXPECT_EQ(r.out, "written: 1, skipped: 0, failed: 1\n");
  EXPECT_EQ(tree.Read("a.SRT"), "keep");

  // A missing folder is a walk failure, not a usage error. The message shows the folder with a
  // trailing slash and the counts stay at zero.
  Result missing = Stamp({"-l", "1:x", tree.Path("missing")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "varnel-stamp: cannot list " + tree.Path("missing/") + ": No such file or directory\n");
  EXPECT_EQ(missing.out, "written: 0, skipped: 0, failed: 0\n");
}

// With --ext mkv, --remove only checks the subtitles beside b.mkv and c.mkv, both the .SRT and the
// .SSA name. a.SRT beside a.avi survives, and the read-only c.SSA fails without stopping the
// removal of b.SRT.
TEST(Stamp, RemoveLooksBesideTheMoviesOfTheGivenExtensionsOnly) {
  TempTree tree;
  const Bytes document = BuildSrtDocument("10", std::vector<AdLine>{{"1", "x"}});
  tree.AddFile("a.avi");
  tree.AddFile("a.SRT", document);
  tree.AddFile("b.mkv");
  tree.AddFile("b.SRT", document);
  tree.AddFile("c.mkv");
  ASSERT_EQ(chmod(tree.AddFile("c.SSA", document).c_str(), 0444), 0);
  Result r = Stamp({"--remove", "--ext", "mkv", tree.root()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "removed: 1, restored: 0, failed: 1\n");
  EXPECT_EQ(r.err, "varnel-stamp: cannot remove " + tree.Path("c.SSA") + ": the existing file is read-only\n");
  EXPECT_TRUE(tree.Exists("a.SRT"));
  EXPECT_FALSE(tree.Exists("b.SRT"));
  EXPECT_TRUE(tree.Exists("c.SSA"));
}

TEST(Stamp, UsageErrorsNameTheOptionAndWhatItAccepts) {
  // Messages are matched as substrings after the "varnel-stamp: " prefix, so some cases give only
  // the start of the message. Among the cases: a unique prefix resolves a long option (--qu=,
  // --lead). In a group such as -qx or -q广, the unknown letter is named as a whole character.
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"/x"}, "at least one advertisement line is required"},
      {{"-l", "1:x"}, "no FOLDER given"},
      {{"-l", "1:x", ""}, "FOLDER must not be empty"},
      {{"-l", "1:x", "/a", "/b"}, "only one FOLDER may be given"},
      {{"-l", "1:x", "--all-drives"}, "--all-drives: this system has no drive letters"},
      {{"-l", "x", "/x"}, "--line: expected SECONDS:TEXT, got 'x'"},
      {{"-l", "-1:x", "/x"}, "--line: SECONDS must be a whole number from 0 to 2147483647, got '-1'"},
      {{"-l", "2147483648:x", "/x"}, "--line: SECONDS must be a whole number"},
      {{"-l", "1:a\nb", "/x"}, "--line: TEXT must be one line"},
      {{"-l", "1:\xff", "/x"}, "--line: the text is not valid UTF-8"},
      {{"--encoding", "gbk", "-l", "1:😀", "/x"}, "--line: the character '😀' (U+1F600) cannot be written in gbk"},
      {{"-l", "1:x", "--lead-in", "2147483647", "/x"}, "the lead-in and the lines add up to more than 2147483647 seconds"},
      {{"-l", "1:x", "--lead-in", "ten", "/x"}, "--lead-in: expected a whole number from 0 to 2147483647, got 'ten'"},
      {{"-l", "1:x", "--lead-in"}, "--lead-in: needs a value"},
      {{"-l", "1:x", "-f", "ass", "/x"}, "--format: expected srt or ssa, got 'ass'"},
      {{"-l", "1:x", "-e", "avi,,mkv", "/x"}, "--ext: expected comma-separated extensions"},
      {{"-l", "1:x", "-e", "a,b,c,d,e,f,g,h,i,j,k,l", "/x"}, "--ext: at most 11 extensions"},
      {{"-l", "1:x", "-e", "tar.gz", "/x"}, "--ext: 'tar.gz' is not a file extension"},
      {{"-l", "1:x", "--encoding", "big5", "/x"}, "--encoding: expected gbk or utf-8, got 'big5'"},
      {{"-l", "1:x", "--edge-colour", "16777216", "/x"}, "--edge-colour: expected a Windows RGB value"},
      {{"-l", "1:x", "--primary-colour", "#12345", "/x"}, "--primary-colour: expected a Windows RGB value"},
      {{"-l", "1:x", "--shadow-size", "5", "/x"}, "--shadow-size: expected a whole number from 0 to 4"},
      {{"-l", "1:x", "--shadow-size", "2", "/x"}, "--shadow-size: only with --display-mode shadow"},
      {{"-l", "1:x", "--alignment", "0", "/x"}, "--alignment: expected a whole number from 1 to 11"},
      {{"-l", "1:x", "--charset", "KLINGON", "/x"}, "--charset: expected one of ANSI, DEFAULT"},
      {{"-l", "1:x", "--charset", "3", "/x"}, "--charset: expected one of"},
      {{"-l", "1:x", "--font", "A,B", "/x"}, "--font: a font name cannot hold commas"},
      {{"-l", "1:x", "--lines-file", "/nonexistent/varnel", "/x"}, "--lines-file: cannot read"},
      {{"-l", "1:x", "--quiet=yes", "/x"}, "--quiet: takes no value"},
      {{"-l", "1:x", "--qu=", "/x"}, "--quiet: takes no value"},
      {{"-l", "1:x", "--frobnicate=1", "/x"}, "unknown option '--frobnicate'"},
      {{"-l", "1:x", "-qx", "/x"}, "unknown option '-x'"},
      {{"-l", "1:x", "-q广", "/x"}, "unknown option '-广'"},
      {{"-l", "1:x", "--m", "/x"}, "ambiguous option '--m': could be --margin-left, --margin-right, --margin-top or --merge"},
      {{"/x", "-ql"}, "--line: needs a value"},
      {{"-l", "1:x", "--lead", "ten", "/x"}, "--lead-in: expected a whole number from 0 to 2147483647, got 'ten'"},
      {{"/x", "-l", "1:x", "/y"}, "only one FOLDER may be given"},
      {{"--remove", "-l", "1:x", "/x"}, "--remove: --line is for writing the subtitles, not for taking them off"},
      {{"--remove", "-e", "avi", "--format", "ssa", "/x"}, "--remove: --format is for writing"},
      {{"--remove", "-n"}, "no FOLDER given"},
      {{"--merge", "--skip-existing", "-l", "1:x", "/x"}, "--merge: not with --skip-existing"},
      {{"--remove", "--merge", "/x"}, "--remove: --merge is for writing"},
  };
  // Every case must give status 2 and print nothing to standard output.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    Result r = Stamp(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("varnel-stamp: " + c.message), std::string::npos) << r.err;
  }
}

// Letters grouped, values attached, names shortened and the folder first
// mean what they mean to every GNU tool.
TEST(Stamp, GnuOptionSyntax) {
  // A usage error becomes a test failure, and default options are returned. The checks that follow
  // then fail instead of reading an empty variant.
  auto parse = [](std::vector<NativeText> args) {
    std::variant<StampOptions, UsageError> parsed = ParseStampOptions(args);
    if (const UsageError* error = std::get_if<UsageError>(&parsed)) ADD_FAILURE() << error->message;
    return std::get_if<StampOptions>(&parsed) ? std::get<StampOptions>(parsed) : StampOptions{};
  };
  // q and n are flags, so l takes the rest of the group, "5:广告", as its value.
  const StampOptions grouped = parse({"-qnl5:广告", "/x"});
  EXPECT_TRUE(grouped.quiet);
  EXPECT_TRUE(grouped.dryRun);
  EXPECT_EQ(grouped.settings.folderText, "/x");
  ASSERT_EQ(grouped.settings.rows.size(), 1u);
  EXPECT_EQ(grouped.settings.rows[0].text, "广告");

  // After "--", "-n" is a folder, not --dry-run.
  EXPECT_EQ(parse({"-l1:a", "--", "-n"}).settings.folderText, "-n");
  // Options may follow the folder, and --skip and --lead are unique prefixes of their options.
  const StampOptions late = parse({"/x", "-q", "--skip", "--lead", "3", "-l", "1:a"});
  EXPECT_TRUE(late.quiet);
  EXPECT_TRUE(late.skipExisting);
  EXPECT_EQ(late.settings.leadInText, "3");

  TempTree tree;
  tree.AddFile("a.avi");
  // With the folder first and -qn grouped, the dry run still prints the path and the summary under
  // -q, and writes nothing.
  Result r = Stamp({tree.root(), "-qn", "-l1:x"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, tree.Path("a.SRT") + "\nwritten: 1, skipped: 0, failed: 0\n");
  EXPECT_FALSE(tree.Exists("a.SRT"));
  // Here l ends the group, so the next argument, "5:广告", is its value.
  r = Stamp({tree.root(), "-ql", "5:广告", "--lead-in=0"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(tree.Read("a.SRT"), "\xEF\xBB\xBF" + BuildSrtDocument("0", std::vector<AdLine>{{"5", "广告"}}));
}

// Every option of the table is one varnel-stamp acts on, and --help lists it.
TEST(Stamp, EveryOptionIsHandledAndListed) {
  // Every table option, given by its long name (with "1" if it takes a value), must be recognised.
  // Other usage errors, such as the missing folder, are allowed. The help text must show it as
  // "-x, --name" when it has a letter, otherwise as "--name".
  const std::string usage = kStampUsage;
  for (const StampOption& option : kStampOptions) {
    const std::string name = "--" + std::string(option.name);
    SCOPED_TRACE(name);
    std::vector<NativeText> args = {name};
    if (option.takesValue) args.push_back("1");
    std::variant<StampOptions, UsageError> parsed = ParseStampOptions(args);
    if (const UsageError* error = std::get_if<UsageError>(&parsed)) {
      EXPECT_EQ(error->message.find("unknown option"), std::string::npos) << error->message;
    }
    EXPECT_NE(usage.find(option.letter ? std::string{'-', option.letter, ','} + " " + name : name), std::string::npos);
  }
}

// The help text starts with the usage line and shows the --remove form and the .bak backup name.
// --merge, which has no letter, is indented by six spaces.
TEST(Stamp, HelpAndVersion) {
  Result help = Stamp({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: varnel-stamp [OPTIONS] FOLDER\n", 0), 0u);
  EXPECT_NE(help.out.find("varnel-stamp --remove [--ext LIST]"), std::string::npos);
  EXPECT_NE(help.out.find("Film.SRT.bak"), std::string::npos);
  EXPECT_NE(help.out.find("      --merge "), std::string::npos);
  Result version = Stamp({"--version"});
  EXPECT_EQ(version.out, "varnel-stamp 1.0.0\n");
}

}  // namespace
}  // namespace varnel
