// /UPDATE run as a program: the area file it read replaced in place, the
// old one kept whole as its backup, owner, mode and links kept, nothing
// written through a name another user could have planted, and every file
// as it was when the run does not complete. Also the IMAIL version guard
// and the path mend that finds a file without regard to case.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <functional>

#include "test_support.h"

namespace {

// The helpers of the test support, by their own names.
using namespace qt_test;  // NOLINT(google-build-using-namespace)

using Env = std::map<std::string, std::optional<std::string>>;

const std::string kAreas = AreaFileBytes({{"A", "A"}, {"B", "Own"}});
const std::string kUpdated = WithDescription(kAreas.substr(0, 2228), "Alpha") + kAreas.substr(2228);
const std::string kOldBackup = "the backup of an earlier run";

// name in dir as the run names it on the screen: IMAIL's folder has its
// slashes made backslashes, which Windows keeps and POSIX turns back.
std::string Named(const std::string& dir, const std::string& name) {
#ifdef _WIN32
  std::string dos = dir + "\\" + name;
  for (char& c : dos) {
    if (c == '/') c = '\\';
  }
  return dos;
#else
  return dir + "/" + name;
#endif
}

// A line of the program's own as a transcript takes it: whole, however
// long.
std::string OnScreen(const std::string& line) { return line + "\n"; }

std::string UpdatedLine(const std::string& target, const std::string& backup) {
  return OnScreen("Updated " + target + ", the old one kept as " + backup + ".");
}

// A mail system's folder and a work folder to run in, with one list.
struct System {
  TempDir root;
  std::string imail = root / "imail";
  std::string work = root / "work";
  System() {
    std::filesystem::create_directories(imail);
    std::filesystem::create_directories(work);
    WriteBytes(work + "/LIST.NA", "A Alpha\r\n");
  }
  Env ImailEnv() const { return {{"IMAIL", imail}}; }
  // The area file with the backup of an earlier run beside it, and the list.
  void WriteWithOldBackup(const std::string& areas, const std::string& list) const {
    WriteBytes(imail + "/IMAIL.AR", areas);
    WriteBytes(imail + "/IMAIL.BAK", kOldBackup);
    WriteBytes(work + "/LIST.NA", list);
  }
  // The area file and the earlier backup as they were, nothing beside them.
  void ExpectLeftAsTheyWere(const std::string& areas) const {
    EXPECT_TRUE(ReadBytes(imail + "/IMAIL.AR") == areas);
    EXPECT_TRUE(ReadBytes(imail + "/IMAIL.BAK") == kOldBackup);
    EXPECT_EQ(Listing(imail), (std::vector<std::string>{"IMAIL.AR", "IMAIL.BAK"}));
  }
};

TEST(Update, ReplacesTheAreaFileItReadAndKeepsTheOldOneAsItsBackup) {
  struct Case {
    const char* name;
    std::string area;                // the area file in the mail folder
    std::vector<std::string> extra;  // more words on the command line
    bool other_folder;               // /IA names a file in another folder
    bool old_backup;                 // a backup of an earlier run is there
    std::string backup;              // the backup's name
  };
  const Case cases[] = {
      {"IMAIL names the folder", "IMAIL.AR", {"/UPDATE"}, false, false, "IMAIL.BAK"},
      {"an old backup is replaced", "IMAIL.AR", {"/update"}, false, true, "IMAIL.BAK"},
      {"/IA names the area file", "OTHER.AR", {"/Update"}, true, false, "OTHER.BAK"},
#ifndef _WIN32
      {"the area file found in lower case", "imail.ar", {"/UPDATE"}, false, false, "imail.bak"},
      {"an old backup found in lower case", "IMAIL.AR", {"/UPDATE"}, false, true, "imail.bak"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    System sys;
    const std::string folder = c.other_folder ? sys.root / "other" : sys.imail;
    std::filesystem::create_directories(folder);
    WriteBytes(folder + "/" + c.area, kAreas);
    if (c.old_backup) WriteBytes(folder + "/" + c.backup, kOldBackup);
    // The mail folder of IMAIL keeps an area file of its own, which /IA
    // must leave alone.
    if (c.other_folder) WriteBytes(sys.imail + "/IMAIL.AR", kAreas);
    std::vector<std::string> args = {"LIST.NA"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    if (c.other_folder) args.push_back("/IA:" + Named(folder, c.area));
    const auto out = RunProgram(args, sys.work, sys.ImailEnv());
    EXPECT_EQ(out.exit_code, 0) << out.error;
    EXPECT_EQ(out.screen, Banner() + Replaced("A", "Alpha") + kDone + Totals(1, 1) +
                              UpdatedLine(Named(folder, c.area), Named(folder, c.backup)));
    EXPECT_EQ(out.error, "");
    EXPECT_TRUE(ReadBytes(folder + "/" + c.area) == kUpdated);
    EXPECT_TRUE(ReadBytes(folder + "/" + c.backup) == kAreas);
    std::vector<std::string> names = {c.area, c.backup};
    std::sort(names.begin(), names.end());
    EXPECT_EQ(Listing(folder), names);
    // Nothing in the folder the run started in.
    EXPECT_EQ(Listing(sys.work), std::vector<std::string>{"LIST.NA"});
    if (c.other_folder) {
      EXPECT_TRUE(ReadBytes(sys.imail + "/IMAIL.AR") == kAreas);
      EXPECT_EQ(Listing(sys.imail), std::vector<std::string>{"IMAIL.AR"});
    }
  }
}

TEST(Update, LeavesTheAreaFileAloneWhenNoListOrNoNewDescriptionComes) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string list;
    int exit_code;
    std::string screen_after_banner;  // with the area file's name for @
  };
  const Case cases[] = {
      {"no tag of the list is an area's", {"LIST.NA", "/UPDATE"}, "X Other\r\n", 0, kDone + Totals(1, 0) + "@ left as it was: no new description.\n"},
      // /FORCED gives area A the description it already holds. Mended: it
      // was counted and shown as new; now it is no change, neither shown
      // nor counted.
      {"the same description again", {"LIST.NA", "/UPDATE", "/FORCED"}, "A A\r\n", 0,
       kDone + Totals(1, 0) + "@ left as it was: every description found was already there.\n"},
      {"no list found", {"MISSING.NA", "/UPDATE"}, "", 15,
       NotFound("MISSING.NA") + Totals(0, 0) + "@ left as it was: no list found.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    System sys;
    sys.WriteWithOldBackup(kAreas, c.list);
#ifndef _WIN32
    struct stat before {};
    ASSERT_EQ(::stat((sys.imail + "/IMAIL.AR").c_str(), &before), 0);
#endif
    const auto out = RunProgram(c.args, sys.work, sys.ImailEnv());
    EXPECT_EQ(out.exit_code, c.exit_code);
    std::string expected = c.screen_after_banner;
    const std::size_t at = expected.find('@');
    const std::size_t end = expected.find('\n', at);
    expected.replace(at, end + 1 - at,
                     OnScreen(Named(sys.imail, "IMAIL.AR") + expected.substr(at + 1, end - at - 1)));
    EXPECT_EQ(out.screen, Banner() + expected);
    sys.ExpectLeftAsTheyWere(kAreas);
    EXPECT_EQ(Listing(sys.work), std::vector<std::string>{"LIST.NA"});
#ifndef _WIN32
    struct stat after {};
    ASSERT_EQ(::stat((sys.imail + "/IMAIL.AR").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
#endif
  }
}

// Only a change is counted. Mended: an area whose description the list
// gives as it already stands (a description that begins with its tag, or
// /FORCED on a description already there) was shown and counted as new on
// every run, above "left as it was".
TEST(Update, TheSameTextAgainIsNoChange) {
  const std::string long_text(70, 'x');
  const std::string areas =
      AreaFileBytes({{"IPV6", "IPV6 in General"}, {"Z1BONE", "Z1BONE"}, {"LONG", "LONG " + long_text.substr(0, 55)},
                     {"B", "Beta"}, {"C", "C"}});
  const std::string list = "IPV6 IPV6 in General\r\nZ1BONE Z1BONE\r\nLONG LONG " + long_text + "\r\nB Beta\r\n";
  System sys;
  sys.WriteWithOldBackup(areas, list);
  auto out = RunProgram({"LIST.NA", "/UPDATE", "/LOG:q.log"}, sys.work, sys.ImailEnv());
  EXPECT_EQ(out.exit_code, 0);
  EXPECT_EQ(out.screen, Banner() + kDone + Totals(4, 0) +
                            OnScreen(Named(sys.imail, "IMAIL.AR") +
                                     " left as it was: every description found was already there."));
  sys.ExpectLeftAsTheyWere(areas);
  // Neither filled nor bare in the log; C, which no list carries, is bare.
  const std::string log = qt_test::ReadLog(sys.work + "/q.log");
  EXPECT_EQ(log.find("QTAG filled"), std::string::npos) << log;
  EXPECT_NE(log.find("QTAG bare C\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("bare IPV6"), std::string::npos) << log;
  EXPECT_NE(log.find("summary: 5 areas, 0 filled, 1 still bare"), std::string::npos) << log;
  // /FORCED with one area changed counts that one.
  WriteBytes(sys.work + "/LIST.NA", list + "C Gamma\r\n");
  out = RunProgram({"LIST.NA", "/FORCED"}, sys.work, sys.ImailEnv());
  EXPECT_EQ(out.exit_code, 0);
  EXPECT_EQ(out.screen, Banner() + Replaced("C", "Gamma") + kDone + Totals(5, 1));
}

// A real list, twice: the second run finds nothing new.
TEST(Update, ARealListTwiceFillsNothingTheSecondTime) {
  const std::string na = std::string(QUILLTAG_NA_DIR) + "/fidonet-zone3_vision3.na";
  if (!PathExists(na)) GTEST_SKIP() << "no shared lists";
  const std::string text = ReadBytes(na);
  std::vector<qt_test::Area> areas;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find_first_of("\r\n", at), text.size());
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const std::size_t blank = line.find_first_of(" \t");
    if (line.empty() || line[0] == ';' || blank == std::string::npos || blank > 40) continue;
    areas.push_back({line.substr(0, blank), line.substr(0, blank)});
  }
  ASSERT_GT(areas.size(), 100u);
  System sys;
  sys.WriteWithOldBackup(AreaFileBytes(areas), text);
  auto out = RunProgram({"LIST.NA", "/UPDATE"}, sys.work, sys.ImailEnv());
  EXPECT_EQ(out.exit_code, 0) << out.error;
  EXPECT_EQ(out.screen.find("Total new descriptions added : 0\n"), std::string::npos) << out.screen;
  out = RunProgram({"LIST.NA", "/UPDATE"}, sys.work, sys.ImailEnv());
  EXPECT_EQ(out.exit_code, 0) << out.error;
  EXPECT_NE(out.screen.find("Total new descriptions added : 0\n"), std::string::npos) << out.screen;
  EXPECT_NE(out.screen.find("left as it was: every description found was already there."), std::string::npos)
      << out.screen;
}

TEST(Update, WithoutUpdateEveryListMissingEndsWith15Too) {
  System sys;
  WriteBytes(sys.imail + "/IMAIL.AR", kAreas);
  const auto out = RunProgram({"MISSING.NA"}, sys.work, sys.ImailEnv());
  EXPECT_EQ(out.exit_code, 15);
  EXPECT_EQ(out.screen, Banner() + NotFound("MISSING.NA") + Totals(0, 0));
  EXPECT_EQ(Listing(sys.work), std::vector<std::string>{"LIST.NA"});
}

// ------------------------------------------------------------ the IMAIL guard

// An IMAIL.CF that is there but cannot tell the version never lets the run
// go on without a word: a folder, a file that cannot be read, a short one.
TEST(ImailVersion, AnIMailCfThatCannotBeReadStopsTheRun) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;  // makes IMAIL.CF at the path
    std::string why;  // after the file's name
  };
#ifndef _WIN32
  int held = -1;
#endif
  const Case cases[] = {
      {"a folder", [](const std::string& cf) { std::filesystem::create_directory(cf); }, " is not a file"},
      {"short", [](const std::string& cf) { WriteBytes(cf, "\x01"); }, " is shorter than its version field"},
#ifndef _WIN32
      {"locked by a writer",
       [&held](const std::string& cf) {
         WriteBytes(cf, std::string("\x01\x4B\x05\x02", 4));
         held = ::open(cf.c_str(), O_RDWR);
         ASSERT_EQ(::flock(held, LOCK_EX), 0);
       },
       ": locked by another program"},
#endif
  };
  for (const Case& c : cases) {
    for (const bool update : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (update ? " /UPDATE" : ""));
      System sys;
      sys.WriteWithOldBackup(kAreas, "A Alpha\r\n");
      const std::string cf = sys.imail + "/IMAIL.CF";
      c.make(cf);
      std::vector<std::string> args = {"LIST.NA"};
      if (update) args.push_back("/UPDATE");
      qt_test::ProgramOptions options;
#ifndef _WIN32
      // A file held by another is waited for: here a short while.
      options.program = QUILLTAG_SEAM_EXE;
      args = {"lock-wait-ms=300", "LIST.NA"};
      if (update) args.push_back("/UPDATE");
#endif
      const auto out = RunProgram(args, sys.work, sys.ImailEnv(), "", 0, options);
#ifndef _WIN32
      if (held >= 0) ::close(held);
      held = -1;
#endif
      EXPECT_EQ(out.exit_code, 13);
      EXPECT_EQ(out.screen, Banner() + "IMAIL.CF: the IMAIL version cannot be checked.\n");
      const std::string shown = Named(sys.imail, "IMAIL.CF");
      const std::string why = std::string(c.why).rfind(":", 0) == 0 ? "cannot read " + shown + c.why : shown + c.why;
      EXPECT_EQ(out.error, "quilltag: cannot check the IMAIL version: " + why + "\n");
      EXPECT_TRUE(ReadBytes(sys.imail + "/IMAIL.AR") == kAreas);
      EXPECT_TRUE(ReadBytes(sys.imail + "/IMAIL.BAK") == kOldBackup);
      EXPECT_EQ(Listing(sys.work), std::vector<std::string>{"LIST.NA"});
    }
  }
}

TEST(ImailVersion, OnlyTheAreasOfStructure5AreRead) {
  struct Case {
    const char* name;
    std::string config_name;
    std::string config;  // IMAIL.CF's bytes
    bool update;
    int exit_code;
    std::string line;  // the line of exit 13
  };
  const Case cases[] = {
      {"IMAIL 1.60", "IMAIL.CF", std::string("\x01\x3C\x04\x01", 4) + "rest", false, 13,
       "IMAIL.CF: IMAIL 1.60, structure 4.01; QUILLTAG reads IMAIL 1.70 to 1.84 only.\n"},
      {"IMAIL 1.85", "IMAIL.CF", std::string("\x01\x55\x06\x00", 4), true, 13,
       "IMAIL.CF: IMAIL 1.85, structure 6.00; QUILLTAG reads IMAIL 1.70 to 1.84 only.\n"},
      {"found in lower case", "imail.cf", std::string("\x01\x3C\x04\x01", 4), true, 13,
       "IMAIL.CF: IMAIL 1.60, structure 4.01; QUILLTAG reads IMAIL 1.70 to 1.84 only.\n"},
      {"IMAIL 1.75", "IMAIL.CF", std::string("\x01\x4B\x05\x02", 4), false, 0, ""},
      {"IMAIL 1.75 with /UPDATE", "IMAIL.CF", std::string("\x01\x4B\x05\x02", 4), true, 0, ""},
      // Mended: an IMAIL.CF too short to tell was passed over without a
      // word, and the run went on; it now stops the run with 13.
      {"too short to tell", "IMAIL.CF", std::string("\x01\x3C\x04", 3), false, 13,
       "IMAIL.CF: the IMAIL version cannot be checked.\n"},
      {"too short to tell, with /UPDATE", "IMAIL.CF", "", true, 13,
       "IMAIL.CF: the IMAIL version cannot be checked.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    System sys;
    WriteBytes(sys.imail + "/IMAIL.AR", kAreas);
    WriteBytes(sys.imail + "/" + c.config_name, c.config);
    std::vector<std::string> args = {"LIST.NA"};
    if (c.update) args.push_back("/UPDATE");
    const auto out = RunProgram(args, sys.work, sys.ImailEnv());
    EXPECT_EQ(out.exit_code, c.exit_code);
    std::vector<std::string> imail_names = {"IMAIL.AR", c.config_name};
    std::sort(imail_names.begin(), imail_names.end());
    if (c.exit_code == 13) {
      EXPECT_EQ(out.screen, Banner() + c.line);
      EXPECT_EQ(Listing(sys.work), std::vector<std::string>{"LIST.NA"});
    } else {
      std::string expected = Banner() + Replaced("A", "Alpha") + kDone + Totals(1, 1);
      if (c.update) {
        expected += UpdatedLine(Named(sys.imail, "IMAIL.AR"), Named(sys.imail, "IMAIL.BAK"));
        imail_names.push_back("IMAIL.BAK");
        std::sort(imail_names.begin(), imail_names.end());
      }
      EXPECT_EQ(out.screen, expected);
    }
    EXPECT_EQ(Listing(sys.imail), imail_names);
  }
}

#ifndef _WIN32
// ----------------------------------------------------------- POSIX only

TEST(Update, KeepsModeOwnerAndSymbolicLinks) {
  {
    SCOPED_TRACE("mode 640");
    System sys;
    WriteBytes(sys.imail + "/IMAIL.AR", kAreas);
    ASSERT_EQ(::chmod((sys.imail + "/IMAIL.AR").c_str(), 0640), 0);
    const auto out = RunProgram({"LIST.NA", "/UPDATE"}, sys.work, sys.ImailEnv());
    EXPECT_EQ(out.exit_code, 0);
    struct stat st {};
    ASSERT_EQ(::stat((sys.imail + "/IMAIL.AR").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_TRUE(ReadBytes(sys.imail + "/IMAIL.AR") == kUpdated);
  }
  if (::geteuid() == 0) {
    SCOPED_TRACE("owned by nobody, run by root");
    const struct passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    System sys;
    const std::string area = sys.imail + "/IMAIL.AR";
    WriteBytes(area, kAreas);
    ASSERT_EQ(::chown(area.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_EQ(::chmod(area.c_str(), 0640), 0);
    const auto out = RunProgram({"LIST.NA", "/UPDATE"}, sys.work, sys.ImailEnv());
    EXPECT_EQ(out.exit_code, 0);
    for (const std::string& name : {area, sys.imail + "/IMAIL.BAK"}) {
      struct stat st {};
      ASSERT_EQ(::stat(name.c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, nobody->pw_uid) << name;
      EXPECT_EQ(st.st_gid, nobody->pw_gid) << name;
      EXPECT_EQ(st.st_mode & 07777, 0640u) << name;
    }
  }
  {
    SCOPED_TRACE("IMAIL.AR a link to a file elsewhere");
    System sys;
    std::filesystem::create_directories(sys.root / "data");
    WriteBytes(sys.root / "data/areas.dat", kAreas);
    std::filesystem::create_symlink("../data/areas.dat", sys.imail + "/IMAIL.AR");
    const auto out = RunProgram({"LIST.NA", "/UPDATE"}, sys.work, sys.ImailEnv());
    EXPECT_EQ(out.exit_code, 0) << out.error;
    const std::string target = sys.imail + "/../data/areas.dat";
    EXPECT_EQ(out.screen, Banner() + Replaced("A", "Alpha") + kDone + Totals(1, 1) +
                              UpdatedLine(target, sys.imail + "/../data/areas.bak"));
    EXPECT_TRUE(std::filesystem::is_symlink(sys.imail + "/IMAIL.AR"));
    EXPECT_EQ(std::filesystem::read_symlink(sys.imail + "/IMAIL.AR"), "../data/areas.dat");
    EXPECT_TRUE(ReadBytes(sys.root / "data/areas.dat") == kUpdated);
    EXPECT_TRUE(ReadBytes(sys.root / "data/areas.bak") == kAreas);
    EXPECT_EQ(Listing(sys.imail), std::vector<std::string>{"IMAIL.AR"});
  }
}

TEST(Update, AsRootALinkOfAnotherOwnerIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs the superuser";
  const struct passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  for (const bool same_owner : {false, true}) {
    SCOPED_TRACE(same_owner ? "link and file of one owner" : "a user's link to root's file");
    System sys;
    const std::string victim = sys.root / "victim.dat";
    WriteBytes(victim, kAreas);
    const std::string link = sys.imail + "/IMAIL.AR";
    std::filesystem::create_symlink(victim, link);
    ASSERT_EQ(::lchown(link.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    if (same_owner) {
      ASSERT_EQ(::chown(victim.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    const auto out = RunProgram({"LIST.NA", "/UPDATE"}, sys.work, sys.ImailEnv());
    if (same_owner) {
      EXPECT_EQ(out.exit_code, 0) << out.error;
      EXPECT_TRUE(ReadBytes(victim) == kUpdated);
      continue;
    }
    EXPECT_EQ(out.exit_code, 5);
    EXPECT_EQ(out.screen, Banner());
    EXPECT_EQ(out.error, "Runtime error 005 at 0000:0280.\nquilltag: will not update " + link +
                             ": it is a link, and the file it leads to has another owner\n");
    EXPECT_TRUE(ReadBytes(victim) == kAreas);
    EXPECT_EQ(Listing(sys.root.path()), (std::vector<std::string>{"imail", "victim.dat", "work"}));
    EXPECT_EQ(Listing(sys.imail), std::vector<std::string>{"IMAIL.AR"});
  }
}

#ifndef _WIN32  // POSIX only
// No file is written through a link that another user planted: not
// IMAIL-AR.NEW, not the log; and no file is made through a link that leads
// nowhere. The runner's own links, and links of the file's own owner, are
// followed.
TEST(PlantedLinks, AreNeverWrittenThrough) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs the superuser";
  const struct passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string link;          // in the work folder
    bool dangling;             // the link leads to no file
    bool nobodys;              // the link is nobody's
    std::string why;           // empty: the run follows the link
  };
  const Case cases[] = {
      {"nobody's link at IMAIL-AR.NEW to root's file", {"LIST.NA"}, "IMAIL-AR.NEW", false, true,
       "it is a link of nobody's, and the file it leads to is root's"},
      {"nobody's link at the log to root's file", {"LIST.NA", "/LOG:quilltag.log"}, "quilltag.log", false, true,
       "it is a link of nobody's, and the file it leads to is root's"},
      {"nobody's link at the log to no file", {"LIST.NA", "/LOG:quilltag.log"}, "quilltag.log", true, true,
       "it is a link that leads to no file"},
      {"root's own link at the log to no file", {"LIST.NA", "/LOG:quilltag.log"}, "quilltag.log", true, false,
       "it is a link that leads to no file"},
      {"root's own link at IMAIL-AR.NEW", {"LIST.NA"}, "IMAIL-AR.NEW", false, false, ""},
      {"root's own link at the log", {"LIST.NA", "/LOG:quilltag.log"}, "quilltag.log", false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    System sys;
    WriteBytes(sys.imail + "/IMAIL.AR", kAreas);
    const std::string victim = sys.root / "victim.dat";
    if (!c.dangling) WriteBytes(victim, "root's own file\n");
    const std::string link = sys.work + "/" + c.link;
    std::filesystem::create_symlink(victim, link);
    if (c.nobodys) {
      ASSERT_EQ(::lchown(link.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    const auto out = RunProgram(c.args, sys.work, sys.ImailEnv());
    if (c.why.empty()) {
      EXPECT_EQ(out.exit_code, 0) << out.error;
      EXPECT_NE(ReadBytes(victim), "root's own file\n");
      continue;
    }
    EXPECT_EQ(out.exit_code, 5);
    EXPECT_EQ(out.error.substr(out.error.find('\n') + 1),
              // Mended: a name without its folder is said with it.
              "quilltag: will not write through " + c.link + " in " + sys.work + ": " + c.why + "\n");
    if (c.dangling) {
      EXPECT_FALSE(PathExists(victim));
    } else {
      EXPECT_EQ(ReadBytes(victim), "root's own file\n");
    }
    EXPECT_TRUE(ReadBytes(sys.imail + "/IMAIL.AR") == kAreas);
  }
}

// Four /UPDATE runs at once, as overlapping cron lines start them: one at a
// time takes its turn. IMAIL.AR ends as one run's result, IMAIL.BAK as the
// file before the first of them, and nothing else is left beside them.
// Mended: each run read the same file and kept what it found as the backup,
// so the backup ended equal to the new file and the night's original was
// lost.
TEST(TwoRuns, FourUpdatesAtOnceKeepTheOriginalAsTheBackup) {
  const qt_test::QualifyingFiles files = qt_test::QualifyingAreas(20000, "A description from the list");
  // What one run alone makes of it.
  System alone;
  WriteBytes(alone.imail + "/IMAIL.AR", files.areas);
  WriteBytes(alone.work + "/LIST.NA", files.list);
  ASSERT_EQ(RunProgram({"LIST.NA", "/UPDATE"}, alone.work, alone.ImailEnv()).exit_code, 0);
  const std::string updated = ReadBytes(alone.imail + "/IMAIL.AR");
  ASSERT_FALSE(updated == files.areas);

  System sys;
  WriteBytes(sys.imail + "/IMAIL.AR", files.areas);
  WriteBytes(sys.work + "/LIST.NA", files.list);
  std::vector<pid_t> runs;
  for (int i = 0; i < 4; ++i) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      if (::chdir(sys.work.c_str()) != 0 || ::setenv("IMAIL", sys.imail.c_str(), 1) != 0) ::_exit(99);
      const std::string log = "/LOG:run" + std::to_string(i) + ".log";
      ::execl(QUILLTAG_EXE, QUILLTAG_EXE, "/UPDATE", log.c_str(), "LIST.NA", static_cast<char*>(nullptr));
      ::_exit(98);
    }
    runs.push_back(pid);
  }
  for (const pid_t pid : runs) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  EXPECT_TRUE(ReadBytes(sys.imail + "/IMAIL.AR") == updated);
  EXPECT_TRUE(ReadBytes(sys.imail + "/IMAIL.BAK") == files.areas);
  EXPECT_EQ(Listing(sys.imail), (std::vector<std::string>{"IMAIL.AR", "IMAIL.BAK"}));
}

// A run killed while it writes leaves its temporary file; the next /UPDATE
// removes it, and tells of it in the log. Files of a like name that are no
// temporary file of QUILLTAG's stay: a backup being made (maybe the only
// copy of an old area file) is told of on standard error too.
TEST(TwoRuns, WhatAKilledRunLeftIsClearedByTheNext) {
  const qt_test::QualifyingFiles files = qt_test::QualifyingAreas(20000, "A description from the list");
  System sys;
  WriteBytes(sys.imail + "/IMAIL.AR", files.areas);
  WriteBytes(sys.work + "/LIST.NA", files.list);
  // Its screen into a pipe that nobody reads: the run stands still in the
  // middle of the pass, its temporary file begun, and is killed there.
  qt_test::ProgramOptions killed;
  killed.stdout_unread = true;
  killed.signal = SIGKILL;
  // Killed once its temporary file is there, however long the run takes to
  // get so far.
  killed.meanwhile = [&sys] {
    for (int waited = 0; waited < 20000; waited += 10) {
      if (Listing(sys.imail).size() > 1) return;
      ::usleep(10000);
    }
  };
  const auto out = RunProgram({"LIST.NA", "/UPDATE"}, sys.work, sys.ImailEnv(), "", 200, killed);
  EXPECT_EQ(out.exit_code, 128 + SIGKILL);
  std::vector<std::string> names = Listing(sys.imail);
  ASSERT_EQ(names.size(), 2u) << names.size();
  const std::string left = names[1];
  EXPECT_EQ(left.rfind("IMAIL.AR.quilltag-", 0), 0u) << left;
  EXPECT_TRUE(ReadBytes(sys.imail + "/IMAIL.AR") == files.areas);
  // Files of a like name that QUILLTAG did not make, or must not remove.
  WriteBytes(sys.imail + "/IMAIL.AR.backup", "the sysop's own copy");
  WriteBytes(sys.imail + "/IMAIL.BAK.quilltag-AbC123", "a backup being made");
  WriteBytes(sys.imail + "/IMAIL.AR.quilltag-old", "not of the shape");
  const auto next = RunProgram({"LIST.NA", "/UPDATE", "/LOG:q.log"}, sys.work, sys.ImailEnv());
  EXPECT_EQ(next.exit_code, 0) << next.error;
  EXPECT_EQ(Listing(sys.imail), (std::vector<std::string>{"IMAIL.AR", "IMAIL.AR.backup", "IMAIL.AR.quilltag-old",
                                                          "IMAIL.BAK", "IMAIL.BAK.quilltag-AbC123"}));
  const std::string bak = Named(sys.imail, "IMAIL.BAK.quilltag-AbC123");
  EXPECT_EQ(next.error, "quilltag: " + bak +
                            " was left by a QUILLTAG run that was stopped, and may be the only copy of an earlier "
                            "area file; it is left as it is\n");
  const std::string log = qt_test::ReadLog(sys.work + "/q.log");
  EXPECT_NE(log.find("QTAG removed " + Named(sys.imail, left) + ", left by a QUILLTAG run that was stopped\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("QTAG " + Named(sys.imail, "IMAIL.AR.backup") +
                     " has the name of a temporary file of an earlier QUILLTAG; it is left as it is\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("! "), std::string::npos) << log;
}

// Mended: a read-only area file was replaced on Linux without a word (and
// refused only at the replace on Windows). A sysop who sets it read-only
// means "leave it": /UPDATE ends with 5 before anything is written; without
// /UPDATE it is read as always.
TEST(Update, AReadOnlyAreaFileIsLeftAsItIs) {
  System sys;
  sys.WriteWithOldBackup(kAreas, "A Alpha\r\n");
  ASSERT_EQ(::chmod((sys.imail + "/IMAIL.AR").c_str(), 0444), 0);
  auto out = RunProgram({"LIST.NA", "/UPDATE"}, sys.work, sys.ImailEnv());
  EXPECT_EQ(out.exit_code, 5);
  EXPECT_EQ(out.screen, Banner());
  EXPECT_EQ(out.error, "Runtime error 005 at 0000:0280.\nquilltag: " + Named(sys.imail, "IMAIL.AR") +
                           " is read-only; /UPDATE leaves it as it is\n");
  sys.ExpectLeftAsTheyWere(kAreas);
  out = RunProgram({"LIST.NA"}, sys.work, sys.ImailEnv());
  EXPECT_EQ(out.exit_code, 0);
  EXPECT_TRUE(ReadBytes(sys.work + "/IMAIL-AR.NEW") == kUpdated);
}

// A log that is a FIFO nobody reads ends the run at once, before anything is
// written; devices and pipes that are open work as files do.
TEST(LogTargets, AFifoNobodyReadsEndsTheRunAtOnce) {
  System sys;
  WriteBytes(sys.imail + "/IMAIL.AR", kAreas);
  ASSERT_EQ(::mkfifo((sys.work + "/q.log").c_str(), 0600), 0);
  const auto out = RunProgram({"LIST.NA", "/LOG:q.log"}, sys.work, sys.ImailEnv(), "", 0, {});
  EXPECT_EQ(out.exit_code, 5);
  EXPECT_EQ(out.error, "Runtime error 005 at 0000:0310.\nquilltag: nobody reads the log q.log\n");
  EXPECT_EQ(Listing(sys.work), (std::vector<std::string>{"LIST.NA", "q.log"}));
  const auto null = RunProgram({"LIST.NA", "/LOG:/dev/null"}, sys.work, sys.ImailEnv());
  EXPECT_EQ(null.exit_code, 0) << null.error;
}
#endif

TEST(Update, APlantedLinkAtTheBackupNameIsReplacedNeverWrittenThrough) {
  System sys;
  WriteBytes(sys.imail + "/IMAIL.AR", kAreas);
  const std::string victim = sys.root / "victim";
  WriteBytes(victim, "not to be written");
  std::filesystem::create_symlink(victim, sys.imail + "/IMAIL.BAK");
  const auto out = RunProgram({"LIST.NA", "/UPDATE"}, sys.work, sys.ImailEnv());
  EXPECT_EQ(out.exit_code, 0) << out.error;
  EXPECT_EQ(ReadBytes(victim), "not to be written");
  EXPECT_FALSE(std::filesystem::is_symlink(sys.imail + "/IMAIL.BAK"));
  EXPECT_TRUE(ReadBytes(sys.imail + "/IMAIL.BAK") == kAreas);
  EXPECT_TRUE(ReadBytes(sys.imail + "/IMAIL.AR") == kUpdated);
}

TEST(Update, AnAreaFileThatIsNoRegularFileIsNotReplaced) {
  System sys;
  ASSERT_EQ(::mkfifo((sys.imail + "/IMAIL.AR").c_str(), 0600), 0);
  const auto out = RunProgram({"LIST.NA", "/UPDATE"}, sys.work, sys.ImailEnv());
  EXPECT_EQ(out.exit_code, 5);
  EXPECT_EQ(out.error, "Runtime error 005 at 0000:0280.\nquilltag: will not update " + sys.imail +
                           "/IMAIL.AR: it is not a regular file\n");
  EXPECT_EQ(Listing(sys.imail), std::vector<std::string>{"IMAIL.AR"});
}

TEST(Update, AFullDiskLeavesTheAreaFileAndItsBackupAsTheyWere) {
  System sys;
  const qt_test::QualifyingFiles files = qt_test::QualifyingAreas(100, "Number");
  sys.WriteWithOldBackup(files.areas, files.list);
  qt_test::ProgramOptions options;
  options.file_size_limit = 20 * 1024;
  const auto out = RunProgram({"LIST.NA", "/UPDATE"}, sys.work, sys.ImailEnv(), "", 0, options);
  EXPECT_EQ(out.exit_code, 101);
  // Mended: the reason says what was written (the new area file, in its
  // folder) and that the area file is as it was.
  EXPECT_EQ(out.error.rfind("Runtime error 101 at 0000:0260.\nquilltag: cannot write the new IMAIL.AR in " + sys.imail +
                                ": ",
                            0),
            0u)
      << out.error;
  EXPECT_NE(out.error.find("; IMAIL.AR is as it was\n"), std::string::npos) << out.error;
  sys.ExpectLeftAsTheyWere(files.areas);
}

TEST(Update, ASignalDuringThePassLeavesEverythingAsItWas) {
  // Every one of 3000 areas leaves a row; nobody reads the output, so the
  // pass waits on it with the new file half written when the signal comes.
  for (const int sig : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(sig);
    System sys;
    const qt_test::QualifyingFiles files = qt_test::QualifyingAreas(3000, "A description that fills the line");
    sys.WriteWithOldBackup(files.areas, files.list);
    qt_test::ProgramOptions options;
    options.signal = sig;
    options.stdout_unread = true;
    options.stop_within_ms = 500;
    const auto out = RunProgram({"LIST.NA", "/UPDATE"}, sys.work, sys.ImailEnv(), "", 300, options);
    EXPECT_EQ(out.exit_code, 255);
    // Mended: a stop by a signal said nothing on standard error.
    EXPECT_EQ(out.error, qt_test::StoppedLine(sig));
    sys.ExpectLeftAsTheyWere(files.areas);
  }
}

// ------------------------------------------------------------ the path mend

TEST(HostCommandLine, APathFoundWithoutRegardToCaseIsTakenAsAPath) {
  TempDir dir;
  const std::string here = AreaFileBytes({{"A", "A"}});
  WriteBytes(dir / "IMAIL.AR", here);  // the wrong file, should the path lose its letters
  std::filesystem::create_directories(dir / "nas");
  std::filesystem::create_directories(dir / "lists");
  WriteBytes(dir / "nas/IMAIL.AR", kAreas);
  WriteBytes(dir / "lists/fidonet.na", "A Alpha\r\n");
  for (const bool update : {false, true}) {
    SCOPED_TRACE(update ? "/UPDATE" : "IMAIL-AR.NEW");
    std::vector<std::string> args = {dir / "LISTS/FIDONET.NA", "/IA:'" + (dir / "NAS/imail.ar") + "'"};
    if (update) args.push_back("/UPDATE");
    const auto out = RunProgram(args, dir.path(), {{"IMAIL", std::nullopt}});
    EXPECT_EQ(out.exit_code, 0) << out.screen << out.error;
    EXPECT_EQ(out.screen.rfind(Banner() + Replaced("A", "Alpha") + kDone + Totals(1, 1), 0), 0u) << out.screen;
    EXPECT_TRUE(ReadBytes(dir / "IMAIL.AR") == here);
    if (update) {
      EXPECT_TRUE(ReadBytes(dir / "nas/IMAIL.AR") == kUpdated);
    } else {
      EXPECT_TRUE(ReadBytes(dir / "IMAIL-AR.NEW") == kUpdated);
    }
  }
}
#endif

}  // namespace
