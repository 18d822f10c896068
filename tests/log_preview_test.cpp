// /LOG, /PREVIEW and /DASH, with build/quilltag run as a program: the log's
// lines by their pattern and order, a preview that leaves every file as it
// was, and lists whose descriptions begin with a dash.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cctype>
#include <csignal>
#include <filesystem>

#include "test_support.h"

namespace {

// The helpers of the test support, by their own names.
using namespace qt_test;  // NOLINT(google-build-using-namespace)


// "<mark> <DD> <Mon> <HH:MM:SS> QTAG <text>": true with its mark and text.
bool ParseLogLine(const std::string& line, std::string& mark_and_text) {
  // The three-letter names sit end to end, so a month's offset is a multiple of three: "Feb" is
  // found at 3 and accepted, while "ebM" is found at 4 and refused by the remainder check below.
  static const std::string kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
  // True when two digits stand at this offset. Only the shape is checked, so a day of 99 would
  // pass. The cast matters because isdigit is undefined for a negative char, which a byte above
  // 127 can be.
  const auto digits = [&](std::size_t at) {
    return at + 1 < line.size() && std::isdigit(static_cast<unsigned char>(line[at])) &&
           std::isdigit(static_cast<unsigned char>(line[at + 1]));
  };
  // The length is tested first, so the fixed offsets below stay inside the line. The prefix takes
  // 23 characters (mark 0, day 2, month 5, time 9, " QTAG " 17), which leaves at least three for
  // the text.
  if (line.size() < 26 || std::string("!*+:").find(line[0]) == std::string::npos || line[1] != ' ') return false;
  if (!digits(2) || line[4] != ' ' || line[8] != ' ') return false;
  const std::size_t month = kMonths.find(line.substr(5, 3));
  if (month == std::string::npos || month % 3 != 0) return false;
  if (!digits(9) || line[11] != ':' || !digits(12) || line[14] != ':' || !digits(15)) return false;
  if (line.compare(17, 6, " QTAG ") != 0) return false;
  // Date and time are dropped because they differ from run to run; what remains can be compared
  // with fixed strings. "+ 05 Mar 12:34:56 QTAG end" becomes "+ end". The output is set only on
  // success.
  mark_and_text = line.substr(0, 1) + " " + line.substr(23);
  return true;
}

// The log's lines as mark and text; a line of another shape fails the test.
// An empty line begins each run, given as "(run)".
std::vector<std::string> LogLines(const std::string& log) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // A newline at the very end of the log yields no extra entry: start then equals the size and the
  // loop stops. An empty log gives an empty vector.
  while (start < log.size()) {
    std::size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(start, end - start);
    // Takes off the CR of a CR LF ending, so the same expectations hold on Windows and POSIX. A
    // test that cares about line ends has to look at the raw bytes instead.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string parsed;
    if (line.empty()) {
      lines.push_back("(run)");
    } else if (ParseLogLine(line, parsed)) {
      lines.push_back(parsed);
    } else {
      // This failure does not stop the test. The odd line is left out of the result, so later
      // entries move up by one index.
      ADD_FAILURE() << "not a log line: " << line;
    }
    start = end + 1;
  }
  return lines;
}

TEST(Log, RecordsTheNightInOrder) {
  TempDir dir;
  // ONE and BARE carry their own tag as description, and TWO and EMPTY carry none; both forms
  // count as bare. OWN has words of its own, which the list's "OWN Other" must not replace.
  WriteBytes(dir / "IMAIL.AR", AreaFileBytes({{"ONE", "ONE"}, {"OWN", "Own words"}, {"TWO", ""}, {"BARE", "BARE"},
                                              {"EMPTY", ""}}));
  WriteBytes(dir / "A.NA", "ONE First\r\nTWO Second\r\nEMPTY\r\n; comment\r\n");
  WriteBytes(dir / "B.NA", "OWN Other\r\n");
  // The missing list stands between two good ones, so the log has to show that it was reported in
  // its place and that B.NA was still read.
  const auto out = RunProgram({"/LOG:RUN.LOG", "A.NA", "MISSING.NA", "B.NA"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 0);
  // The totals count four records, the tag-only line EMPTY among them, and two replacements. The
  // log counts only lines with text, hence its "2 descriptions" for A.NA.
  EXPECT_EQ(out.screen, Banner() + NotFound("MISSING.NA") + Replaced("ONE", "First") + Replaced("TWO", "Second") +
                            kDone + Totals(4, 2));
  std::vector<std::string> lines = LogLines(ReadBytes(dir / "RUN.LOG"));
  // The new file by its full path, as the host names it.
  ASSERT_EQ(lines.size(), 13u) << ReadBytes(dir / "RUN.LOG");
  // Entry 11 holds a path that changes with the temporary folder, so it is checked apart and then
  // overwritten with a fixed text for the comparison of the whole list.
  const std::string wrote = lines[11];
#ifdef _WIN32
  EXPECT_EQ(wrote.substr(wrote.size() - 13), "\\" + kNew) << wrote;
#else
  // The canonical form resolves symbolic links, since the temporary folder may be reached through
  // one and would then be spelled differently in the log.
  EXPECT_EQ(wrote, "+ wrote " + std::filesystem::canonical(dir.path()).string() + "/" + kNew);
#endif
  lines[11] = "+ wrote";
  // Comparing the whole vector pins the order as well: lists in command-line order, then the
  // fills, the areas still bare, the summary, the written file and the exit code.
  EXPECT_EQ(lines,
            (std::vector<std::string>{"(run)",
                                      "+ begin, QUILLTAG 1.00",
                                      ": command line: /LOG:RUN.LOG A.NA MISSING.NA B.NA",
                                      ": list A.NA: 2 descriptions",
                                      "! list not found: MISSING.NA",
                                      ": list B.NA: 1 description",  // mended: "1 descriptions"
                                      "+ filled ONE: First",
                                      "+ filled TWO: Second",
                                      ": bare BARE",
                                      ": bare EMPTY",
                                      "* summary: 5 areas, 2 filled, 2 still bare",
                                      "+ wrote",
                                      "+ end, exit code 0"}));
}

// The log holds everything standard error says, as "!" lines in the order
// it happened, a cut description marked as such, and (on Windows) CR LF
// line ends. Mended: the strange-word lines reached standard error only,
// and a cut was not marked.
TEST(Log, HoldsWhatStandardErrorSays) {
  TempDir dir;
  // Ten characters more than the 60 that are kept, so the fill of A has to be cut while the short
  // one of B goes in unmarked.
  const std::string long_text(70, 'x');
  WriteBytes(dir / "IMAIL.AR", AreaFileBytes({{"A", "A"}, {"B", "B"}}));
  WriteBytes(dir / "L.NA", "A " + long_text + "\r\nB Beta\r\n");
  const auto out = RunProgram({"/QUIET", "L.NA", "NOPE.NA", "/LOG:q.log"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 0);
  const std::string log = ReadBytes(dir / "q.log");  // as written: its line ends are looked at
  const std::vector<std::string> lines = LogLines(log);
  std::vector<std::string> told;
  for (const std::string& line : lines) {
    // Turns a "!" line back into its standard error form, "! x" becoming "quilltag: x" and a
    // newline. The joined text must equal standard error exactly, so a missing, extra or reordered
    // message fails.
    if (line.rfind("! ", 0) == 0) told.push_back("quilltag: " + line.substr(2) + "\n");
  }
  std::string error;
  for (const std::string& line : told) error += line;
  EXPECT_EQ(error, out.error);
  EXPECT_EQ(told.size(), 3u) << log;  // /QUIET, UIET and NOPE.NA
  EXPECT_NE(std::find(lines.begin(), lines.end(), "+ filled A: " + long_text.substr(0, 60) + " (cut to 60 characters)"),
            lines.end())
      << log;
  EXPECT_NE(std::find(lines.begin(), lines.end(), "+ filled B: Beta"), lines.end()) << log;
#ifdef _WIN32
  // The log begins with the empty line that opens a run, so its first two bytes are already a line
  // end. The equal counts below then catch a bare LF further on.
  EXPECT_EQ(log.find("\r\n"), 0u);
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), std::count(log.begin(), log.end(), '\r'));
#else
  EXPECT_EQ(log.find('\r'), std::string::npos);
#endif
}

#ifndef _WIN32  // POSIX only
// A run ended by a signal says so in its log before the end line. Mended:
// the log ended "end, exit code 255" without a word of why.
TEST(Log, ABreakOrSignalIsLoggedBeforeTheEnd) {
  for (const auto& [signal, cause] : std::vector<std::pair<int, std::string>>{{SIGTERM, "signal TERM"},
                                                                             {SIGINT, "Ctrl+C"}}) {
    SCOPED_TRACE(cause);
    TempDir dir;
    WriteBytes(dir / "IMAIL.AR", AreaFileBytes({{"A", "A"}}));
    // Opening a FIFO for reading blocks until a writer comes, which holds the run at a known point
    // without depending on timing inside the program.
    ASSERT_EQ(::mkfifo((dir / "SLOW.NA").c_str(), 0600), 0);
    qt_test::ProgramOptions options;
    options.signal = signal;
    // Nobody writes the list: the run waits at its open until the signal.
    const auto out = RunProgram({"/LOG:q.log", "SLOW.NA"}, dir.path(), kNoImail, "", 500, options);
    EXPECT_EQ(out.exit_code, 255);
    const std::vector<std::string> lines = LogLines(ReadBytes(dir / "q.log"));
    // Stops the test before size() - 2 could wrap around on a log with fewer than two lines.
    ASSERT_GE(lines.size(), 2u);
    // The log's line says what the run left, as standard error does.
    EXPECT_EQ(lines[lines.size() - 2], "! stopped by " + cause + "; nothing was written");
    EXPECT_EQ(lines.back(), "+ end, exit code 255");
  }
}
#endif

TEST(Log, TwoRunsAppendAndAFailureSaysWhy) {
  TempDir dir;
  WriteBytes(dir / "IMAIL.AR", AreaFileBytes({{"A", "A"}}));
  WriteBytes(dir / "L.NA", "A Alpha\r\n");
  // The switch is given in lower case with "=" here and in upper case with ":" in the second run;
  // both must reach the same file, or the count of two runs below fails.
  ASSERT_EQ(RunProgram({"/log=N.LOG", "L.NA", "/UPDATE"}, dir.path(), kNoImail).exit_code, 0);
  const auto second = RunProgram({"NONE.NA", "/LOG:N.LOG", "/UPDATE"}, dir.path(), kNoImail);
  EXPECT_EQ(second.exit_code, 15);
  const std::vector<std::string> lines = LogLines(ReadBytes(dir / "N.LOG"));
  ASSERT_EQ(std::count(lines.begin(), lines.end(), "(run)"), 2);
  // The search starts one entry on because the first entry is the first run's own "(run)". The
  // count asserted above guarantees that a second one is found.
  const auto second_run = std::find(lines.begin() + 1, lines.end(), "(run)");
  EXPECT_EQ(lines[1], "+ begin, QUILLTAG 1.00");
  // The search covers the first run alone and returns second_run when nothing matches, so the
  // second run's end line cannot satisfy it.
  EXPECT_NE(std::find(lines.begin(), second_run, "+ end, exit code 0"), second_run);
  EXPECT_EQ(std::vector<std::string>(second_run, lines.end()),
            (std::vector<std::string>{"(run)", "+ begin, QUILLTAG 1.00", ": command line: NONE.NA /LOG:N.LOG /UPDATE",
                                      "! list not found: NONE.NA",
                                      "+ IMAIL.AR left as it was: no list found.",
                                      "! no list found: none of the lists named exists; nothing was written",
                                      "+ end, exit code 15"}));
}

TEST(Log, ALogThatCannotBeOpenedStopsTheRunBeforeAnythingIsWritten) {
  TempDir dir;
  WriteBytes(dir / "IMAIL.AR", AreaFileBytes({{"A", "A"}}));
  WriteBytes(dir / "L.NA", "A Alpha\r\n");
  auto out = RunProgram({"L.NA", "/LOG:NO-SUCH-FOLDER\\N.LOG", "/UPDATE"}, dir.path(), kNoImail);
  // File or path not found, as the host has it.
  EXPECT_TRUE(out.exit_code == 2 || out.exit_code == 3) << out.exit_code;
  // With nothing on the screen after the banner, the run stopped before it reported any list or
  // replacement.
  EXPECT_EQ(out.screen, Banner());
  // A result of 0 from rfind with position 0 means the text starts with this prefix. The code is
  // padded to three digits, so 2 is looked for as "002".
  EXPECT_EQ(out.error.rfind("Runtime error 00" + std::to_string(out.exit_code) + " at ", 0), 0u) << out.error;
  EXPECT_NE(out.error.find("\nquilltag: cannot open the log NO-SUCH-FOLDER"), std::string::npos) << out.error;
  // The listing is exact: no log, no backup and no new area file may appear, although /UPDATE was
  // given.
  EXPECT_EQ(qt_test::Listing(dir.path()), (std::vector<std::string>{"IMAIL.AR", "L.NA"}));
  // Named with no file: like a bad /CP value.
  out = RunProgram({"L.NA", "/LOG"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 16);
  EXPECT_EQ(out.error, "quilltag: /LOG names no file: write /LOG:<file>\n");
  EXPECT_EQ(qt_test::Listing(dir.path()), (std::vector<std::string>{"IMAIL.AR", "L.NA"}));
}

#ifndef _WIN32  // POSIX only: /dev/full
TEST(Log, AFullDiskUnderTheLogIsToldOfOnceAndTheRunGoesOn) {
  TempDir dir;
  WriteBytes(dir / "IMAIL.AR", AreaFileBytes({{"A", "A"}, {"B", "B"}}));
  WriteBytes(dir / "L.NA", "A Alpha\r\nB Beta\r\n");
  // On Linux /dev/full opens normally and fails writes with "no space left", so the error comes at
  // a write and not at the open, which would have ended the run.
  const auto out = RunProgram({"L.NA", "/LOG:/dev/full", "/UPDATE"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 0);
  // The log would have taken many lines, yet standard error must hold this one message and nothing
  // else; a complaint per line would break the equality.
  EXPECT_EQ(out.error, "quilltag: cannot write the log /dev/full: No space left on device; the run goes on without it\n");
  // The backup shows that the /UPDATE step was still carried out after the log had failed.
  EXPECT_TRUE(PathExists(dir / "IMAIL.BAK"));
}
#endif

TEST(Log, AreaTextIsUtf8FromTheAreaFilesCodePage) {
  const std::string na = std::string(QUILLTAG_NA_DIR) + "/fsxnet_fsxinfo-zip-2019-06.na";
  if (!PathExists(na)) GTEST_SKIP() << "no shared lists";
  TempDir dir;
  // The area's own tag in code page 437 beside one the list fills.
  WriteBytes(dir / "IMAIL.AR", AreaFileBytes({{"FSX_ESP", "FSX_ESP"}, {"ESPA\xA5OL", "ESPA\xA5OL"}}));
  const auto out = RunProgram({"/CP:437", "/LOG:N.LOG", na}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 0);
  const std::vector<std::string> lines = LogLines(ReadBytes(dir / "N.LOG"));
  // The list's text goes from UTF-8 to code page 437 and back to UTF-8 in the log, so the small n
  // with tilde must come out as C3 B1 again. The bare tag's byte A5, the capital letter, must come
  // out as C3 91.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "+ filled FSX_ESP: Espa\xC3\xB1ol General Chat"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), ": bare ESPA\xC3\x91OL"), lines.end());
  // Matched by its start and its ending note, because the path and the number of descriptions
  // between them depend on the shared list.
  const auto list_line = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.rfind(": list ", 0) == 0 && l.find(", converted from UTF-8 to CP437") != std::string::npos;
  });
  EXPECT_NE(list_line, lines.end());
}

// ---------------------------------------------------------------- /PREVIEW

TEST(Preview, DoesTheWholeJobAndLeavesEveryFileAsItWas) {
  // /UPDATE asks for the area file itself to be replaced, so the preview has to hold back both
  // that and the separate new file.
  for (const bool update : {false, true}) {
    SCOPED_TRACE(update ? "with /UPDATE" : "without /UPDATE");
    TempDir dir;
    const std::string areas = AreaFileBytes({{"A", "A"}, {"B", "Own"}});
    WriteBytes(dir / "IMAIL.AR", areas);
    WriteBytes(dir / "L.NA", "A Alpha\r\nB Beta\r\n");
    // The file is dated 30 hours back so that a rewrite would show as a new time even where time
    // stamps are coarse. The time is then read back, as the file system may have rounded it.
    std::filesystem::last_write_time(dir / "IMAIL.AR",
                                     std::filesystem::last_write_time(dir / "IMAIL.AR") - std::chrono::hours(30));
    const auto time_before = std::filesystem::last_write_time(dir / "IMAIL.AR");
#ifndef _WIN32
    struct stat before {};
    ASSERT_EQ(::stat((dir / "IMAIL.AR").c_str(), &before), 0);
#endif
    std::vector<std::string> args = {"L.NA", "/PREVIEW", "/LOG:N.LOG"};
    if (update) args.push_back("/UPDATE");
    const auto out = RunProgram(args, dir.path(), kNoImail);
    EXPECT_EQ(out.exit_code, 0);
    const std::string line = "Preview: 1 description would be filled in IMAIL.AR; nothing written.\n";  // mended: "1 descriptions"
    EXPECT_EQ(out.screen, Banner() + Replaced("A", "Alpha") + kDone + Totals(2, 1) + line);
    EXPECT_EQ(out.error, "");
    EXPECT_TRUE(ReadBytes(dir / "IMAIL.AR") == areas);
    EXPECT_TRUE(std::filesystem::last_write_time(dir / "IMAIL.AR") == time_before);
#ifndef _WIN32
    struct stat after {};
    ASSERT_EQ(::stat((dir / "IMAIL.AR").c_str(), &after), 0);
    // A file swapped for an identical copy could keep its bytes and even its time; the inode
    // number would still give it away.
    EXPECT_EQ(after.st_ino, before.st_ino);
#endif
    // The log is the one file a preview may add, and it is written because /LOG asked for it.
    EXPECT_EQ(qt_test::Listing(dir.path()), (std::vector<std::string>{"IMAIL.AR", "L.NA", "N.LOG"}));
    const std::vector<std::string> lines = LogLines(ReadBytes(dir / "N.LOG"));
    EXPECT_NE(std::find(lines.begin(), lines.end(), "+ filled A: Alpha"), lines.end());
    // The log's last line is the exit code, so the preview's sentence is the one before it, here
    // without its newline.
    EXPECT_EQ(lines[lines.size() - 2], "+ " + line.substr(0, line.size() - 1));
  }
}

TEST(Preview, EndsAsTheRealRunWould) {
  TempDir dir;
  WriteBytes(dir / "IMAIL.AR", AreaFileBytes({{"A", "A"}}));
  auto out = RunProgram({"NONE.NA", "/PREVIEW"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 15);
  // With no list read there is no replacement and no kDone text, but the totals and the preview
  // line still appear, with the plural for zero.
  EXPECT_EQ(out.screen, Banner() + NotFound("NONE.NA") + Totals(0, 0) +
                            "Preview: 0 descriptions would be filled in IMAIL.AR; nothing written.\n");
  // Both the list and NOPE.AR are missing here, and 12 must win over the 15 that a missing list
  // alone gives.
  out = RunProgram({"NONE.NA", "/PREVIEW", "/IA:NOPE.AR"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 12);
  EXPECT_EQ(qt_test::Listing(dir.path()), (std::vector<std::string>{"IMAIL.AR"}));
}

// ------------------------------------------------------------------- /DASH

TEST(Dash, TakesTheSeparatorOffEachDescription) {
  TempDir dir;
  WriteBytes(dir / "IMAIL.AR", AreaFileBytes({{"TQW_GEN", "TQW_GEN"}, {"TQW_ADS", "TQW_ADS"}, {"ONLY", "ONLY"},
                                              {"KEEP", "KEEP"}}));
  // Four shapes of the dash: after spaces, after tabs, alone on its line, and joined to the word.
  // Only a dash that stands by itself is a separator.
  WriteBytes(dir / "L.NA", "TQW_GEN         - General Chat\r\nTQW_ADS\t\t- BBS Adverts\r\nONLY -\r\nKEEP -dash\r\n");
  auto out = RunProgram({"L.NA", "/DASH"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 0);
  // ONLY is left with an empty description once its dash is gone, so it stays bare: four records,
  // three replacements. "-dash" keeps its dash because no blank follows it.
  EXPECT_EQ(out.screen, Banner() + Replaced("TQW_GEN", "General Chat") + Replaced("TQW_ADS", "BBS Adverts") +
                            Replaced("KEEP", "-dash") + kDone + Totals(4, 3));
  // The same area file serves again, since the first run had no /UPDATE and left it bare. Without
  // /DASH all four descriptions go in as written, the lone "-" included.
  out = RunProgram({"L.NA"}, dir.path(), kNoImail);
  EXPECT_EQ(out.screen, Banner() + Replaced("TQW_GEN", "- General Chat") + Replaced("TQW_ADS", "- BBS Adverts") +
                            Replaced("ONLY", "-") + Replaced("KEEP", "-dash") + kDone + Totals(4, 4));
}

TEST(Dash, OnBothTqwNetLists) {
  for (const char* name : {"tqwnet_infopack-2020-04.na", "tqwnet_infopack-2025.na"}) {
    const std::string na = std::string(QUILLTAG_NA_DIR) + "/" + name;
    // The skip returns from the whole test, so if the first list is absent the second is not tried
    // either.
    if (!PathExists(na)) GTEST_SKIP() << "no shared lists";
    SCOPED_TRACE(name);
    TempDir dir;
    WriteBytes(dir / "IMAIL.AR", AreaFileBytes({{"TQW_GEN", "TQW_GEN"}, {"TQW_ADS", ""}}));
    const auto out = RunProgram({na, "/DASH"}, dir.path(), kNoImail);
    EXPECT_EQ(out.exit_code, 0);
    // Searched for within the screen instead of comparing all of it, because the totals depend on
    // how many entries the shared list has.
    EXPECT_NE(out.screen.find(Replaced("TQW_GEN", "General Chat")), std::string::npos) << out.screen;
    EXPECT_NE(out.screen.find(Replaced("TQW_ADS", "BBS Adverts")), std::string::npos) << out.screen;
  }
}

}  // namespace
