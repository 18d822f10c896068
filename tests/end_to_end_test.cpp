// build/quilltag run as a program in temporary directories: the exact
// standard output, the exit code, standard error and the bytes of
// IMAIL-AR.NEW.
#include <gtest/gtest.h>

#include <cctype>
#ifndef _WIN32
#include <fcntl.h>
#include <pwd.h>
#endif
#ifndef _WIN32
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <termios.h>
#endif
#ifndef _WIN32
#include <sys/stat.h>
#endif
#ifndef _WIN32
#include <unistd.h>
#endif

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "test_support.h"

namespace {

// The helpers of the test support, by their own names.
using namespace qt_test;  // NOLINT(google-build-using-namespace)


// A file name as the program shows it: on POSIX with "/" for every "\\".
std::string Shown(std::string name) {
#ifndef _WIN32
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
#endif
  return name;
}

const std::string kSyntax =
    "Calling Syntax :\n"
    "  QUILLTAG <List> [<List> <list>..] [/IA:<Imail.AR>] [/FORCED] [/?]\n"
    "\n"
    "  <List>          The Fidonet.NA-style list, at least one multiple are\n"
    "                  allowed\n"
    "\n"
    "  /IA:<Imail.AR>  An override of the IMAIL environment variable to\n"
    "                  specify a FULL File and pathname of the IMAIL.AR base\n"
    "\n"
    "  /FORCED         Forces an update of all areas, where a description\n"
    "                  exists in the FIDONET.NA-style lists, even those with\n"
    "                  a description.\n"
    "\n"
    "  /?              This help page\n"
    "\n"
    "  QUILLTAG creates a new IMAIL.AR file called IMAIL-AR.NEW in the\n"
    "  current directory, this is the updated IMAIL.AR which you can use to\n"
    "  replace the current IMAIL.AR with.\n"
    "\n"
    "  ErrorCodes: Anything but ZERO is bad news boozo!\n"
    "\n";

// No environment of the caller's reaches the runs.

// ---------------------------------------------------------------- main line

TEST(Syntax, SlashQuestionMarkAnywhereShowsThePageAndTouchesNothing) {
  const std::vector<std::vector<std::string>> lines = {
      {"/?"}, {"LIST.NA", "/?", "/FORCED"}, {"/IA:X.AR", "/FORCED/?x"}, {"/NA:'a/?b'"}};
  for (const auto& args : lines) {
    TempDir dir;
    const auto out = RunProgram(args, dir.path(), kNoImail);
    EXPECT_EQ(out.exit_code, 0) << args[0];
    EXPECT_EQ(out.screen, Banner() + kSyntax) << args[0];
    EXPECT_EQ(out.error, "");
    EXPECT_TRUE(Listing(dir.path()).empty());
  }
}

TEST(MainLine, StopsInTheirOrder) {
  TempDir dir;
  // No words, no area file: the area file is missed before the list name.
  auto out = RunProgram({}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 12);
  EXPECT_EQ(out.screen, Banner() + "IMAIL Areas file not found.\n(IMAIL.AR)\n");
  // "/?-" is the off form: no syntax page.
  out = RunProgram({"/?-"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 12);

  WriteBytes(dir / "IMAIL.AR", AreaFileBytes({{"A", "A"}}));
  out = RunProgram({}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 11);
  EXPECT_EQ(out.screen, Banner() + "FIDONET.NA compatible file not supplied!\n");
  // /NA only takes its word off the line; /Q and other letters vanish.
  out = RunProgram({"/NA:OTHER.NA", "/Q", "/z-"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 11);
  EXPECT_EQ(out.screen, Banner() + "FIDONET.NA compatible file not supplied!\n");
  EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"IMAIL.AR"});
}

TEST(MainLine, AreaFileFromIaOrImail) {
  TempDir dir;
  std::filesystem::create_directories(dir / "fido/imail");
  WriteBytes(dir / "fido/imail/imail.ar", "");
  const std::string fido = dir / "fido/imail";
  std::string fido_dos = fido;
  for (char& c : fido_dos) {
    if (c == '/') c = '\\';
  }
  TempDir work;
  const std::string missing_here = Banner() + "IMAIL Areas file not found.\n(IMAIL.AR)\n";
  const std::string found = Banner() + "FIDONET.NA compatible file not supplied!\n";

  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> imail;
    std::string screen;
  };
  const Case cases[] = {
      {{}, fido, found},
      {{}, fido + "/", found},
      {{}, fido_dos, found},
      {{}, fido_dos + "\\", found},
      {{}, dir / "FIDO/IMAIL", found},  // each component in any case
      {{}, std::string(""), missing_here},
      {{}, std::nullopt, missing_here},
      // /IA without a value keeps IMAIL.AR here, and IMAIL is not read.
      {{"/IA"}, fido, missing_here},
      {{"/IA:"}, fido, missing_here},
      // /IA with a value wins over IMAIL.
      {{"/IA:'" + fido_dos + "\\IMAIL.AR'"}, std::string("\\nowhere"), found},
      {{"/IA:..\\NO.AR"}, fido, Banner() + "IMAIL Areas file not found.\n(" + Shown("..\\NO.AR") + ")\n"},
      // A directory is no area file.
      {{"/IA:'" + fido_dos + "'"}, std::nullopt,
       Banner() + "IMAIL Areas file not found.\n(" + Shown(fido_dos) + ")\n"},
      {{}, dir / "nowhere",
       Banner() + "IMAIL Areas file not found.\n(" +
           Shown(fido_dos.substr(0, fido_dos.size() - 11) + "\\nowhere\\IMAIL.AR") + ")\n"},
  };
  for (const auto& c : cases) {
    const auto out = RunProgram(c.args, work.path(), {{"IMAIL", c.imail}});
    EXPECT_EQ(out.screen, c.screen) << (c.args.empty() ? "" : c.args[0]) << " IMAIL=" << c.imail.value_or("(unset)");
  }
}

TEST(MainLine, MissingListsAreReportedAndSkipped) {
  TempDir dir;
  WriteBytes(dir / "IMAIL.AR", AreaFileBytes({{"A", "A"}}));
  // Every list missing: the screen as ever, then a failure that says so,
  // and no IMAIL-AR.NEW, neither written nor removed.
  auto out = RunProgram({"ONE.NA", "TWO.NA"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 15);
  EXPECT_EQ(out.screen, Banner() + NotFound("ONE.NA") + NotFound("TWO.NA") + Totals(0, 0));
  EXPECT_EQ(out.error,
            "quilltag: list not found: ONE.NA\n"
            "quilltag: list not found: TWO.NA\n"
            "quilltag: no list found: none of the lists named exists; nothing was written\n");
  EXPECT_FALSE(PathExists(dir / kNew));
  WriteBytes(dir / kNew, "last night's");
  out = RunProgram({"ONE.NA"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 15);
  EXPECT_EQ(ReadBytes(dir / kNew), "last night's");
  std::filesystem::remove(dir / kNew);

  WriteBytes(dir / "A.NA", "A Alpha\r\nB b\r\nC c\r\n");
  WriteBytes(dir / "B.NA", "D d\nE e\nF f\nG g\n");
  out = RunProgram({"A.NA", "MISSING.NA", "B.NA", "A.NA"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 0);
  EXPECT_EQ(out.screen, Banner() + NotFound("MISSING.NA") + Replaced("A", "Alpha") + kDone + Totals(10, 1));
  EXPECT_EQ(out.error, "quilltag: list not found: MISSING.NA\n");
}

TEST(MainLine, SwitchesAnywhereInAnyCase) {
  TempDir dir;
  WriteBytes(dir / "IMAIL.AR", AreaFileBytes({{"A", "Own"}}));
  WriteBytes(dir / "LIST.NA", "A Alpha\n");
  auto out = RunProgram({"/forced", "/Q", "LIST.NA"}, dir.path(), kNoImail);
  EXPECT_EQ(out.screen, Banner() + Replaced("A", "Alpha") + kDone + Totals(1, 1));
  out = RunProgram({"LIST.NA", "/FORCED-"}, dir.path(), kNoImail);
  EXPECT_EQ(out.screen, Banner() + kDone + Totals(1, 0));
  out = RunProgram({"/NA:OTHER.NA", "LIST.NA/FORCED"}, dir.path(), kNoImail);
  EXPECT_EQ(out.screen, Banner() + Replaced("A", "Alpha") + kDone + Totals(1, 1));
}

TEST(MainLine, ListNamesAreFoundInAnyCase) {
  TempDir dir;
  WriteBytes(dir / "imail.ar", AreaFileBytes({{"A", "A"}}));
  std::filesystem::create_directory(dir / "Lists");
  WriteBytes(dir / "Lists/fidonet.na", "A Alpha\n");
  const auto out = RunProgram({"LISTS\\FIDONET.NA"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 0);
  EXPECT_EQ(out.screen, Banner() + Replaced("A", "Alpha") + kDone + Totals(1, 1));
  EXPECT_TRUE(PathExists(dir / kNew));
}

TEST(MainLine, ALongCommandLineLosesNoListName) {
  TempDir dir;
  WriteBytes(dir / "IMAIL.AR", "");
  std::vector<std::string> args;
  std::string expected = Banner();
  for (int i = 0; i < 300; ++i) {
    std::string name = "L";
    name += std::to_string(i);
    args.push_back(name);
    expected += NotFound(name);
  }
  const auto out = RunProgram(args, dir.path(), kNoImail);
  EXPECT_EQ(out.screen, expected + Totals(0, 0));
}

TEST(MainLine, CountsGoPast65535) {
  TempDir dir;
  std::string list;
  for (int i = 1; i <= 65536; ++i) {
    const std::string n = std::to_string(i);
    list += 'T';
    list += n;
    list += " D";
    list += n;
    list += '\n';
  }
  WriteBytes(dir / "BIG.NA", list);
  WriteBytes(dir / "IMAIL.AR", AreaFileBytes({{"T65536", "T65536"}}));
  const auto out = RunProgram({"BIG.NA"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 0);
  EXPECT_EQ(out.screen, Banner() + Replaced("T65536", "D65536") + kDone + Totals(65536, 1));
}

// Mended: an empty first list ended the night with 14, and the lists after
// it were never read. It is told of, and the run goes on; only when no list
// read yields a record does the run end with 14.
TEST(MainLine, AnEmptyListIsNoStop) {
  TempDir dir;
  WriteBytes(dir / "IMAIL.AR", AreaFileBytes({{"A", "A"}}));
  WriteBytes(dir / "EMPTY.NA", "; only a comment\r\n\r\n");
  WriteBytes(dir / "GOOD.NA", "A Alpha\r\n");
  auto out = RunProgram({"MISSING.NA", "EMPTY.NA", "GOOD.NA"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 0) << out.error;
  EXPECT_EQ(out.screen, Banner() + NotFound("MISSING.NA") + "No Descriptions found in input file!\n" +
                            Replaced("A", "Alpha") + kDone + Totals(1, 1));
  EXPECT_TRUE(PathExists(dir / kNew));
  out = RunProgram({"GOOD.NA", "EMPTY.NA"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 0);
  EXPECT_EQ(out.screen, Banner() + "No Descriptions found in input file!\n" + Replaced("A", "Alpha") + kDone +
                            Totals(1, 1));
  std::filesystem::remove(dir / kNew);
  out = RunProgram({"EMPTY.NA", "MISSING.NA"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 14);
  EXPECT_EQ(out.error, "quilltag: list not found: MISSING.NA\nquilltag: no list read holds a description; nothing "
                       "was written\n");
  EXPECT_FALSE(PathExists(dir / kNew));
}

// ---------------------------------------------------------------- area pass

struct PassCase {
  const char* what;
  std::string list;
  std::vector<Area> areas;
  std::vector<std::string> switches;
  // The description each area ends with, or nullopt where it keeps its own.
  std::vector<std::optional<std::string>> replaced;
  int records;
};

TEST(AreaPass, WhichAreasTakeWhichDescription) {
  const std::string d60(60, 'S');
  const std::string d70 = std::string(60, 'L') + "0123456789";
  const std::string tag9 = "QT.TAG.09";  // 9 characters: 51 columns are shown
  const std::string d51(51, 'W');
  const PassCase cases[] = {
      {"description is the tag", "QT.CHAT Friendly chat\n", {{"QT.CHAT", "QT.CHAT"}}, {}, {"Friendly chat"}, 1},
      {"description begins with the tag", "QT.CHAT Friendly chat\n", {{"QT.CHAT", "QT.CHAT talk here"}}, {},
       {"Friendly chat"}, 1},
      {"tag in another case is no match", "QT.CHAT Friendly chat\n", {{"QT.CHAT", "qt.chat"}}, {}, {std::nullopt}, 1},
      {"... unless forced", "QT.CHAT Friendly chat\n", {{"QT.CHAT", "qt.chat"}}, {"/FORCED"}, {"Friendly chat"}, 1},
      {"a description of its own stays", "QT.CHAT Friendly chat\n", {{"QT.CHAT", "Our chat"}}, {}, {std::nullopt},
       1},
      {"forced, tag in no list", "QT.CHAT Friendly chat\n", {{"QT.NONE", "Own words"}}, {"/FORCED"}, {std::nullopt},
       1},
      {"the area tag is looked up in upper case", "qt.chat Friendly chat\n", {{"qt.chat", "qt.chat"}}, {},
       {"Friendly chat"}, 1},
      {"the first of two wins", "QT.CHAT First\nQT.CHAT Second\n", {{"QT.CHAT", "QT.CHAT"}}, {}, {"First"}, 2},
      {"60 characters: stored whole, shown cut", "QT.CHAT " + d60 + "\n", {{"QT.CHAT", "QT.CHAT"}}, {}, {d60}, 1},
      {"over 60 characters: the first 60 stored", "QT.CHAT " + d70 + "\n", {{"QT.CHAT", "QT.CHAT"}}, {},
       {d70.substr(0, 60)}, 1},
      {"exactly 60 - L: shown whole", tag9 + " " + d51 + "\n", {{tag9, tag9}}, {}, {d51}, 1},
      {"a tag-only line carries nothing; a later one does", "QT.CHAT\nQT.CHAT Real one\n",
       {{"QT.CHAT", "QT.CHAT"}}, {}, {"Real one"}, 2},
      {"a tag-only line never blanks an area", "QT.CHAT\n", {{"QT.CHAT", "Good words"}, {"QT.TECH", "QT.TECH"}},
       {"/FORCED"}, {std::nullopt, std::nullopt}, 1},
      {"the old description's tail stays behind the zero", "QT.CHAT Chat\n",
       {{"QT.CHAT", "QT.CHAT is where all sysops chat about all"}}, {}, {"Chat"}, 1},
      {"several areas, the last one replaced", "B Bee\nC Sea\n",
       {{"A", "A"}, {"B", "B"}, {"X", "Own"}, {"C", "C things"}}, {}, {std::nullopt, "Bee", std::nullopt, "Sea"}, 2},
      {"an empty tag finds the empty tag of a quoted pair", "\"\" nothing\n", {{"", ""}}, {}, {"nothing"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string original = AreaFileBytes(c.areas);
    WriteBytes(dir / "IMAIL.AR", original);
    WriteBytes(dir / "LIST.NA", c.list);
    std::vector<std::string> args = {"LIST.NA"};
    args.insert(args.end(), c.switches.begin(), c.switches.end());
    const auto out = RunProgram(args, dir.path(), kNoImail);

    std::string screen = Banner();
    std::string expected_new;
    int added = 0;
    for (std::size_t i = 0; i < c.areas.size(); ++i) {
      std::string record = AreaRecordBytes(c.areas[i], static_cast<int>(i));
      if (c.replaced[i]) {
        record = WithDescription(record, *c.replaced[i]);
        ++added;
      }
      expected_new += record;
    }
    // The screen lines show the stored description (before the cut to 60).
    for (std::size_t i = 0; i < c.areas.size(); ++i) {
      if (!c.replaced[i]) continue;
      std::string shown = *c.replaced[i];
      if (shown == d70.substr(0, 60)) shown = d70;
      screen += Replaced(c.areas[i].tag, shown);
    }
    screen += kDone + Totals(c.records, added);
    EXPECT_EQ(out.exit_code, 0);
    EXPECT_EQ(out.screen, screen);
    EXPECT_EQ(out.error, "");
    EXPECT_TRUE(ReadBytes(dir / kNew) == expected_new);
    EXPECT_TRUE(ReadBytes(dir / "IMAIL.AR") == original);
  }
}

// Several blocks of areas, each checked against what its own tag and the
// list give: tags in another case than the list's, tags the list does not
// hold, areas that keep their own words, and the longest tag that can match.
TEST(AreaPass, EveryAreaOfAManyBlockFileGetsItsOwnDescription) {
  TempDir dir;
  std::vector<qt_test::Area> areas;
  std::string list;
  std::string screen = Banner();
  std::string expected_new;
  int replaced = 0;
  int records = 0;
  for (int i = 0; i < 2000; ++i) {
    const std::string n = std::to_string(i);
    std::string tag = i % 5 == 0 ? "area.mixed." + n : "AREA." + n;
    if (i % 97 == 0) tag = (tag + std::string(50, 'X')).substr(0, 50);
    const std::string description = "Area number " + n;
    std::string upper = tag;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const bool listed = i % 7 != 0;
    if (listed) {
      list += upper + " " + description + "\r\n";
      ++records;
    }
    const bool own_words = i % 13 == 0;
    areas.push_back({tag, own_words ? "Own words" : tag});
    const std::string record = AreaRecordBytes(areas.back(), i);
    if (listed && !own_words) {
      screen += Replaced(tag, description);
      expected_new += WithDescription(record, description);
      ++replaced;
    } else {
      expected_new += record;
    }
  }
  WriteBytes(dir / "IMAIL.AR", AreaFileBytes(areas));
  ASSERT_TRUE(ReadBytes(dir / "IMAIL.AR").size() == expected_new.size());
  WriteBytes(dir / "LIST.NA", list);
  const auto out = RunProgram({"LIST.NA"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 0);
  EXPECT_EQ(out.screen, screen + kDone + Totals(records, replaced));
  EXPECT_TRUE(ReadBytes(dir / kNew) == expected_new);
}

TEST(AreaPass, EmptyAreaFile) {
  TempDir dir;
  WriteBytes(dir / "IMAIL.AR", "");
  WriteBytes(dir / "LIST.NA", "A a\n");
  WriteBytes(dir / kNew, "old contents");
  const auto out = RunProgram({"LIST.NA"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 0);
  EXPECT_EQ(out.screen, Banner() + kDone + Totals(1, 0));
  EXPECT_EQ(ReadBytes(dir / kNew), "");
}

TEST(AreaPass, ATagFieldWithoutZeroRunsOnAndNeverMatches) {
  TempDir dir;
  const std::string tag(51, 'L');
  Area area{tag, std::string(61, 'D')};  // neither field has its zero
  const std::string original = AreaFileBytes({area, {"B", "B"}});
  WriteBytes(dir / "IMAIL.AR", original);
  WriteBytes(dir / "LIST.NA", std::string(50, 'L') + " fifty\nB Bee\n");
  const auto out = RunProgram({"LIST.NA", "/FORCED"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 0);
  // The long tag text wraps at column 80 like any text; its rest is cut from
  // the noted column when the next tag comes.
  const std::string tail = out.screen.substr(Banner().size());
  EXPECT_EQ(tail.substr(0, 80), "Processing ... " + std::string(51, 'L') + std::string(14, 'D'));
  // The next tag stands at the noted column of the row the wrap began.
  const std::string b_line = "B -> Bee" + std::string(56, ' ') + "\n" + kDone + Totals(2, 1);
  ASSERT_GT(tail.size(), b_line.size());
  EXPECT_EQ(tail.substr(tail.size() - b_line.size()), b_line);
  const std::size_t row_start = tail.rfind('\n', tail.size() - b_line.size()) + 1;
  EXPECT_EQ(tail.size() - b_line.size() - row_start, 15u);
  EXPECT_TRUE(ReadBytes(dir / kNew) == original.substr(0, 2228) + WithDescription(original.substr(2228), "Bee"));
}

TEST(AreaPass, APartialLastRecordStopsWith100AfterTheWholeOnes) {
  TempDir dir;
  const std::string whole = AreaFileBytes({{"A", "A"}, {"B", "B"}, {"C", "C"}});
  WriteBytes(dir / "IMAIL.AR", whole + std::string(100, 'p'));
  WriteBytes(dir / "LIST.NA", "B Bee\n");
  const auto out = RunProgram({"LIST.NA"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 100);
  EXPECT_EQ(out.screen, Banner() + Replaced("B", "Bee") + "Processing ... C\n");
  EXPECT_EQ(out.error, "Runtime error 100 at 0000:0258.\nquilltag: cannot read IMAIL.AR: the last record is incomplete\n");
  EXPECT_TRUE(ReadBytes(dir / kNew) ==
              whole.substr(0, 2228) + WithDescription(whole.substr(2228, 2228), "Bee") + whole.substr(4456));
}

TEST(AreaPass, ANewFileThatCannotBeCreatedGives5) {
  TempDir dir;
  WriteBytes(dir / "IMAIL.AR", AreaFileBytes({{"A", "A"}}));
  WriteBytes(dir / "LIST.NA", "A a\n");
  std::filesystem::create_directory(dir / kNew);
  const auto out = RunProgram({"LIST.NA"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 5);
  EXPECT_EQ(out.screen, Banner());
  // Mended: the name is said with its folder.
  EXPECT_EQ(out.error.rfind("Runtime error 005 at 0000:0248.\nquilltag: cannot write IMAIL-AR.NEW in ", 0), 0u)
      << out.error;
}

#ifndef _WIN32  // POSIX only
TEST(AreaPass, AReadOnlyNewFileGives5) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write a read-only file";
  TempDir dir;
  WriteBytes(dir / "IMAIL.AR", AreaFileBytes({{"A", "A"}}));
  WriteBytes(dir / "LIST.NA", "A a\n");
  WriteBytes(dir / kNew, "keep");
  ::chmod((dir / kNew).c_str(), 0444);
  const auto out = RunProgram({"LIST.NA"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 5);
  EXPECT_EQ(ReadBytes(dir / kNew), "keep");
}
#endif

#ifndef _WIN32  // POSIX only
TEST(AreaPass, AFullDiskGives101) {
  if (!PathExists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TempDir dir;
  WriteBytes(dir / "IMAIL.AR", AreaFileBytes({{"A", "A"}, {"B", "B"}}));
  WriteBytes(dir / "LIST.NA", "A a\n");
  std::filesystem::create_symlink("/dev/full", dir / kNew);
  const auto out = RunProgram({"LIST.NA"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 101);
  // The first record cannot be written: the screen ends with its line, and
  // nothing of the area behind it is shown.
  EXPECT_EQ(out.screen, Banner() + Replaced("A", "a") + "Processing ... \n");
  // Mended: the name is said with its folder.
  EXPECT_EQ(out.error, "Runtime error 101 at 0000:0260.\nquilltag: cannot write IMAIL-AR.NEW in " +
                           dir.path() + ": No space left on device\n");
}
#endif

#ifndef _WIN32  // POSIX only
// Mended: an area file that another run holds ended the run at once with
// 5; the run now waits for it, up to a minute (here made short), and then
// ends with 5 and nothing written.
// This test's own process, as /proc names it for a lock it holds.
std::string ThisProcess() {
  const struct passwd* pw = ::getpwuid(::geteuid());
  return "process " + std::to_string(::getpid()) + " (quilltag_tests) of " + (pw != nullptr ? pw->pw_name : "") + "'s";
}

TEST(AreaPass, AnAreaFileLockedPastTheWaitGives5) {
  TempDir dir;
  const std::string original = AreaFileBytes({{"A", "A"}});
  WriteBytes(dir / "IMAIL.AR", original);
  WriteBytes(dir / "LIST.NA", "A a\n");
  const int fd = ::open((dir / "IMAIL.AR").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  qt_test::ProgramOptions seam;
  seam.program = QUILLTAG_SEAM_EXE;
  for (const bool update : {false, true}) {
    SCOPED_TRACE(update ? "/UPDATE" : "into IMAIL-AR.NEW");
    std::vector<std::string> args = {"lock-wait-ms=600", "LIST.NA"};
    if (update) args.push_back("/UPDATE");
    const auto out = RunProgram(args, dir.path(), kNoImail, "", 0, seam);
    EXPECT_EQ(out.exit_code, 5);
    // Mended: the holder is named as the host shows it (here this test's
    // own process), not as another QUILLTAG run.
    EXPECT_EQ(out.error, "Runtime error 005 at 0000:0240.\nquilltag: cannot read IMAIL.AR: " + ThisProcess() +
                             " holds it; waited 1 s, nothing was written\n");
    EXPECT_EQ(qt_test::Listing(dir.path()), (std::vector<std::string>{"IMAIL.AR", "LIST.NA"}));
    EXPECT_TRUE(ReadBytes(dir / "IMAIL.AR") == original);
  }
  ::close(fd);
}

// A run that finds the area file locked waits, and goes on once the lock is
// let go; the wait is told in the log only.
TEST(AreaPass, ARunWaitsForTheLockAndGoesOn) {
  TempDir dir;
  const std::string original = AreaFileBytes({{"A", "A"}});
  WriteBytes(dir / "IMAIL.AR", original);
  WriteBytes(dir / "LIST.NA", "A Alpha\n");
  for (const bool update : {false, true}) {
    SCOPED_TRACE(update ? "/UPDATE" : "into IMAIL-AR.NEW");
    WriteBytes(dir / "IMAIL.AR", original);
    const int fd = ::open((dir / "IMAIL.AR").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // A reader's shared lock keeps /UPDATE waiting; a writer's keeps both.
    ASSERT_EQ(::flock(fd, update ? LOCK_SH : LOCK_EX), 0);
    qt_test::ProgramOptions options;
    options.meanwhile = [fd] {
      ::usleep(1500000);
      ::close(fd);
    };
    std::vector<std::string> args = {"LIST.NA", "/LOG:q.log"};
    if (update) args.push_back("/UPDATE");
    const auto out = RunProgram(args, dir.path(), kNoImail, "", 0, options);
    EXPECT_EQ(out.exit_code, 0) << out.error;
    EXPECT_EQ(out.error, "");
    const std::string log = qt_test::ReadLog(dir / "q.log");
    EXPECT_NE(log.find(" s while IMAIL.AR was held by " + ThisProcess() + "\n"), std::string::npos) << log;
    EXPECT_TRUE(ReadBytes(dir / (update ? "IMAIL.AR" : kNew)) == WithDescription(original, "Alpha"));
  }
}
#endif

TEST(AreaPass, AreaFileAndNewFileTheSameFile) {
  const std::string original = AreaFileBytes({{"A", "A"}, {"B", "Own"}});
  const std::string updated = WithDescription(original.substr(0, 2228), "Alpha") + original.substr(2228);
  {
    SCOPED_TRACE("/IA names IMAIL-AR.NEW itself");
    TempDir dir;
    WriteBytes(dir / kNew, original);
    WriteBytes(dir / "LIST.NA", "A Alpha\n");
    const auto out = RunProgram({"LIST.NA", "/IA:IMAIL-AR.NEW"}, dir.path(), kNoImail);
    EXPECT_EQ(out.exit_code, 0);
    EXPECT_EQ(out.screen, Banner() + Replaced("A", "Alpha") + kDone + Totals(1, 1));
    EXPECT_TRUE(ReadBytes(dir / kNew) == updated);
    EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{kNew, "LIST.NA"}));
  }
#ifndef _WIN32  // links to the area file
  for (const bool hard : {true, false}) {
    SCOPED_TRACE(hard ? "a hard link: IMAIL.AR stays as it was" : "a symbolic link: IMAIL.AR stays as it was");
    TempDir dir;
    WriteBytes(dir / "IMAIL.AR", original);
    if (hard) {
      std::filesystem::create_hard_link(dir / "IMAIL.AR", dir / kNew);
    } else {
      std::filesystem::create_symlink("IMAIL.AR", dir / kNew);
    }
    WriteBytes(dir / "LIST.NA", "A Alpha\n");
    const auto out = RunProgram({"LIST.NA"}, dir.path(), kNoImail);
    EXPECT_EQ(out.exit_code, 0);
    EXPECT_TRUE(ReadBytes(dir / "IMAIL.AR") == original);
    EXPECT_TRUE(ReadBytes(dir / kNew) == updated);
  }
#endif
  {
    SCOPED_TRACE("a failed run loses nothing");
    TempDir dir;
    const std::string broken = original + "partial";
    WriteBytes(dir / kNew, broken);
    WriteBytes(dir / "LIST.NA", "A Alpha\n");
    const auto out = RunProgram({"LIST.NA", "/IA:IMAIL-AR.NEW"}, dir.path(), kNoImail);
    EXPECT_EQ(out.exit_code, 100);
    EXPECT_TRUE(ReadBytes(dir / kNew) == broken);
    EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{kNew, "LIST.NA"}));
  }
}

#ifndef _WIN32  // POSIX only
TEST(Break, CtrlCWhileAListWaitsForItsWriter) {
  TempDir dir;
  WriteBytes(dir / "IMAIL.AR", AreaFileBytes({{"A", "A"}}));
  ASSERT_EQ(::mkfifo((dir / "PIPE.NA").c_str(), 0600), 0);
  const auto out = RunProgram({"PIPE.NA"}, dir.path(), kNoImail, "", 300);
  EXPECT_EQ(out.exit_code, 255);
  EXPECT_EQ(out.screen, Banner() + "\x18" "C\n");
  EXPECT_EQ(out.error, qt_test::StoppedLine(SIGINT));
  EXPECT_FALSE(PathExists(dir / kNew));
}

// A list is read once: a FIFO gives the records a file of the same bytes
// gives, whether /CP has to decide on its conversion or not.
TEST(Lists, AFifoGivesWhatAFileGives) {
  const qt_test::QualifyingFiles files = qt_test::QualifyingAreas(3000, "Caf\xC3\xA9 talk");
  for (const std::vector<std::string>& switches : {std::vector<std::string>{}, {"/CP:437"}}) {
    SCOPED_TRACE(switches.empty() ? "without /CP" : "with /CP:437");
    std::vector<std::string> args = switches;
    args.push_back("L.NA");
    TempDir plain;
    WriteBytes(plain / "IMAIL.AR", files.areas);
    WriteBytes(plain / "L.NA", files.list);
    const auto from_file = RunProgram(args, plain.path(), kNoImail);
    TempDir piped;
    WriteBytes(piped / "IMAIL.AR", files.areas);
    ASSERT_EQ(::mkfifo((piped / "L.NA").c_str(), 0600), 0);
    qt_test::ProgramOptions writer;
    writer.meanwhile = [&] {
      const int fd = ::open((piped / "L.NA").c_str(), O_WRONLY);
      ASSERT_GE(fd, 0);
      EXPECT_EQ(::write(fd, files.list.data(), files.list.size()), static_cast<ssize_t>(files.list.size()));
      ::close(fd);
    };
    const auto from_fifo = RunProgram(args, piped.path(), kNoImail, "", 0, writer);
    EXPECT_EQ(from_file.exit_code, 0);
    EXPECT_EQ(from_fifo.exit_code, 0);
    EXPECT_NE(from_file.screen.find(Totals(3000, 3000)), std::string::npos);
    EXPECT_TRUE(from_fifo.screen == from_file.screen);
    EXPECT_EQ(from_fifo.error, from_file.error);
    EXPECT_TRUE(ReadBytes(piped / kNew) == ReadBytes(plain / kNew));
  }
}
#endif

// ---------------------------------------------------------------- real lists

// Counts entries independently: a line (ended by CR, LF or CR LF) is an
// entry when something other than blanks stands before any ";" that starts
// it or follows a blank.
int CountEntries(const std::string& bytes) {
  int count = 0;
  std::string line;
  auto finish = [&] {
    bool text = false;
    char prev = ' ';
    for (char c : line) {
      if (c == ';' && (prev == ' ' || prev == '\t')) break;
      if (c != ' ' && c != '\t') text = true;
      prev = c;
    }
    if (text) ++count;
    line.clear();
  };
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == 26) break;
    if (c == '\r' || c == '\n') {
      finish();
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else {
      line.push_back(c);
    }
  }
  finish();
  return count;
}

TEST(RealLists, EveryPublishedListLoadsAllItsLines) {
  const std::string na_dir = QUILLTAG_NA_DIR;
  if (!std::filesystem::is_directory(na_dir)) GTEST_SKIP() << "no shared lists at " << na_dir;
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(na_dir)) {
    if (e.path().extension() != ".na") continue;
    ++files;
    SCOPED_TRACE(e.path().filename().string());
    TempDir dir;
    const std::string bytes = ReadBytes(e.path().string());
    std::filesystem::copy_file(e.path(), dir / "LIST.NA");
    WriteBytes(dir / "IMAIL.AR", "");
    const auto out = RunProgram({"LIST.NA"}, dir.path(), kNoImail);
    const int expected = CountEntries(bytes);
    EXPECT_GT(expected, 5);
    EXPECT_EQ(out.exit_code, 0);
    EXPECT_EQ(out.screen, Banner() + kDone + Totals(expected, 0));
  }
  EXPECT_GT(files, 0);
}

TEST(RealLists, DescriptionsComeThroughWithTheirBytes) {
  const std::string na = std::string(QUILLTAG_NA_DIR) + "/fsxnet_fsxinfo-zip-2019-06.na";
  if (!PathExists(na)) GTEST_SKIP() << "no shared lists";
  TempDir dir;
  std::filesystem::copy_file(na, dir / "FSXNET.NA");
  const std::string original = AreaFileBytes({{"FSX_ESP", "FSX_ESP"}});
  WriteBytes(dir / "IMAIL.AR", original);
  const auto out = RunProgram({"FSXNET.NA"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 0);
  EXPECT_EQ(out.error, "");
  // Mended: the UTF-8 bytes passed into the area file unchanged, where IMAIL
  // shows them as two wrong letters; the list now comes into CP865.
  EXPECT_TRUE(ReadBytes(dir / kNew) == WithDescription(original, "Espa\xA4ol General Chat"));
}

}  // namespace

// ------------------------------------------------------- hard failure paths

#ifndef _WIN32
namespace {

// An IMAIL.AR of count areas that all qualify (each description is its own
// tag, AREA.0 on), and a LIST.NA that gives area i the description
// "<words> i"; gives the area file's bytes.
std::string WriteQualifyingAreas(const TempDir& dir, int count, const std::string& words) {
  const qt_test::QualifyingFiles files = qt_test::QualifyingAreas(count, words);
  WriteBytes(dir / "IMAIL.AR", files.areas);
  WriteBytes(dir / "LIST.NA", files.list);
  return files.areas;
}

}  // namespace
#endif

#ifndef _WIN32  // POSIX only
TEST(HardPaths, ABreakEndsTheRunWhereverItWaits) {
  // A list that a writer holds open and never ends (a FIFO), and output
  // into a pipe nobody reads: the break ends the run at once, even when its
  // own line cannot be written. (A device that never ends, /dev/zero, is no
  // wait any more: it is refused at 64 MiB.)
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool stdout_unread;
  };
  TempDir dir;
  WriteQualifyingAreas(dir, 3000, "A description that fills the line");
  ASSERT_EQ(::mkfifo((dir / "NEVER.NA").c_str(), 0600), 0);
  const int writer = ::open((dir / "NEVER.NA").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, "A ", 2), 2);
  const Case cases[] = {
      {"a list that never ends", {"NEVER.NA"}, false},
      {"output nobody reads", {"LIST.NA"}, true},
  };
  for (const Case& c : cases) {
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
      SCOPED_TRACE(std::string(c.what) + ", signal " + std::to_string(sig));
      qt_test::ProgramOptions options;
      options.signal = sig;
      options.stdout_unread = c.stdout_unread;
      options.stop_within_ms = 500;
      const auto out = RunProgram(c.args, dir.path(), kNoImail, "", 300, options);
      EXPECT_EQ(out.exit_code, 255);
      // Mended: a stop by a signal said nothing on standard error. Output
      // that nobody reads leaves the partial IMAIL-AR.NEW of the pass.
      EXPECT_EQ(out.error, c.stdout_unread ? qt_test::StoppedLine(sig, "; IMAIL-AR.NEW holds the records before the stop")
                                           : qt_test::StoppedLine(sig));
    }
  }
  ::close(writer);
}
#endif

#ifndef _WIN32  // POSIX only
TEST(HardPaths, AFileSizeLimitEndsTheScreenWhereTheFileEnds) {
  // A hundred areas that all qualify; 20 KiB hold nine records, and the
  // tenth is the one whose write fails.
  TempDir dir;
  const std::string areas = WriteQualifyingAreas(dir, 100, "Number");
  qt_test::ProgramOptions options;
  options.file_size_limit = 20 * 1024;
  const auto out = RunProgram({"LIST.NA"}, dir.path(), kNoImail, "", 0, options);
  EXPECT_EQ(out.exit_code, 101);
  EXPECT_EQ(out.error.rfind("Runtime error 101 at 0000:0260.\n", 0), 0u) << out.error;
  std::string shown = Banner();
  for (int i = 0; i < 10; ++i) shown += Replaced("AREA." + std::to_string(i), "Number " + std::to_string(i));
  EXPECT_EQ(out.screen, shown + "Processing ... \n");
  const std::string written = ReadBytes(dir / kNew);
  ASSERT_EQ(written.size(), 9u * 2228);
  for (std::size_t i = 0; i < 9; ++i) {
    EXPECT_TRUE(written.substr(i * 2228, 2228) ==
                WithDescription(areas.substr(i * 2228, 2228), "Number " + std::to_string(i)));
  }
}
#endif

#ifndef _WIN32  // POSIX only
TEST(HardPaths, AnAreaFileThatIsAPipeIsReadToItsEnd) {
  const std::string areas = AreaFileBytes({{"A", "A"}, {"B", "Own"}, {"C", "C"}});
  for (const bool partial : {false, true}) {
    SCOPED_TRACE(partial ? "a short last record" : "whole records");
    TempDir dir;
    WriteBytes(dir / "LIST.NA", "A Alpha\r\nC Gamma\r\n");
    ASSERT_EQ(::mkfifo((dir / "AREAS.PIPE").c_str(), 0600), 0);
    qt_test::ProgramOptions options;
    const std::string fed = partial ? areas + "part" : areas;
    options.meanwhile = [&] {
      const int fd = ::open((dir / "AREAS.PIPE").c_str(), O_WRONLY);
      ASSERT_GE(fd, 0);
      // In pieces, as a decompressor gives them.
      for (std::size_t at = 0; at < fed.size(); at += 1000) {
        ASSERT_GT(::write(fd, fed.data() + at, std::min<std::size_t>(1000, fed.size() - at)), 0);
      }
      ::close(fd);
    };
    const auto out = RunProgram({"LIST.NA", "/IA:AREAS.PIPE"}, dir.path(), kNoImail, "", 0, options);
    const std::string expected = WithDescription(areas.substr(0, 2228), "Alpha") + areas.substr(2228, 2228) +
                                 WithDescription(areas.substr(4456), "Gamma");
    EXPECT_TRUE(ReadBytes(dir / kNew) == expected);
    if (partial) {
      EXPECT_EQ(out.exit_code, 100);
    } else {
      EXPECT_EQ(out.exit_code, 0);
      EXPECT_EQ(out.screen, Banner() + Replaced("A", "Alpha") + Replaced("C", "Gamma") + kDone + Totals(2, 2));
    }
  }
}
#endif

#ifndef _WIN32  // POSIX only
TEST(HardPaths, EverySignalThatWouldEndTheProcessIsABreakAndLeavesNoTemporaryFile) {
  for (const int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF}) {
    SCOPED_TRACE(sig);
    TempDir dir;
    WriteBytes(dir / "LIST.NA", "A Alpha\r\n");
    // The area file is IMAIL-AR.NEW itself, fed through a pipe that stays
    // open: the run waits inside the pass with its temporary file made.
    ASSERT_EQ(::mkfifo((dir / kNew).c_str(), 0600), 0);
    int writer = -1;
    qt_test::ProgramOptions options;
    options.signal = sig;
    options.meanwhile = [&] {
      writer = ::open((dir / kNew).c_str(), O_WRONLY);
      ASSERT_GE(writer, 0);
      const std::string one = AreaFileBytes({{"A", "A"}});
      ASSERT_EQ(::write(writer, one.data(), one.size()), static_cast<ssize_t>(one.size()));
    };
    const auto out = RunProgram({"LIST.NA", "/IA:" + kNew}, dir.path(), kNoImail, "", 300, options);
    if (writer >= 0) ::close(writer);
    EXPECT_EQ(out.exit_code, 255);
    std::string expected = Banner();
    expected.append("Processing ... \x18" "C\n");
    EXPECT_EQ(out.screen, expected);
    EXPECT_EQ(out.error, qt_test::StoppedLine(sig));
    EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{kNew, "LIST.NA"}));
  }
}
#endif

#ifndef _WIN32  // POSIX only
TEST(HardPaths, NoListByteReachesATerminalRawWhateverTerm) {
  TempDir dir;
  WriteBytes(dir / "IMAIL.AR", AreaFileBytes({{"A", "A"}}));
  WriteBytes(dir / "LIST.NA", "A \x1b[31mRed\x1b]0;title\x07\r\n");
  for (const char* term : {"dumb", "xterm"}) {
    for (const char* locale : {"C", "C.UTF-8"}) {
      SCOPED_TRACE(std::string(term) + " " + locale);
      const auto out = qt_test::RunOnTerminal({"LIST.NA"}, dir.path(),
                                              {{"IMAIL", std::nullopt}, {"TERM", term}, {"LC_ALL", locale}}, 80);
      EXPECT_EQ(out.exit_code, 0);
      EXPECT_NE(out.screen.find("Red"), std::string::npos) << out.screen;
      EXPECT_EQ(out.screen.find("\x1b[31m"), std::string::npos) << out.screen;
      EXPECT_EQ(out.screen.find("\x07"), std::string::npos) << out.screen;
    }
  }
}
#endif

#ifndef _WIN32  // POSIX only
TEST(HardPaths, AFileNameNeitherSplitsNorSteersTheReasonLine) {
  // A list whose name holds an escape sequence and line feeds, locked by a
  // writer: the reason line names it. Mended: such a list ended the run as
  // runtime error 5; it is now skipped with its reason, as a missing one is,
  // and with no other list the run ends with 15.
  TempDir dir;
  WriteBytes(dir / "IMAIL.AR", AreaFileBytes({{"A", "A"}}));
  const std::string name = "RED\x1b[31mLIST\nON\nLINES.NA";
  WriteBytes(dir / name, "A a\r\n");
  const int fd = ::open((dir / name).c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  // Into a file: one reason line. Mended: the line feeds were shown as "?"
  // and the escape went out raw; every control byte is now written as \xNN.
  const auto file = RunProgram({name, "/LOG:q.log"}, dir.path(), kNoImail);
  EXPECT_EQ(file.exit_code, 15);
  EXPECT_EQ(file.error, "quilltag: cannot read RED\\x1B[31mLIST\\x0AON\\x0ALINES.NA: locked by another program\n"
                        "quilltag: no list could be read; nothing was written\n");
  // The log likewise, and its command line too.
  const std::string log = qt_test::ReadLog(dir / "q.log");
  EXPECT_EQ(log.find('\x1b'), std::string::npos) << log;
  EXPECT_NE(log.find("QTAG command line: RED\\x1B[31mLIST\\x0AON\\x0ALINES.NA /LOG:q.log\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("QTAG cannot read RED\\x1B[31mLIST\\x0AON\\x0ALINES.NA: locked"), std::string::npos) << log;
  // On a terminal: neither the escape nor the line feeds go out raw.
  for (const char* locale : {"C", "C.UTF-8"}) {
    SCOPED_TRACE(locale);
    const auto term = qt_test::RunOnTerminal({name}, dir.path(), {{"IMAIL", std::nullopt}, {"LC_ALL", locale}}, 80);
    EXPECT_EQ(term.exit_code, 15);
    EXPECT_EQ(term.screen.find("\x1b[31m"), std::string::npos) << term.screen;
    const std::size_t reason = term.screen.find("quilltag: cannot read RED");
    ASSERT_NE(reason, std::string::npos) << term.screen;
    const std::size_t end = term.screen.find('\n', reason);
    EXPECT_NE(term.screen.substr(reason, end - reason).find("LINES.NA: locked by another program"), std::string::npos)
        << term.screen;
  }
  ::close(fd);
}
#endif

#ifndef _WIN32  // POSIX only
TEST(HardPaths, TheKeyWaitTakesOneKeyAfterAStopAndAContinue) {
  TempDir dir;
  WriteBytes(dir / "IMAIL.AR", AreaFileBytes({{"A", "A"}}));
  WriteBytes(dir / "LIST.NA", "A a\r\n");
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // No memory for the list's buffer: the fatal-error screen waits.
    if (::chdir(dir.path().c_str()) != 0) _exit(127);
    ::unsetenv("IMAIL");
    ::execl(QUILLTAG_SEAM_EXE, QUILLTAG_SEAM_EXE, "refuse-memory", "LIST.NA", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string shown;
  char buf[4096];
  for (int waited = 0; shown.find("Press any key") == std::string::npos && waited < 5000; waited += 10) {
    pollfd pfd{master, POLLIN, 0};
    if (::poll(&pfd, 1, 10) > 0) {
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n > 0) shown.append(buf, static_cast<std::size_t>(n));
    }
  }
  ASSERT_NE(shown.find("Press any key"), std::string::npos) << shown;
  // Stopped, and continued once the shell has put its own mode in place.
  ::kill(pid, SIGSTOP);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
  termios shell{};
  ASSERT_EQ(::tcgetattr(master, &shell), 0);
  shell.c_lflag |= ICANON | ECHO;
  ASSERT_EQ(::tcsetattr(master, TCSANOW, &shell), 0);
  ::kill(pid, SIGCONT);
  ::usleep(200000);
  ASSERT_EQ(::write(master, "x", 1), 1);  // one key, no Enter
  const bool ended = qt_test::WaitForProgramOnTerminal(pid, master, 5, status);
  EXPECT_TRUE(ended) << "the key did not end the wait";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
}
#endif

#ifndef _WIN32  // POSIX only
// A terminal takes the pass's rows a block of records at a time: every row
// that stays arrives, whole and in order.
TEST(HardPaths, ALongPassOnATerminalShowsEveryRowInOrder) {
  TempDir dir;
  WriteQualifyingAreas(dir, 3000, "The description of area number");
  const auto file = RunProgram({"LIST.NA"}, dir.path(), kNoImail);
  ASSERT_EQ(file.exit_code, 0);
  const std::string transcript_new = ReadBytes(dir / kNew);
  std::filesystem::remove(dir / kNew);
  const auto term = qt_test::RunOnTerminal({"LIST.NA"}, dir.path(),
                                           {{"IMAIL", std::nullopt}, {"TERM", "xterm"}, {"LC_ALL", "C"}}, 80);
  EXPECT_EQ(term.exit_code, 0);
  // Each line as it stays: what follows the last erase of its row.
  std::string shown;
  std::size_t start = 0;
  while (start < term.screen.size()) {
    std::size_t nl = term.screen.find('\n', start);
    if (nl == std::string::npos) nl = term.screen.size();
    std::string line = term.screen.substr(start, nl - start);
    const std::size_t erase = line.rfind("\x1b[K");
    if (erase != std::string::npos) line = line.substr(erase + 3);
    while (!line.empty() && line.back() == '\r') line.pop_back();
    shown += line + "\n";
    start = nl + 1;
  }
  EXPECT_EQ(shown, file.screen);
  EXPECT_TRUE(ReadBytes(dir / kNew) == transcript_new);
}
#endif

// ------------------------------------------------------------- on the host

#ifndef _WIN32  // POSIX only
TEST(HostCommandLine, AbsolutePathsNameTheirFiles) {
  TempDir dir;
  const std::string here = AreaFileBytes({{"A", "A"}});
  const std::string there = AreaFileBytes({{"A", "A"}, {"B", "B"}});
  WriteBytes(dir / "IMAIL.AR", here);
  std::filesystem::create_directories(dir / "nas");
  std::filesystem::create_directories(dir / "forced.lists");
  WriteBytes(dir / "nas/IMAIL.AR", there);
  WriteBytes(dir / "forced.lists/fidonet.na", "A Alpha\r\nB Beta\r\n");
  const std::string list = dir / "forced.lists/fidonet.na";
  const std::string expected = WithDescription(there.substr(0, 2228), "Alpha") +
                               WithDescription(there.substr(2228), "Beta");
  for (const std::string& ia : {"/IA:'" + (dir / "nas/IMAIL.AR") + "'", "/ia=" + (dir / "nas/IMAIL.AR"),
                                "/IA:\"" + (dir / "nas/IMAIL.AR") + "\""}) {
    SCOPED_TRACE(ia);
    std::filesystem::remove(dir / kNew);
    const auto out = RunProgram({list, ia}, dir.path(), kNoImail);
    EXPECT_EQ(out.exit_code, 0) << out.screen;
    EXPECT_EQ(out.screen, Banner() + Replaced("A", "Alpha") + Replaced("B", "Beta") + kDone + Totals(2, 2));
    EXPECT_TRUE(ReadBytes(dir / kNew) == expected);
  }
  {
    SCOPED_TRACE("a path that names nothing is still a name, shown as typed");
    const auto out = RunProgram({dir / "none/x.na", "/IA:" + (dir / "nas/IMAIL.AR")}, dir.path(), kNoImail);
    EXPECT_EQ(out.exit_code, 15);
    EXPECT_EQ(out.screen, Banner() + NotFound(dir / "none/x.na") + Totals(0, 0));
    EXPECT_EQ(out.error.substr(0, out.error.find('\n') + 1), "quilltag: list not found: " + (dir / "none/x.na") + "\n");
  }
}
#endif

#ifdef _WIN32
const std::string kManual = "  See README.TXT, in the folder above quilltag.exe's\n";
#else
const std::string kManual = "  See man quilltag\n";
#endif

TEST(HostCommandLine, HelpAndVersion) {
  TempDir dir;
  auto out = RunProgram({"--help"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 0);
  // The syntax page as /? shows it, then the switches beyond it, one line
  // each.
  EXPECT_EQ(out.screen, Banner() + kSyntax +
                            "  Beyond this page:\n"
                            "  /UPDATE         Replaces IMAIL.AR itself, the old one kept as IMAIL.BAK\n"
                            "  /CP:<n>         IMAIL.AR's code page (437/850/852/865/866) for UTF-8 lists\n"
                            "  /LOG:<file>     Appends a record of the run to <file>\n"
                            "  /PREVIEW        Does the whole job and writes nothing\n"
                            "  /DASH           Takes a \"- \" off the front of each list description\n"
                            "  /FC:<file>      Fills the -d descriptions of a Husky fidoconfig instead\n"
                            "                  (/FC alone: the file FIDOCONFIG names); [NAME] from set\n"
            "                  lines and the environment is expanded, an area filled\n"
            "                  where its -d stands outside every [NAME]; /CP names the\n"
            "                  run's page that is not UTF-8 (a UTF-8 configuration takes\n"
            "                  lists in a code page from it, CP437 without /CP)\n"
                            "  /CM:<file>      Fills the DESCRIPTION lines of CrashMail II's\n"
                            "                  crashmail.prefs instead (/CM alone: CMCONFIGFILE, else\n"
                            "                  crashmail.prefs here); /UPDATE also holds <file>.busy\n"
                            "  /MX:<file>      Fills Maximus' message areas instead: Desc in msgarea.ctl\n"
                            "                  (run SILT after it), description in an areas.toml\n"
                            "  /NA:<list>      Names a list, as a word alone does\n"
            "  --version       The version, and nothing else\n"
                            "  Long forms, in any case: --forced --update --preview --dash (or with one\n"
                            "  dash: -update), --ia=<file> --log=<file> --cp=<n> --fc=<file>\n"
                            "  --cm=<file> --mx=<file>; -h: --help\n"
                            "  A mistyped switch (/UDPATE) or an abbreviated one (/U) stops the run\n"
            "  before anything is done (16)\n"
                            "  A list that begins PK 03 04 and holds a ZIP end record is a pack: its .NA\n"
                            "  members are read, one at a time; a pack over 64 MiB, or whose lists unpack\n"
                            "  to more, or cut short, is refused. No file is written through a link\n"
                            "  another user planted, nor through one that leads to no file.\n"
                            "  /UPDATE waits up to 60 s while another run (or, on Windows, IMAIL) holds\n"
                            "  the area file, clears what a killed run left, and leaves a read-only\n"
                            "  area file as it is (5).\n"
                            "\n"
                            "  Exit codes:\n"
                            "    0    done; IMAIL-AR.NEW (with /UPDATE the area file) is up to date\n"
                            "    1    not enough memory\n"
                            "    2-5  a file could not be opened (not found, path, handles, access);\n"
                            "         5 also: a link another user planted, a log FIFO nobody reads,\n"
                            "         a read-only area file, the area file held past the wait\n"
                            "    10   the description store could not be set up\n"
                            "    11   no list named\n"
                            "    12   the area file, or with /FC, /CM or /MX the configuration, was not\n"
                            "         found or could not be read\n"
                            "    13   IMAIL.CF names an IMAIL whose areas QUILLTAG does not read, or\n"
                            "         cannot tell (a folder, unreadable, too short)\n"
                            "    14   no list read holds a description\n"
                            "    15   none of the named lists could be read; nothing was written\n"
                            "    16   a switch mistyped or abbreviated, /CP names no code page, /LOG\n"
                            "         names no file, /FC none with FIDOCONFIG unset, /MX none, or two\n"
                            "         of /IA, /FC, /CM and /MX\n"
                            "    20   the description store is full\n"
                            "    100  the area file ends in an incomplete record\n"
                            "    101  a disk is full\n"
                            "    150  the file system is read-only\n"
                            "    162  a device failed\n"
                            "    255  stopped by Ctrl+C or a signal; with /UPDATE nothing changed\n"
                            "\n" +
                            kManual + "\n");
  out = RunProgram({"/?"}, dir.path(), kNoImail);
  EXPECT_EQ(out.screen, Banner() + kSyntax);
  out = RunProgram({"LIST.NA", "--version"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 0);
  EXPECT_EQ(out.screen, "QUILLTAG Version 1.00\n");
  // Only the whole word counts.
  out = RunProgram({"--helpme"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 12);
}

#ifdef _WIN32
// ----------------------------------------------------------------- Windows

// Another program that has the area file open for writing: the run waits
// for it (here a short while, through the seam) and then ends with 5.
TEST(Windows, AFileHeldOpenForWritingPastTheWaitGives5) {
  TempDir dir;
  WriteBytes(dir / "IMAIL.AR", AreaFileBytes({{"A", "A"}}));
  WriteBytes(dir / "LIST.NA", "A Alpha\r\n");
  const HANDLE h = ::CreateFileA((dir / "IMAIL.AR").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  qt_test::ProgramOptions seam;
  seam.command_line = std::string("\"") + QUILLTAG_SEAM_EXE + "\" lock-wait-ms=1500 LIST.NA";
  const auto out = RunProgram({}, dir.path(), kNoImail, "", 0, seam);
  ::CloseHandle(h);
  EXPECT_EQ(out.exit_code, 5);
  // Mended: the reason says how long the run waited, and names no QUILLTAG
  // run where the host shows none.
  EXPECT_EQ(out.error.rfind("Runtime error 005 at 0000:0240.\nquilltag: cannot read IMAIL.AR: another program holds "
                            "it; waited ",
                            0),
            0u)
      << out.error;
  EXPECT_FALSE(PathExists(dir / kNew));
}

// IMAIL tossing holds IMAIL.AR without sharing for a few seconds: /UPDATE
// started meanwhile waits and does its job. Mended: it ended at once with 5.
TEST(Windows, AnUpdateWaitsWhileIMailHoldsTheAreaFile) {
  TempDir dir;
  const std::string original = AreaFileBytes({{"A", "A"}, {"B", "B"}});
  WriteBytes(dir / "IMAIL.AR", original);
  WriteBytes(dir / "LIST.NA", "A Alpha\r\n");
  const HANDLE h = ::CreateFileA((dir / "IMAIL.AR").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  qt_test::ProgramOptions options;
  options.meanwhile = [h] {
    ::Sleep(4000);
    ::CloseHandle(h);
  };
  const auto out = RunProgram({"LIST.NA", "/UPDATE", "/IA:IMAIL.AR", "/LOG:Q.LOG"}, dir.path(), kNoImail, "", 0,
                              options);
  EXPECT_EQ(out.exit_code, 0) << out.error;
  EXPECT_EQ(out.error, "");
  EXPECT_TRUE(ReadBytes(dir / "IMAIL.AR") == WithDescription(original.substr(0, 2228), "Alpha") + original.substr(2228));
  EXPECT_TRUE(ReadBytes(dir / "IMAIL.BAK") == original);
  // Mended: IMAIL holding the file is no QUILLTAG run.
  EXPECT_NE(qt_test::ReadLog(dir / "Q.LOG").find(" s while IMAIL.AR was held\n"), std::string::npos)
      << qt_test::ReadLog(dir / "Q.LOG");
}

// A read-only area file is left as it is by /UPDATE.
TEST(Windows, AReadOnlyAreaFileIsLeftAsItIs) {
  TempDir dir;
  const std::string original = AreaFileBytes({{"A", "A"}});
  WriteBytes(dir / "IMAIL.AR", original);
  WriteBytes(dir / "LIST.NA", "A Alpha\r\n");
  ASSERT_TRUE(::SetFileAttributesA((dir / "IMAIL.AR").c_str(), FILE_ATTRIBUTE_READONLY));
  const auto out = RunProgram({"LIST.NA", "/UPDATE", "/IA:IMAIL.AR"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 5);
  EXPECT_EQ(out.error, "Runtime error 005 at 0000:0280.\nquilltag: IMAIL.AR is read-only; /UPDATE leaves it as it is\n");
  EXPECT_TRUE(ReadBytes(dir / "IMAIL.AR") == original);
  EXPECT_FALSE(PathExists(dir / "IMAIL.BAK"));
  ::SetFileAttributesA((dir / "IMAIL.AR").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Mended: a list held by another program ended the run with runtime error
// 5; it is skipped with its reason, as a missing list is, and the other
// lists are read.
TEST(Windows, AListHeldByAnotherProgramIsSkipped) {
  TempDir dir;
  WriteBytes(dir / "IMAIL.AR", AreaFileBytes({{"A", "A"}, {"B", "B"}}));
  WriteBytes(dir / "HELD.NA", "A Alpha\r\n");
  WriteBytes(dir / "LIST.NA", "B Beta\r\n");
  for (const DWORD share : {DWORD{0}, DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE}}) {
    SCOPED_TRACE(share);
    const HANDLE h = ::CreateFileA((dir / "HELD.NA").c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    auto out = RunProgram({"HELD.NA", "LIST.NA"}, dir.path(), kNoImail);
    EXPECT_EQ(out.exit_code, 0);
    EXPECT_EQ(out.screen, Banner() + NotFound("HELD.NA") + Replaced("B", "Beta") + kDone + Totals(1, 1));
    EXPECT_EQ(out.error.rfind("quilltag: cannot read HELD.NA: ", 0), 0u) << out.error;
    out = RunProgram({"HELD.NA"}, dir.path(), kNoImail);
    ::CloseHandle(h);
    EXPECT_EQ(out.exit_code, 15);
    EXPECT_NE(out.error.find("\nquilltag: no list could be read; nothing was written\n"), std::string::npos)
        << out.error;
  }
}

// cmd leaves a wildcard to the program: a "*" or "?" in a list name's last
// part gives the files that match, in name order; none matching is a list
// not found, told of by the pattern. Mended: the pattern was looked for as
// a file.
TEST(Windows, AWildcardInAListNameIsExpanded) {
  TempDir dir;
  std::filesystem::create_directories(dir / "LISTS");
  WriteBytes(dir / "IMAIL.AR", AreaFileBytes({{"A", "A"}, {"B", "B"}}));
  WriteBytes(dir / "LISTS/B.NA", "A From B\r\nB Beta\r\n");
  WriteBytes(dir / "LISTS/A.NA", "A Alpha\r\n");
  WriteBytes(dir / "LISTS/C.TXT", "B Not this one\r\n");
  auto out = RunProgram({"/LOG:Q.LOG", "LISTS\\*.NA"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 0) << out.error;
  EXPECT_EQ(out.screen, Banner() + Replaced("A", "Alpha") + Replaced("B", "Beta") + kDone + Totals(3, 2));
  const std::string log = qt_test::ReadLog(dir / "Q.LOG");
  EXPECT_LT(log.find("list LISTS\\A.NA"), log.find("list LISTS\\B.NA")) << log;
  out = RunProgram({"LISTS\\*.ZIP"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 15);
  EXPECT_EQ(out.screen, Banner() + NotFound("LISTS\\*.ZIP") + Totals(0, 0));
  EXPECT_EQ(out.error.rfind("quilltag: list not found: LISTS\\*.ZIP\n", 0), 0u) << out.error;
  // A list of comments only that sorts first is told of, and the lists
  // after it are read. Mended: it ended the night with 14.
  WriteBytes(dir / "LISTS/AAAREAD.NA", "; read me first\r\n");
  out = RunProgram({"LISTS\\*.NA"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 0) << out.error;
  EXPECT_EQ(out.screen, Banner() + "No Descriptions found in input file!\n" + Replaced("A", "Alpha") +
                            Replaced("B", "Beta") + kDone + Totals(3, 2));
}

// An area file named with a drive and forward slashes is that name, whole.
// Mended: /IA:C:/IMAIL/IMAIL.AR stopped with "did you mean /NA?".
TEST(Windows, AnAreaFileWithADriveAndSlashesIsTakenWhole) {
  TempDir dir;
  std::filesystem::create_directories(dir / "IMAIL");
  WriteBytes(dir / "IMAIL/IMAIL.AR", AreaFileBytes({{"A", "A"}}));
  WriteBytes(dir / "LIST.NA", "A Alpha\r\n");
  std::string area = dir.path() + "/IMAIL/IMAIL.AR";
  for (char& c : area) {
    if (c == '\\') c = '/';
  }
  qt_test::ProgramOptions options;
  options.command_line = std::string("\"") + QUILLTAG_EXE + "\" LIST.NA /IA:" + area + " /UPDATE";
  const auto out = RunProgram({}, dir.path(), kNoImail, "", 0, options);
  EXPECT_EQ(out.exit_code, 0) << out.error;
  EXPECT_EQ(out.error, "");
  EXPECT_TRUE(PathExists(dir / "IMAIL/IMAIL.BAK"));
}

// A name of 256 to 259 characters, which Windows allows, is read whole; a
// longer one is told of as too long. Mended: a word was cut at 255.
TEST(Windows, NamesAreWholeUpToWindowsOwnLimit) {
  TempDir dir;
  WriteBytes(dir / "IMAIL.AR", AreaFileBytes({{"A", "A"}}));
  const std::string folder = dir.path() + "\\";
  const std::string name = folder + std::string(257 - folder.size() - 3, 'n') + ".NA";
  ASSERT_EQ(name.size(), 257u);
  WriteBytes(name, "A Alpha\r\n");
  auto out = RunProgram({"\"" + name + "\""}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 0) << out.error;
  EXPECT_EQ(out.screen, Banner() + Replaced("A", "Alpha") + kDone + Totals(1, 1));
  const std::string too_long = folder + std::string(261 - folder.size() - 3, 'n') + ".NA";
  out = RunProgram({"\"" + too_long + "\""}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 3);
  EXPECT_EQ(out.error, "Runtime error 003 at 0000:0120.\nquilltag: cannot open " + too_long +
                           ": the name is longer than the 259 characters a file name may have here\n");
}

// Each append to the log takes a lock of the log's end: another program's
// lock is waited for, and no line is spliced.
TEST(Windows, AnAppendToTheLogWaitsForTheLockOfItsEnd) {
  TempDir dir;
  WriteBytes(dir / "IMAIL.AR", AreaFileBytes({{"A", "A"}}));
  WriteBytes(dir / "L.NA", "A Alpha\r\n");
  WriteBytes(dir / "Q.LOG", "");
  const HANDLE h = ::CreateFileA((dir / "Q.LOG").c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  OVERLAPPED at{};
  at.Offset = 0xFFFFFFFEu;
  at.OffsetHigh = 0x7FFFFFFEu;
  ASSERT_TRUE(::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at));
  qt_test::ProgramOptions options;
  options.meanwhile = [&] {
    ::Sleep(1500);
    // The test's own line goes in while it holds the lock, whole.
    DWORD n = 0;
    ::WriteFile(h, "another program's line\r\n", 24, &n, nullptr);
    ::UnlockFileEx(h, 0, 1, 0, &at);
  };
  const auto out = RunProgram({"/LOG:Q.LOG", "L.NA"}, dir.path(), kNoImail, "", 0, options);
  ::CloseHandle(h);
  EXPECT_EQ(out.exit_code, 0) << out.error;
  EXPECT_EQ(out.error, "");
  const std::string log = ReadBytes(dir / "Q.LOG");
  EXPECT_EQ(log.rfind("another program's line\r\n\r\n", 0), 0u) << log;
}

TEST(Windows, TheCommandTailIsTheRawCommandLine) {
  TempDir dir;
  WriteBytes(dir / "MY.AR", AreaFileBytes({{"A", "A"}}));
  WriteBytes(dir / "LIST.NA", "A Alpha\r\n");
  qt_test::ProgramOptions options;
  // The tail is the raw command line, read as Windows programs read quotes:
  // a whole switch in double quotes loses them (its value quoted the DOS
  // way within), and a list name in double quotes is that name.
  options.command_line = std::string("\"") + QUILLTAG_EXE + "\" LIST.NA \"/IA:'MY.AR'\" \"Q.NA\"";
  const auto out = RunProgram({}, dir.path(), kNoImail, "", 0, options);
  EXPECT_EQ(out.exit_code, 0);
  EXPECT_EQ(out.screen, Banner() + NotFound("Q.NA") + Replaced("A", "Alpha") + kDone + Totals(1, 1));
}

// An exact switch is never taken for a mistyped one: a value of /IA, /LOG
// or a list name that holds "/" is taken whole when it names an existing
// file (for /LOG, when its folder exists). Mended: /IA:imail/IMAIL.AR
// stopped with "did you mean /NA?", and lists/FSX.NA was read as
// listsSX.NA.
TEST(Windows, SlashesInNamesThatExistAreTakenWhole) {
  TempDir dir;
  std::filesystem::create_directories(dir / "imail");
  std::filesystem::create_directories(dir / "lists");
  std::filesystem::create_directories(dir / "logs");
  WriteBytes(dir / "imail/IMAIL.AR", AreaFileBytes({{"A", "A"}}));
  WriteBytes(dir / "lists/FSX.NA", "A Alpha\r\n");
  qt_test::ProgramOptions options;
  options.command_line = std::string("\"") + QUILLTAG_EXE + "\" /IA:imail/IMAIL.AR lists/FSX.NA /LOG:logs/q.log /UPDATE";
  const auto out = RunProgram({}, dir.path(), kNoImail, "", 0, options);
  EXPECT_EQ(out.exit_code, 0) << out.error;
  EXPECT_EQ(out.error, "");
  EXPECT_TRUE(PathExists(dir / "imail/IMAIL.BAK"));
  EXPECT_NE(qt_test::ReadLog(dir / "logs/q.log").find("filled A: Alpha"), std::string::npos);
}

// A log that another program holds without sharing is waited for a while,
// then the run goes on without it and says so. Mended: the run ended with 5
// at once, and the night's update was lost for a log.
TEST(Windows, ALogHeldByAnotherProgramCostsOnlyTheLog) {
  TempDir dir;
  WriteBytes(dir / "IMAIL.AR", AreaFileBytes({{"A", "A"}}));
  WriteBytes(dir / "LIST.NA", "A Alpha\r\n");
  WriteBytes(dir / "Q.LOG", "");
  const HANDLE h = ::CreateFileA((dir / "Q.LOG").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  qt_test::ProgramOptions seam;
  seam.command_line = std::string("\"") + QUILLTAG_SEAM_EXE + "\" lock-wait-ms=1500 LIST.NA /UPDATE /LOG:Q.LOG";
  const auto out = RunProgram({}, dir.path(), kNoImail, "", 0, seam);
  ::CloseHandle(h);
  EXPECT_EQ(out.exit_code, 0) << out.error;
  EXPECT_EQ(out.error, "quilltag: the log Q.LOG is held by another program; the run goes on without it\n");
  EXPECT_TRUE(PathExists(dir / "IMAIL.BAK"));
}

TEST(Windows, TheTranscriptHasCrLfLineEnds) {
  TempDir dir;
  const auto out = RunProgram({"/?"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 0);
  EXPECT_EQ(out.raw_screen.substr(0, 4), "\r\nQU");
  EXPECT_EQ(out.raw_screen.find("\n\n"), std::string::npos);
  EXPECT_EQ(out.screen, Banner() + kSyntax);
}
#endif

namespace {

// No control byte of a list reaches a file written or the screen: an
// escape sequence in a description (which IMAIL shows its callers, and
// which a terminal would obey) loses its control bytes before it is stored.
// Mended: descriptions kept them.
TEST(HostileLists, NoControlByteOfAListReachesAFileOrTheScreen) {
  TempDir dir;
  WriteBytes(dir / "IMAIL.AR", AreaFileBytes({{"A", "A"}}));
  WriteBytes(dir / "L.NA", "A Nice \x1b]0;PWNED\x07 \x1b[2J text\r\n");
  WriteBytes(dir / "config", "EchoArea A /a\n");
  auto out = RunProgram({"L.NA"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 0) << out.error;
  EXPECT_EQ(ReadBytes(dir / kNew), WithDescription(AreaFileBytes({{"A", "A"}}), "Nice ]0;PWNED [2J text"));
  EXPECT_EQ(out.raw_screen.find('\x1b'), std::string::npos);
  EXPECT_EQ(out.raw_screen.find('\x07'), std::string::npos);
  out = RunProgram({"/FC:config", "L.NA"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 0) << out.error;
  EXPECT_EQ(ReadBytes(dir / "config.new"), "EchoArea A /a -d \"Nice ]0;PWNED [[]2J text\"\n");
  EXPECT_EQ(out.raw_screen.find('\x1b'), std::string::npos);
  // A name shown on a screen written to a file has its control bytes
  // escaped, as on standard error.
  out = RunProgram({"L.NA", "X\x1b[2J.NA"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 0) << out.error;
  EXPECT_NE(out.screen.find("  -> X\\x1B[2J.NA\n"), std::string::npos) << out.screen;
  EXPECT_EQ(out.raw_screen.find('\x1b'), std::string::npos);
}

}  // namespace

namespace {

#ifndef _WIN32  // the test support starts another program than QUILLTAG on POSIX only; the code is the same
// quilltag-mkarea never writes over an area file unless told to, and its
// usage says what AREAS.TXT holds. Mended: it replaced a real area file
// without a word.
TEST(MkArea, WritesOverNothingUnlessForced) {
  TempDir dir;
  WriteBytes(dir / "AREAS.TXT", "A.ECHO\tAlpha\nB.ECHO\n");
  WriteBytes(dir / "IMAIL.AR", "a real area file");
  qt_test::ProgramOptions mkarea;
  mkarea.program = QUILLTAG_MKAREA_EXE;
  auto out = RunProgram({"AREAS.TXT", "IMAIL.AR"}, dir.path(), {}, "", 0, mkarea);
  EXPECT_EQ(out.exit_code, 1);
  EXPECT_EQ(out.error, "quilltag-mkarea: IMAIL.AR is there already; it is left as it is (--force writes over it)\n");
  EXPECT_EQ(ReadBytes(dir / "IMAIL.AR"), "a real area file");
  out = RunProgram({"--force", "AREAS.TXT", "IMAIL.AR"}, dir.path(), {}, "", 0, mkarea);
  EXPECT_EQ(out.exit_code, 0) << out.error;
  EXPECT_EQ(ReadBytes(dir / "IMAIL.AR").size(), 2u * 2228u);
  for (const char* help : {"--help", "/?"}) {
    out = RunProgram({help}, dir.path(), {}, "", 0, mkarea);
    EXPECT_EQ(out.exit_code, 0);
    EXPECT_NE(out.screen.find("its tag, a tab, and its description"), std::string::npos) << out.screen;
  }
  out = RunProgram({"AREAS.TXT"}, dir.path(), {}, "", 0, mkarea);
  EXPECT_EQ(out.exit_code, 2);
  EXPECT_NE(out.error.find("usage: quilltag-mkarea [--force] AREAS.TXT IMAIL.AR\n"), std::string::npos);
}
#endif

}  // namespace

namespace {

// What a killed run left of IMAIL-AR.NEW (its temporary file, which no
// live run holds) is cleared by the next run, as /UPDATE's are; a file of
// that shape that is no temporary of QUILLTAG's stays.
TEST(AreaPass, AKilledRunsTemporaryNewFileIsCleared) {
  TempDir dir;
  WriteBytes(dir / "IMAIL.AR", AreaFileBytes({{"A", "A"}}));
  WriteBytes(dir / "LIST.NA", "A Alpha\r\n");
  WriteBytes(dir / (kNew + ".quilltag-AbC123"), "half a file");
  WriteBytes(dir / (kNew + ".backup"), "the sysop's own");
  const auto out = RunProgram({"LIST.NA", "/LOG:q.log"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 0) << out.error;
  EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"IMAIL-AR.NEW", "IMAIL-AR.NEW.backup", "IMAIL.AR", "LIST.NA",
                                                           "q.log"}));
  EXPECT_NE(qt_test::ReadLog(dir / "q.log").find("IMAIL-AR.NEW.quilltag-AbC123, left by a QUILLTAG run that was stopped"),
            std::string::npos);
}

}  // namespace
