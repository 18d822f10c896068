// What an unattended run tells the sysop: names as typed, a reason line on
// standard error for every failing end, the words that look like switches
// but are none, areas without a description, rows that fit the terminal.
// build/quilltag run as a program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#ifndef _WIN32
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "test_support.h"

namespace {

// The helpers of the test support, by their own names.
using namespace qt_test;  // NOLINT(google-build-using-namespace)

const std::string kNoList = "quilltag: no list found: none of the lists named exists; nothing was written\n";

// ------------------------------------------------------------ names as typed

#ifndef _WIN32  // POSIX only
TEST(NamesAsTyped, APathIsOneNameAndIsShownAsTyped) {
  TempDir dir;
  WriteBytes(dir / "IMAIL.AR", AreaFileBytes({{"A", "A"}}));
  for (const std::string typed : {"/srv/fido/lists/fidonet.na", "../lists/NOPE.NA", "./lists/NOPE.NA",
                                  "/no/such/FORCED.NA", "./x/UPDATE"}) {
    SCOPED_TRACE(typed);
    const auto out = RunProgram({typed}, dir.path(), kNoImail);
    EXPECT_EQ(out.exit_code, 15);
    EXPECT_EQ(out.screen, Banner() + NotFound(typed) + Totals(0, 0));
    EXPECT_EQ(out.error, "quilltag: list not found: " + typed + "\n" + kNoList);
  }
}

TEST(NamesAsTyped, OtherShapesKeepTheSwitchRules) {
  TempDir dir;
  WriteBytes(dir / "IMAIL.AR", AreaFileBytes({{"A", "Own"}}));
  WriteBytes(dir / "LIST.NA", "A Alpha\n");
  // LIST.NA/FORCED is the list and /FORCED.
  auto out = RunProgram({"LIST.NA/FORCED"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 0);
  EXPECT_EQ(out.screen, Banner() + Replaced("A", "Alpha") + kDone + Totals(1, 1));
  EXPECT_EQ(out.error, "");
  // A switch that begins the word is a switch, even with a "/" behind it.
  out = RunProgram({"LIST.NA", "/FORCED/Q"}, dir.path(), kNoImail);
  EXPECT_EQ(out.screen, Banner() + Replaced("A", "Alpha") + kDone + Totals(1, 1));
  // LISTS/NA.TXT where no such file is loses /NA.TXT to /NA: the word LISTS
  // is left.
  out = RunProgram({"LISTS/NA.TXT"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 15);
  EXPECT_EQ(out.screen, Banner() + NotFound("LISTS") + Totals(0, 0));
  // Mended: where the file is there (found as files are found, each part
  // without regard to case), the word is that name, as typed.
  std::filesystem::create_directory(dir / "LISTS");
  WriteBytes(dir / "LISTS/NA.TXT", "A Alpha\n");
  for (const std::string typed : {"LISTS/NA.TXT", "lists/na.txt"}) {
    SCOPED_TRACE(typed);
    out = RunProgram({typed, "/FORCED"}, dir.path(), kNoImail);
    EXPECT_EQ(out.exit_code, 0);
    EXPECT_EQ(out.screen, Banner() + Replaced("A", "Alpha") + kDone + Totals(1, 1));
    EXPECT_EQ(out.error, "");
  }
  // The same file named as a path is read.
  out = RunProgram({"./LISTS/NA.TXT", "/FORCED"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 0);
  EXPECT_EQ(out.screen, Banner() + Replaced("A", "Alpha") + kDone + Totals(1, 1));
}

// The values of /IA and /LOG are the paths typed: a "/" or a blank in them
// neither ends them nor starts a switch. Mended: /IA:imail/IMAIL.AR looked
// for "imail", /LOG:logs/q.log wrote a log named "logs" and read "q.log" as a
// list, and /IA:'x/?y' showed the syntax page.
TEST(NamesAsTyped, SwitchValuesArePathsAsTyped) {
  TempDir dir;
  std::filesystem::create_directories(dir / "my imail");
  std::filesystem::create_directories(dir / "logs");
  std::filesystem::create_directories(dir / "my lists");
  std::filesystem::create_directories(dir / "lists2");
  const std::string areas = AreaFileBytes({{"A", "A"}});
  WriteBytes(dir / "my imail/IMAIL.AR", areas);
  WriteBytes(dir / "my lists/fidonet.na", "A Alpha\n");
  WriteBytes(dir / "lists2/fsx.na", "A Alpha\n");
  const std::string done = Banner() + Replaced("A", "Alpha") + kDone + Totals(1, 1);
  struct Case {
    std::vector<std::string> args;
    std::string log;  // the log the run writes, or none
  };
  const Case cases[] = {
      {{"/IA:" + (dir / "my imail/IMAIL.AR"), "my lists/fidonet.na"}, ""},
      {{"/ia='my imail/IMAIL.AR'", "LISTS2/FSX.NA"}, ""},
      {{"--ia=my imail/IMAIL.AR", "/LOG:logs/quilltag.log", "lists2/fsx.na"}, "logs/quilltag.log"},
      {{"/IA:\"my imail/IMAIL.AR\"", "/LOG:" + (dir / "my imail/q.log"), "lists2/fsx.na"}, "my imail/q.log"},
      {{"--log=logs/long.log", "/IA=my imail/IMAIL.AR", "lists2/fsx.na"}, "logs/long.log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    std::filesystem::remove(dir / "IMAIL-AR.NEW");
    const auto out = RunProgram(c.args, dir.path(), kNoImail);
    EXPECT_EQ(out.exit_code, 0) << out.error;
    EXPECT_EQ(out.error, "");
    EXPECT_EQ(out.screen, done);
    EXPECT_EQ(ReadBytes(dir / "IMAIL-AR.NEW"), WithDescription(areas, "Alpha"));
    if (!c.log.empty()) {
      EXPECT_NE(qt_test::ReadLog(dir / c.log).find("filled A: Alpha"), std::string::npos);
    }
  }
  // A "/?" inside a path is part of it: no syntax page, the area file as
  // typed not found.
  std::filesystem::remove(dir / "IMAIL-AR.NEW");
  const auto out = RunProgram({"/IA:'x/?y'", "lists2/fsx.na"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 12);
  EXPECT_EQ(out.error, "quilltag: area file not found: x/?y (named by /IA)\n");
  EXPECT_EQ(qt_test::Listing(dir.path()), (std::vector<std::string>{"lists2", "logs", "my imail", "my lists"}));
}

TEST(NamesAsTyped, TheAreaFileIsShownWithSlashes) {
  TempDir dir;
  WriteBytes(dir / "L.NA", "A Alpha\n");
  auto out = RunProgram({"L.NA"}, dir.path(), {{"IMAIL", "/srv/fido/none"}});
  EXPECT_EQ(out.exit_code, 12);
  EXPECT_EQ(out.screen, Banner() + "IMAIL Areas file not found.\n(/srv/fido/none/IMAIL.AR)\n");
  EXPECT_EQ(out.error, "quilltag: area file not found: /srv/fido/none/IMAIL.AR (from IMAIL=/srv/fido/none)\n");
  out = RunProgram({"L.NA", "/IA:/srv/fido/none/IMAIL.AR"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 12);
  EXPECT_EQ(out.screen, Banner() + "IMAIL Areas file not found.\n(/srv/fido/none/IMAIL.AR)\n");
  EXPECT_EQ(out.error, "quilltag: area file not found: /srv/fido/none/IMAIL.AR (named by /IA)\n");
  out = RunProgram({"L.NA"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 12);
  EXPECT_EQ(out.error, "quilltag: area file not found: IMAIL.AR in the current folder " +
                           std::filesystem::canonical(dir.path()).string() + " (IMAIL is not set, and no /IA names it)\n");
}
#endif

#ifdef _WIN32  // Windows only
const std::string kProgram = std::string("\"") + QUILLTAG_EXE + "\"";

TEST(NamesAsTyped, WindowsQuotesMakeOneName) {
  TempDir dir;
  WriteBytes(dir / "IMAIL.AR", AreaFileBytes({{"A", "A"}}));
  std::filesystem::create_directory(dir / "Program Files");
  WriteBytes(dir / "Program Files/x.na", "A Alpha\r\n");
  qt_test::ProgramOptions typed;
  // A name in quotes, with its blank.
  typed.command_line = kProgram + " \"Program Files\\x.na\"";
  auto out = RunProgram({}, dir.path(), kNoImail, "", 0, typed);
  EXPECT_EQ(out.exit_code, 0) << out.error;
  EXPECT_EQ(out.screen, Banner() + Replaced("A", "Alpha") + kDone + Totals(1, 1));
  // A whole switch in quotes, its value with a blank.
  std::filesystem::create_directory(dir / "My Areas");
  WriteBytes(dir / "My Areas/IMAIL.AR", AreaFileBytes({{"A", "A"}}));
  typed.command_line = kProgram + " \"/IA:My Areas\\IMAIL.AR\" \"Program Files\\x.na\"";
  out = RunProgram({}, dir.path(), kNoImail, "", 0, typed);
  EXPECT_EQ(out.exit_code, 0) << out.error;
  EXPECT_EQ(out.screen, Banner() + Replaced("A", "Alpha") + kDone + Totals(1, 1));
  // A missing name in quotes is one name, shown without its quotes.
  typed.command_line = kProgram + " \"C:\\Program Files\\Fido\\lists\\x.na\"";
  out = RunProgram({}, dir.path(), kNoImail, "", 0, typed);
  EXPECT_EQ(out.exit_code, 15);
  EXPECT_EQ(out.screen, Banner() + NotFound("C:\\Program Files\\Fido\\lists\\x.na") + Totals(0, 0));
  // A drive, a colon and "/": a name whole.
  typed.command_line = kProgram + " C:/FIDO/LISTS/WWIVNET.NA";
  out = RunProgram({}, dir.path(), kNoImail, "", 0, typed);
  EXPECT_EQ(out.exit_code, 15);
  EXPECT_EQ(out.screen, Banner() + NotFound("C:/FIDO/LISTS/WWIVNET.NA") + Totals(0, 0));
}
#endif

// ---------------------------------------------------- words that are no switch

TEST(StrangeSwitches, AreToldOfWithWhatTheRunMadeOfThem) {
  TempDir dir;
  WriteBytes(dir / "IMAIL.AR", AreaFileBytes({{"A", "A"}}));
  WriteBytes(dir / "LIST.NA", "A Alpha\n");
  struct Case {
    std::string word;
    std::string told;
  };
  const Case cases[] = {
      // Mended: /UDPATE and /FORCE, read as DPATE and ORCE before, now stop
      // the run (MistypedSwitches below); -h is --help.
      {"/Q", "/Q is not a switch of QUILLTAG; it was dropped"},
      {"/QUIET", "/QUIET is not a switch of QUILLTAG; it was read as the list name UIET"},
      {"-z", "-z is not a switch of QUILLTAG; it was read as the list name -z"},
      {"/FoRcEd/Q", "/FoRcEd/Q is not a switch of QUILLTAG; it was dropped"},
      {"--foo", "--foo is not a switch of QUILLTAG; it was read as the list name --foo"},
      {"lists/fidonet.na", "lists/fidonet.na holds a \"/\" that QUILLTAG reads as a switch; it was read as the list "
                           "name listsidonet.na"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    const auto out = RunProgram({"LIST.NA", c.word}, dir.path(), kNoImail);
    EXPECT_EQ(out.error.substr(0, out.error.find('\n') + 1), "quilltag: " + c.told + "\n");
  }
  // A word in which the parse finds a switch of ours exactly is never taken
  // for a mistyped one. Mended: /IA/X ended with "did you mean /NA?".
  const auto exact = RunProgram({"LIST.NA", "/IA/X"}, dir.path(), kNoImail);
  EXPECT_NE(exact.exit_code, 16);
  EXPECT_EQ(exact.error.find("did you mean"), std::string::npos) << exact.error;
  // Our own switches, in any case and form, say nothing.
  const auto out = RunProgram({"LIST.NA", "/forced-", "/NA:X", "/ia", "/FORCEDX", "--version"}, dir.path(), kNoImail);
  EXPECT_EQ(out.error, "");
}

// A switch of ours mistyped ends the run before anything is opened, read or
// written: standard output holds only the banner.
TEST(MistypedSwitches, StopTheRunBeforeAnythingIsDone) {
  TempDir dir;
  const std::string areas = AreaFileBytes({{"A", "A"}});
  WriteBytes(dir / "IMAIL.AR", areas);
  WriteBytes(dir / "LIST.NA", "A Alpha\n");
  // Mended: the suggestion is in the form typed (--update for --updte);
  // an abbreviation (/U, /P, /F) stops the run too, naming every switch it
  // begins: /U was dropped and the run went on without the update asked for.
  const std::pair<std::string, std::string> cases[] = {
      {"/UDPATE", "/UPDATE"}, {"/PERVIEW", "/PREVIEW"}, {"/FORCE", "/FORCED"}, {"/Forcd", "/FORCED"},
      {"--updte", "--update"}, {"/I:x", "/IA"}, {"/LOOG:q.log", "/LOG"},
      {"/U", "/UPDATE"}, {"/upd", "/UPDATE"}, {"/P", "/PREVIEW"}, {"/PREV", "/PREVIEW"}, {"/F", "/FORCED or /FC"},
      {"-u", "--update"}, {"--upd", "--update"}, {"/I", "/IA"}, {"/L", "/LOG"}, {"/D", "/DASH"},
  };
  for (const auto& [word, meant] : cases) {
    SCOPED_TRACE(word);
    const auto out = RunProgram({"/UPDATE", "LIST.NA", word, "/LOG:q.log", "/?"}, dir.path(), kNoImail);
    EXPECT_EQ(out.exit_code, 16);
    EXPECT_EQ(out.screen, Banner());
    EXPECT_EQ(out.error, "quilltag: " + word + " is not a switch of QUILLTAG; did you mean " + meant +
                             "? Nothing was done\n");
    EXPECT_EQ(qt_test::Listing(dir.path()), (std::vector<std::string>{"IMAIL.AR", "LIST.NA"}));
    EXPECT_EQ(ReadBytes(dir / "IMAIL.AR"), areas);
  }
}

// The long forms Linux users type are our switches, in any case.
TEST(LongForms, AreTheSwitchesTheyName) {
  TempDir dir;
  WriteBytes(dir / "IMAIL.AR", AreaFileBytes({{"A", "Own"}}));
  WriteBytes(dir / "LIST.NA", "A - Alpha\n");
  auto out = RunProgram({"--preview", "--FORCED", "-dash", "--log=q.log", "--ia=IMAIL.AR", "LIST.NA"}, dir.path(),
                        kNoImail);
  EXPECT_EQ(out.exit_code, 0) << out.error;
  EXPECT_EQ(out.error, "");
  EXPECT_NE(out.screen.find("Preview: 1 description would be filled in IMAIL.AR; nothing written."),
            std::string::npos) << out.screen;
  EXPECT_NE(qt_test::ReadLog(dir / "q.log").find("filled A: Alpha"), std::string::npos);
  EXPECT_FALSE(PathExists(dir / "IMAIL-AR.NEW"));
  out = RunProgram({"--update", "LIST.NA", "--forced", "--cp=437"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 0) << out.error;
  EXPECT_TRUE(PathExists(dir / "IMAIL.BAK"));
  // -h is --help: the syntax page and the switches beyond it, exit 0.
  const auto help = RunProgram({"-h"}, dir.path(), kNoImail);
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.screen, RunProgram({"--help"}, dir.path(), kNoImail).screen);
  EXPECT_NE(help.screen.find("--update"), std::string::npos);
}

// ----------------------------------------------------------- reason lines

TEST(ReasonLines, EveryFailingEndSaysWhy) {
  TempDir dir;
  WriteBytes(dir / "IMAIL.AR", AreaFileBytes({{"A", "A"}}));
  WriteBytes(dir / "EMPTY.NA", "; nothing here\r\n");
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string error;
  };
  const Case cases[] = {
      {{}, 11, "quilltag: no list named; quilltag --help shows how to name them\n"},
      {{"EMPTY.NA"}, 14, "quilltag: no list read holds a description; nothing was written\n"},
      // Mended: the known pages are listed.
      {{"EMPTY.NA", "/CP:999"}, 16,
       "quilltag: unknown code page in /CP: 999; QUILLTAG knows 437, 850, 852, 865 and 866\n"},
      {{"EMPTY.NA", "/CP:"}, 16, "quilltag: /CP needs a code page, as /CP:437\n"},
      {{"EMPTY.NA", "/IA:NOPE.AR"}, 12, "quilltag: area file not found: NOPE.AR (named by /IA)\n"},
      {{"NOPE.NA"}, 15, "quilltag: list not found: NOPE.NA\n" + kNoList},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "no words" : c.args[0] + " " + c.args.back());
    const auto out = RunProgram(c.args, dir.path(), kNoImail);
    EXPECT_EQ(out.exit_code, c.exit_code);
    EXPECT_EQ(out.error, c.error);
    EXPECT_FALSE(PathExists(dir / "IMAIL-AR.NEW"));
  }
}

#ifndef _WIN32  // POSIX only: the names as the POSIX host shows them
// Every message names the cause it found. Mended: a folder was "not
// found", /IA and /CP without a value named the wrong thing, and the
// IMAIL.CF line read as a contradiction.
TEST(ReasonLines, NameTheCauseFound) {
  TempDir dir;
  WriteBytes(dir / "IMAIL.AR", AreaFileBytes({{"A", "A"}}));
  WriteBytes(dir / "L.NA", "A Alpha\r\n");
  std::filesystem::create_directories(dir / "LISTS.NA");
  std::filesystem::create_directories(dir / "imail/IMAIL.AR");
  std::filesystem::create_directories(dir / "v6");
  WriteBytes(dir / "v6/IMAIL.AR", AreaFileBytes({{"A", "A"}}));
  WriteBytes(dir / "v6/IMAIL.CF", std::string("\x01\x55\x06\x00", 4));
  const std::string imail_dir = dir / "imail";
  const ReasonCase cases[] = {
      {{"LISTS.NA"}, kNoImail, 15,
       "quilltag: list is a folder: LISTS.NA\nquilltag: no list could be read; nothing was written\n"},
      {{"L.NA", "/IA:imail"}, kNoImail, 12, "quilltag: area file is a folder: imail (named by /IA)\n"},
      {{"L.NA"}, {{"IMAIL", imail_dir}}, 12,
       "quilltag: area file is a folder: " + imail_dir + "/IMAIL.AR (from IMAIL=" + imail_dir + ")\n"},
      {{"L.NA"}, {{"IMAIL", dir / "L.NA"}}, 12,
       "quilltag: area file not found: " + (dir / "L.NA") + "/IMAIL.AR (IMAIL=" + (dir / "L.NA") +
           " names a file; it names the folder that holds IMAIL.AR)\n"},
      {{"L.NA", "/LOG:imail"}, kNoImail, 5,
       "Runtime error 005 at 0000:0310.\nquilltag: cannot open the log imail: it is a folder\n"},
      {{"L.NA", "/CP"}, kNoImail, 16, "quilltag: /CP needs a code page, as /CP:437\n"},
      {{"L.NA", "/CP", "437"}, kNoImail, 16, "quilltag: /CP needs a code page, as /CP:437\n"},
      {{"L.NA", "/IA:v6/IMAIL.AR"}, kNoImail, 13,
       // Mended: the range is said one way, as on the screen.
       "quilltag: v6/IMAIL.CF is of structure 6 (IMAIL 1.85 and later); QUILLTAG reads structure 5 (IMAIL 1.70 "
       "to 1.84)\n"},
  };
  for (const ReasonCase& c : cases) {
    SCOPED_TRACE(c.args.back());
    const auto out = RunProgram(c.args, dir.path(), c.env);
    EXPECT_EQ(out.exit_code, c.exit_code);
    EXPECT_EQ(out.error, c.error);
    EXPECT_FALSE(PathExists(dir / "IMAIL-AR.NEW"));
  }
  // /IA without a file: the default was used, and the sysop hears which.
  std::filesystem::create_directories(dir / "empty");
  WriteBytes(dir / "empty/L.NA", "A Alpha\r\n");
  const std::string empty = std::filesystem::canonical(dir / "empty").string();
  const auto out = RunProgram({"/IA", "/srv/fido/imail/IMAIL.AR", "L.NA"}, dir / "empty", {{"IMAIL", imail_dir}});
  EXPECT_EQ(out.exit_code, 12);
  EXPECT_EQ(out.error, "quilltag: /IA names no file (write /IA:<file>); the area file is IMAIL.AR in the current "
                       "folder " + empty + "\nquilltag: area file not found: IMAIL.AR in the current folder " + empty +
                       " (/IA named no file, so the default was used; write /IA:<file>)\n");
}
#endif

#ifndef _WIN32  // POSIX only
// A log that takes both outputs reads in the run's order.
TEST(ReasonLines, ALogOfBothOutputsIsInTheRunsOrder) {
  TempDir dir;
  WriteBytes(dir / "IMAIL.AR", AreaFileBytes({{"A", "A"}}));
  // Letters CP865 lacks bring a line on the /CP that keeps them.
  WriteBytes(dir / "U.NA", "A Caf\xC3\xA9 \xC5\x81\n");
  const std::string command = "cd '" + dir.path() + "' && '" + QUILLTAG_EXE + "' U.NA NOPE.NA > log 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(ReadBytes(dir / "log"),
            Banner() +
                "quilltag: U.NA holds letters that CP865 lacks; they were written as their base letters or \"?\"; "
                "/CP:852 names a code page that keeps them\n" +
                NotFound("NOPE.NA") + "quilltag: list not found: NOPE.NA\n" + Replaced("A", "Caf\x82 ?") + kDone +
                Totals(1, 1));
}
#endif

#ifndef _WIN32  // POSIX only
// A scheduled batch: the keyboard is a terminal, the screen goes to a log.
// Nobody sees "Press any key", so the fatal-error screen does not wait.
TEST(ReasonLines, TheFatalScreenWaitsOnlyWhenItCanBeSeen) {
  TempDir dir;
  WriteBytes(dir / "IMAIL.AR", AreaFileBytes({{"A", "A"}}));
  WriteBytes(dir / "LIST.NA", "A a\r\n");
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::chdir(dir.path().c_str()) != 0) _exit(127);
    const int log = ::open("screen.log", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (log < 0 || ::dup2(log, 1) < 0) _exit(127);
    ::unsetenv("IMAIL");
    ::execl(QUILLTAG_SEAM_EXE, QUILLTAG_SEAM_EXE, "refuse-memory", "LIST.NA", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  const bool ended = qt_test::WaitForProgramOnTerminal(pid, master, 5, status);
  EXPECT_TRUE(ended) << "the run waited for a key nobody was asked for";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_EQ(ReadBytes(dir / "screen.log"), Banner() + "Error : Not enough memory.\n Press any key...\n");
}
#endif

// ------------------------------------------------- areas without a description

TEST(BareAreas, AnEmptyOrBlankDescriptionIsFilled) {
  TempDir dir;
  const std::string areas = AreaFileBytes({{"EMPTY", ""}, {"BLANK", "   "}, {"TABS", " \t "}, {"OWN", "Own words"}});
  WriteBytes(dir / "IMAIL.AR", areas);
  WriteBytes(dir / "L.NA", "EMPTY Filled one\nBLANK Filled two\nTABS Filled three\nOWN Not taken\n");
  const auto out = RunProgram({"L.NA"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 0);
  EXPECT_EQ(out.screen, Banner() + Replaced("EMPTY", "Filled one") + Replaced("BLANK", "Filled two") +
                            Replaced("TABS", "Filled three") + kDone + Totals(4, 3));
  const std::string expected = WithDescription(areas.substr(0, 2228), "Filled one") +
                               WithDescription(areas.substr(2228, 2228), "Filled two") +
                               WithDescription(areas.substr(4456, 2228), "Filled three") + areas.substr(6684);
  EXPECT_TRUE(ReadBytes(dir / "IMAIL-AR.NEW") == expected);
}

// --------------------------------------------------------- narrow terminals

#ifndef _WIN32  // POSIX only
// The rows a terminal keeps, each what follows the last erase of its line.
std::vector<std::string> RowsKept(const std::string& bytes) {
  std::vector<std::string> rows;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t nl = bytes.find('\n', start);
    if (nl == std::string::npos) nl = bytes.size();
    std::string line = bytes.substr(start, nl - start);
    const std::size_t erase = line.rfind("\x1b[K");
    if (erase != std::string::npos) line = line.substr(erase + 3);
    while (!line.empty() && line.back() == '\r') line.pop_back();
    rows.push_back(line);
    start = nl + 1;
  }
  return rows;
}

TEST(NarrowTerminal, AReplacedAreaTakesOneRowThatFits) {
  TempDir dir;
  WriteBytes(dir / "IMAIL.AR", AreaFileBytes({{"SHORT", "SHORT"}, {"LONGER.TAG", "LONGER.TAG"}}));
  WriteBytes(dir / "L.NA", "SHORT Fits\nLONGER.TAG A description far too long for a narrow screen to hold\n");
  const auto term = qt_test::RunOnTerminal({"L.NA"}, dir.path(),
                                           {{"IMAIL", std::nullopt}, {"TERM", "xterm"}, {"LC_ALL", "C"}}, 60);
  EXPECT_EQ(term.exit_code, 0);
  const std::vector<std::string> rows = RowsKept(term.screen);
  // Rows 4 and 5 are the two areas': each at most 60 columns, the cut one
  // ending in the marker in the last column.
  ASSERT_GE(rows.size(), 6u);
  EXPECT_EQ(rows[3], "Processing ... SHORT -> Fits" + std::string(60 - 20 - 5 - 4, ' '));
  const std::string cut = "Processing ... LONGER.TAG -> " + std::string("A description far too long for a narrow screen").substr(0, 30);
  EXPECT_EQ(rows[4], cut + "?");
  EXPECT_EQ(rows[5].rfind("Processing ... Done!", 0), 0u) << rows[5];
}
#endif

}  // namespace
