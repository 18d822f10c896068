// Husky fidoconfig: configurations the tests build, filled from a list, the
// files written compared byte for byte with what is meant, and read back by
// fidoconfig's rules (a reader of the test's own) to hold the descriptions
// meant and no other change.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <tuple>

#include "areas/fidoconfig_text.h"
#include "platform/files.h"
#include "test_support.h"

namespace {

// The helpers of the test support, by their own names.
using namespace qt_test;  // NOLINT(google-build-using-namespace)

// The descriptions a file gives its EchoArea lines, read as fidoconfig reads
// them: comment character "#" unless commentChar sets another, words at
// blanks and tabs, a quoted -d value to the first word that ends with a
// double quote, the last -d of a statement, the escapes decoded. Tags in upper case, quotes taken off.
std::map<std::string, std::string> DescriptionsIn(const std::string& text, char comment = '#') {
  std::map<std::string, std::string> found;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> words;
    std::string word;
    for (std::size_t i = 0; i <= line.size(); ++i) {
      if (i == line.size() || line[i] == ' ' || line[i] == '\t') {
        if (!word.empty()) words.push_back(word);
        word.clear();
      } else {
        word.push_back(line[i]);
      }
    }
    for (std::size_t i = 0; i < words.size(); ++i) {
      if ((words[i].size() == 1 && words[i][0] == comment) || (i == 0 && words[i][0] == comment)) {
        words.resize(i);
        break;
      }
    }
    if (words.size() >= 2 && (words[0] == "commentChar" || words[0] == "COMMENTCHAR")) comment = words[1][0];
    if (words.size() < 3) continue;
    std::string keyword = words[0];
    for (char& c : keyword) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (keyword != "ECHOAREA") continue;
    std::string tag = words[1];
    if (tag.size() >= 2 && tag.front() == '"' && tag.back() == '"') tag = tag.substr(1, tag.size() - 2);
    for (char& c : tag) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (std::size_t i = 3; i + 1 < words.size(); ++i) {
      if (words[i] != "-d" && words[i] != "-D") continue;
      std::string value;
      std::size_t last = i + 1;
      if (words[i + 1][0] != '"') {
        value = words[i + 1];
      } else {
        while (last < words.size() && !(words[last].back() == '"' && (last > i + 1 || words[last].size() > 1))) ++last;
        for (std::size_t k = i + 1; k <= last && k < words.size(); ++k) value += (k > i + 1 ? " " : "") + words[k];
        value = value.substr(1, value.size() >= 2 ? value.size() - 2 : 0);
      }
      std::string decoded;
      for (std::size_t k = 0; k < value.size(); ++k) {
        if (value[k] == '[' && k + 2 < value.size() && value[k + 2] == ']') {
          decoded.push_back(value[k + 1]);
          k += 2;
        } else {
          decoded.push_back(value[k]);
        }
      }
      // fidoconfig takes the last -d: the scan goes on behind this value.
      found[tag] = decoded;
      i = last;
    }
  }
  return found;
}

const char kList[] =
    "A.ECHO Alpha echo\r\n"
    "B.ECHO Beta \"quoted\" text\r\n"
    "C.ECHO Gamma # number [1] `uname`\r\n"
    "D.ECHO Delta\r\n"
    "E.ECHO Epsilon\r\n"
    "F.ECHO Zeta\r\n"
    "G.ECHO Eta\r\n"
    "H.ECHO Theta\r\n"
    "P.ECHO Passing through\r\n"
    "Q.ECHO Quoted tag\r\n"
    "X.ECHO Expanded\r\n"
    "Y.ECHO Commanded\r\n"
    "Z.ECHO Continued\r\n"
    "K.ECHO Kept\r\n";

struct Husky {
  TempDir dir;
  std::string top = dir / "config";
  Husky() {
    std::filesystem::create_directories(dir / "inc");
    WriteBytes(dir / "L.NA", kList);
    // The top file: LF line ends; an include of a relative and one of an
    // absolute name; conditionals; defaults with and without -d.
    WriteBytes(top,
               "# Husky fidoconfig\n"
               "set AREAS=inc\n"
               "include [AREAS]/more.cfg\n"
               "include " + (dir / "inc/abs.cfg") + "\n"
               "include `echo evil.cfg`\n"
               "EchoArea A.ECHO /spool/a -a 2:5020/1 -d \"A.ECHO\" 2:5020/2\n"
               "EchoArea\tb.echo\t/spool/b   2:5020/3   # a comment\n"
               "if [module]==hpt\n"
               "EchoArea C.ECHO /spool/c\n"
               "else\n"
               "EchoArea D.ECHO /spool/d -d D.ECHO\n"
               "endif\n"
               "EchoAreaDefaults -b Squish -d \"Shared text\"\n"
               "EchoArea E.ECHO /spool/e\n"
               "EchoAreaDefaults -b Jam\n"
               "EchoArea F.ECHO /spool/f\n"
               "EchoAreaDefaults OFF\n"
               "EchoArea G.ECHO /spool/g -d \"\" 2:5020/4\n"
               "EchoArea X.ECHO [HOME]/x\n"
               "EchoArea Y.ECHO /spool/`id -u`\n"
               "EchoArea Z.ECHO /spool/z \\\n"
               "  2:5020/5\n"
               "EchoArea K.ECHO /spool/k -d \"Own words\"\n");
    // An included file with CR LF ends and its own comment character, which
    // carries on into the file after it.
    WriteBytes(dir / "inc/more.cfg",
               "commentChar ;\r\n"
               "; a comment line\r\n"
               "ECHOAREA h.ECHO /spool/h ; links follow\r\n"
               "EchoArea \"Q.ECHO\" passthrough -D Q.ECHO\r\n");
    WriteBytes(dir / "inc/abs.cfg", "EchoArea P.ECHO passthrough 2:5020/9 # not a comment here\ncommentChar #\n");
  }
};

TEST(FidoConfig, FillsTheDescriptionsMeantAndKeepsEveryOtherByte) {
  Husky h;
  const auto out = RunProgram({"/FC:config", "L.NA", "/LOG:q.log"}, h.dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 0) << out.error;
  EXPECT_EQ(out.error,
            "quilltag: config:5: include `echo evil.cfg` runs a command; it is not followed, and its areas are not read\n");
  EXPECT_EQ(ReadBytes(h.dir / "config.new"),
            "# Husky fidoconfig\n"
            "set AREAS=inc\n"
            "include [AREAS]/more.cfg\n"
            "include " + (h.dir / "inc/abs.cfg") + "\n"
            "include `echo evil.cfg`\n"
            "EchoArea A.ECHO /spool/a -a 2:5020/1 -d \"Alpha echo\" 2:5020/2\n"
            "EchoArea\tb.echo\t/spool/b   2:5020/3 -d \"Beta 'quoted' text\"   # a comment\n"
            "if [module]==hpt\n"
            "EchoArea C.ECHO /spool/c -d \"Gamma [#] number [[]1] [`]uname[`]\"\n"
            "else\n"
            "EchoArea D.ECHO /spool/d -d \"Delta\"\n"
            "endif\n"
            "EchoAreaDefaults -b Squish -d \"Shared text\"\n"
            "EchoArea E.ECHO /spool/e\n"
            "EchoAreaDefaults -b Jam\n"
            "EchoArea F.ECHO /spool/f -d \"Zeta\"\n"
            "EchoAreaDefaults OFF\n"
            "EchoArea G.ECHO /spool/g -d \"Eta\" 2:5020/4\n"
            // A [NAME] in the path is no reason to leave the area: its -d
            // goes in the line's own text (it was left before).
            "EchoArea X.ECHO [HOME]/x -d \"Expanded\"\n"
            "EchoArea Y.ECHO /spool/`id -u`\n"
            "EchoArea Z.ECHO /spool/z \\\n"
            "  2:5020/5\n"
            "EchoArea K.ECHO /spool/k -d \"Own words\"\n");
  EXPECT_EQ(ReadBytes(h.dir / "inc/more.cfg.new"),
            "commentChar ;\r\n"
            "; a comment line\r\n"
            "ECHOAREA h.ECHO /spool/h -d \"Theta\" ; links follow\r\n"
            "EchoArea \"Q.ECHO\" passthrough -D \"Quoted tag\"\r\n");
  // The comment character of more.cfg carries on: "#" is no comment there.
  EXPECT_EQ(ReadBytes(h.dir / "inc/abs.cfg.new"),
            "EchoArea P.ECHO passthrough 2:5020/9 # not a comment here -d \"Passing through\"\ncommentChar #\n");
  // Read back, each area holds the text meant.
  const auto top = DescriptionsIn(ReadBytes(h.dir / "config.new"));
  EXPECT_EQ(top.at("A.ECHO"), "Alpha echo");
  EXPECT_EQ(top.at("B.ECHO"), "Beta 'quoted' text");
  EXPECT_EQ(top.at("C.ECHO"), "Gamma # number [1] `uname`");
  EXPECT_EQ(top.at("K.ECHO"), "Own words");
  EXPECT_EQ(top.count("E.ECHO"), 0u);  // the defaults' description stands
  const auto more = DescriptionsIn(ReadBytes(h.dir / "inc/more.cfg.new"));
  EXPECT_EQ(more.at("H.ECHO"), "Theta");
  EXPECT_EQ(more.at("Q.ECHO"), "Quoted tag");
  EXPECT_EQ(DescriptionsIn(ReadBytes(h.dir / "inc/abs.cfg.new"), ';').at("P.ECHO"), "Passing through");
  // Nothing else is written, and the inputs are as they were.
  EXPECT_FALSE(PathExists(h.dir / "config.bak"));
  const std::string log = ReadLog(h.dir / "q.log");
  EXPECT_EQ(log.find("EchoArea X.ECHO holds an expansion"), std::string::npos) << log;
  EXPECT_NE(log.find("config:20: EchoArea Y.ECHO holds an expansion; left as it is\n"), std::string::npos) << log;
  EXPECT_NE(log.find("config:21: EchoArea Z.ECHO is continued over several lines; left as it is\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("filled C.ECHO: Gamma # number [1] `uname`\n"), std::string::npos) << log;
  EXPECT_NE(out.screen.find("Total new descriptions added : 10\n"), std::string::npos) << out.screen;
  // The files written, each once, by the names the sysop wrote; and the
  // areas left, with no description, are counted as still bare.
  const std::string abs_new = quilltag::platform::ShownName(h.dir / "inc/abs.cfg.new");
  EXPECT_NE(out.screen.find("Wrote config.new, " + quilltag::platform::ShownName("inc/more.cfg.new") + " and " + abs_new +
                            ".\n"),
            std::string::npos)
      << out.screen;
  EXPECT_NE(log.find("summary: 14 areas, 10 filled, 2 still bare\n"), std::string::npos) << log;
  EXPECT_NE(log.find("bare Y.ECHO\n"), std::string::npos) << log;
  EXPECT_NE(log.find("bare Z.ECHO\n"), std::string::npos) << log;
}

TEST(FidoConfig, UpdateReplacesEachChangedFileAndPreviewWritesNothing) {
  Husky h;
  const std::string before = ReadBytes(h.top);
  const std::string more_before = ReadBytes(h.dir / "inc/more.cfg");
  auto out = RunProgram({"/FC:config", "L.NA", "/PREVIEW"}, h.dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 0);
  EXPECT_NE(out.screen.find("Preview: 10 descriptions would be filled in config, " +
                            quilltag::platform::ShownName("inc/more.cfg") + " and " +
                            quilltag::platform::ShownName(h.dir / "inc/abs.cfg") + "; nothing written.\n"),
            std::string::npos)
      << out.screen;
  EXPECT_EQ(Listing(h.dir.path()), (std::vector<std::string>{"L.NA", "config", "inc"}));
  out = RunProgram({"--fc=config", "L.NA", "--update"}, h.dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 0) << out.error;
  EXPECT_EQ(ReadBytes(h.dir / "config.bak"), before);
  EXPECT_EQ(ReadBytes(h.dir / "inc/more.cfg.bak"), more_before);
  EXPECT_EQ(DescriptionsIn(ReadBytes(h.top)).at("A.ECHO"), "Alpha echo");
  EXPECT_EQ(Listing(h.dir / "inc"), (std::vector<std::string>{"abs.cfg", "abs.cfg.bak", "more.cfg", "more.cfg.bak"}));
  // A second run has nothing to fill; with /FORCED it finds every
  // description already there. Neither makes a new backup.
  out = RunProgram({"/FC:config", "L.NA", "/UPDATE"}, h.dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 0);
  EXPECT_NE(out.screen.find("Total new descriptions added : 0\n"), std::string::npos) << out.screen;
  EXPECT_NE(out.screen.find("config left as it was: no new description.\n"), std::string::npos) << out.screen;
  // /FORCED fills the two areas whose own words stood; run again, it finds
  // every description already there and makes no new backup.
  out = RunProgram({"/FC:config", "L.NA", "/UPDATE", "/FORCED"}, h.dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 0);
  EXPECT_NE(out.screen.find("Total new descriptions added : 2\n"), std::string::npos) << out.screen;
  const std::string first_update = ReadBytes(h.dir / "config.bak");
  EXPECT_EQ(DescriptionsIn(ReadBytes(h.top)).at("K.ECHO"), "Kept");
  out = RunProgram({"/FC:config", "L.NA", "/UPDATE", "/FORCED"}, h.dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 0);
  EXPECT_EQ(out.screen.find(" -> "), std::string::npos) << out.screen;
  EXPECT_NE(out.screen.find("config left as it was: every description found was already there.\n"),
            std::string::npos)
      << out.screen;
  EXPECT_EQ(ReadBytes(h.dir / "config.bak"), first_update);
  EXPECT_NE(first_update, before);
}

TEST(FidoConfig, TheConfigurationIsNamedAndMustBeThere) {
  Husky h;
  const ReasonCase cases[] = {
      {{"/FC", "L.NA"}, {{"FIDOCONFIG", std::nullopt}}, 16, "quilltag: /FC needs a file, or FIDOCONFIG set\n"},
      {{"/FC:config", "/IA:IMAIL.AR", "L.NA"}, {}, 16,
       "quilltag: /FC and /IA name two jobs: /FC fills a Husky configuration, /IA an IMAIL area file\n"},
      {{"/FC:none.cfg", "L.NA"}, {}, 12, "quilltag: configuration not found: none.cfg (named by /FC)\n"},
      {{"--fc", "L.NA"}, {{"FIDOCONFIG", "gone.cfg"}}, 12, "quilltag: configuration not found: gone.cfg (from FIDOCONFIG)\n"},
      {{"/FX:config", "L.NA"}, {}, 16, "quilltag: /FX:config is not a switch of QUILLTAG; did you mean /FC? Nothing was done\n"},
  };
  for (const ReasonCase& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const auto out = RunProgram(c.args, h.dir.path(), c.env);
    EXPECT_EQ(out.exit_code, c.exit_code);
    EXPECT_EQ(out.error, c.error);
  }
  // FIDOCONFIG names the file /FC alone takes.
  const auto out = RunProgram({"/FC", "L.NA", "/PREVIEW"}, h.dir.path(), {{"FIDOCONFIG", h.top}});
  EXPECT_EQ(out.exit_code, 0) << out.error;
  // An included file that is missing ends the run, naming it and the line.
  WriteBytes(h.dir / "broken", "EchoArea A.ECHO /a\ninclude nowhere.cfg\n");
  const auto missing = RunProgram({"/FC:broken", "L.NA"}, h.dir.path(), {});
  EXPECT_EQ(missing.exit_code, 12);
  EXPECT_EQ(missing.error, "quilltag: configuration file not found: nowhere.cfg (included at broken:2, looked for "
                           "from the current folder " + quilltag::platform::ShownName(h.dir.path()) +
                           "); nothing was written\n");
  EXPECT_FALSE(PathExists(h.dir / "broken.new"));
}

// hpt's areafix writes these files too: a file that changed while the run
// read the configuration stops the run before any file is replaced.
std::string g_changed_file;
void ChangeTheFile() { WriteBytes(g_changed_file, ReadBytes(g_changed_file) + "EchoArea NEW.ECHO /spool/new\n"); }

// The fault seam is let go however the test ends.
class FidoConfigFault : public ::testing::Test {
 protected:
  void TearDown() override { SetFileFault(std::nullopt); }
};

TEST_F(FidoConfigFault, AFileChangedMeanwhileStopsTheRunBeforeAnyReplace) {
  Husky h;
  const std::string more = h.dir / "inc/more.cfg";
  const std::string changed = ReadBytes(more) + "EchoArea NEW.ECHO /spool/new\n";
  g_changed_file = more;
  // The opens: the list, the top file under its lock, more.cfg, then
  // abs.cfg, as which more.cfg (read and closed by then) changes.
  SetFileFault(quilltag::platform::FileFault{quilltag::platform::FileOp::kOpen, 4, 0, false, &ChangeTheFile});
  const auto out = RunInProcess({"/FC:config", "L.NA", "/UPDATE"}, h.dir.path());
  SetFileFault(std::nullopt);
  EXPECT_EQ(out.exit_code, 5);
  const std::string shown = quilltag::platform::ShownName("inc/more.cfg");
  EXPECT_EQ(out.error, "quilltag: config:5: include `echo evil.cfg` runs a command; it is not followed, and its areas "
                       "are not read\nRuntime error 005 at 0000:0280.\nquilltag: " + shown +
                           " changed while QUILLTAG read it (hpt's areafix, or a sysop); nothing was replaced: run it "
                           "again\n");
  EXPECT_EQ(ReadBytes(more), changed);
  EXPECT_EQ(Listing(h.dir.path()), (std::vector<std::string>{"L.NA", "config", "inc"}));
  EXPECT_EQ(Listing(h.dir / "inc"), (std::vector<std::string>{"abs.cfg", "more.cfg"}));
}

// Every file operation of a /FC run made to fail in turn, with and without
// /UPDATE, on a configuration of two files that both change: the run ends
// with the failure, no temporary file or part of a new file stays, and the
// configuration is whole: each file as it was, or (only when the run ends
// well) each as the clean run made it. A failed replace of the second file
// puts the first back from its backup.
TEST_F(FidoConfigFault, EveryFileOperationOfARunFailsCleanly) {
#ifdef _WIN32
  const int no_room = 112;
  const int io_error = 31;
#else
  const int no_room = ENOSPC;
  const int io_error = EIO;
#endif
  const std::string top_bytes = "include areas.cfg\nEchoArea A.ECHO /a\n";
  const std::string areas_bytes = "EchoArea B.ECHO /b -d \"B.ECHO\"\n";
  for (const bool update : {false, true}) {
    const auto prepare = [&](const TempDir& dir) {
      WriteBytes(dir / "L.NA", "A.ECHO Alpha\r\nB.ECHO Beta\r\n");
      WriteBytes(dir / "config", top_bytes);
      WriteBytes(dir / "areas.cfg", areas_bytes);
    };
    std::vector<std::string> args = {"/FC:config", "L.NA"};
    if (update) args.push_back("/UPDATE");
    TempDir clean;
    prepare(clean);
    SetFileFault(quilltag::platform::FileFault{quilltag::platform::FileOp::kOpen, 0, 0, false});
    const auto good = RunInProcess(args, clean.path());
    ASSERT_EQ(good.exit_code, 0) << good.error;
    const std::string good_top = ReadBytes(clean / (update ? "config" : "config.new"));
    const std::string good_areas = ReadBytes(clean / (update ? "areas.cfg" : "areas.cfg.new"));
    ASSERT_NE(good_top, top_bytes);
    ASSERT_NE(good_areas, areas_bytes);
    std::uint32_t calls[quilltag::platform::kFileOpCount];
    for (int op = 0; op < quilltag::platform::kFileOpCount; ++op) {
      calls[op] = FileCallCount(static_cast<quilltag::platform::FileOp>(op));
    }
    for (int op_index = 0; op_index < quilltag::platform::kFileOpCount; ++op_index) {
      const auto op = static_cast<quilltag::platform::FileOp>(op_index);
      for (std::uint32_t nth = 1; nth <= calls[op_index]; ++nth) {
        for (const int error : {no_room, io_error}) {
          SCOPED_TRACE(std::string(update ? "update, " : "") + quilltag::platform::FileOpName(op) + " #" +
                       std::to_string(nth) + " error " + std::to_string(error));
          TempDir dir;
          prepare(dir);
          SetFileFault(quilltag::platform::FileFault{op, nth, error, false});
          const auto out = RunInProcess(args, dir.path());
          SetFileFault(std::nullopt);
          if (out.exit_code != 0) {
            EXPECT_FALSE(out.error.empty());
          }
          std::vector<std::string> names = Listing(dir.path());
          for (const std::string& name : names) {
            // After its replace, a backup that could not take its name
            // stays under the one it was made with, which the result line
            // names.
            const bool kept_backup = name.find(".bak.quilltag-") != std::string::npos && out.exit_code == 0;
            if (kept_backup) {
              EXPECT_NE(out.screen.find(" " + name), std::string::npos) << out.screen;
              continue;
            }
            EXPECT_EQ(name.find(".quilltag-"), std::string::npos) << name;
          }
          if (update) {
            const bool ended_well = out.exit_code == 0;
            const std::string now_top = ReadBytes(dir / "config");
            const std::string now_areas = ReadBytes(dir / "areas.cfg");
            // A backup that could not take its name after the replace
            // stands under the name it was made with; the run still ends
            // well.
            EXPECT_TRUE((now_top == top_bytes && now_areas == areas_bytes) ||
                        (ended_well && now_top == good_top && now_areas == good_areas))
                << out.exit_code << out.error;
            // A failure in writing or replacing says what became of the
            // files.
            if (!ended_well && out.error.find("quilltag: cannot write ") != std::string::npos) {
              EXPECT_NE(out.error.find("every file is as it was"), std::string::npos) << out.error;
            }
          } else {
            EXPECT_EQ(ReadBytes(dir / "config"), top_bytes);
            EXPECT_EQ(ReadBytes(dir / "areas.cfg"), areas_bytes);
            // A new file is there whole, or not at all.
            for (const auto& [name, meant] : {std::pair{std::string("config.new"), good_top},
                                              std::pair{std::string("areas.cfg.new"), good_areas}}) {
              if (PathExists(dir / name)) {
                EXPECT_EQ(ReadBytes(dir / name), meant) << name;
              }
            }
          }
        }
      }
    }
  }
}

// A full disk at each write of a two-file /UPDATE, and a replace of the
// second file that fails after the first was replaced: every file as it
// was, no temporary file behind, and the reason says so.
TEST_F(FidoConfigFault, AFailedUpdateLeavesEveryFileAsItWas) {
#ifdef _WIN32
  const int no_room = 112;
#else
  const int no_room = ENOSPC;
#endif
  const std::string top_bytes = "include areas.cfg\nEchoArea A.ECHO /a\n";
  const std::string areas_bytes = "EchoArea B.ECHO /b\n";
  struct Case {
    quilltag::platform::FileOp op;
    std::uint32_t nth;
    std::string says;
  };
  const Case cases[] = {
      {quilltag::platform::FileOp::kWrite, 1, "; nothing was replaced: every file is as it was"},
      {quilltag::platform::FileOp::kWrite, 2, "; nothing was replaced: every file is as it was"},
#ifndef _WIN32
      // The renames: the first file's new text in place, its old one to
      // its backup's name, then the second file's new text.
      {quilltag::platform::FileOp::kRename, 3,
       "; the files replaced before it were put back: every file is as it was"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(quilltag::platform::FileOpName(c.op)) + " #" + std::to_string(c.nth));
    TempDir dir;
    WriteBytes(dir / "L.NA", "A.ECHO Alpha\r\nB.ECHO Beta\r\n");
    WriteBytes(dir / "config", top_bytes);
    WriteBytes(dir / "areas.cfg", areas_bytes);
    SetFileFault(quilltag::platform::FileFault{c.op, c.nth, no_room, false});
    const auto out = RunInProcess({"/FC:config", "L.NA", "/UPDATE"}, dir.path());
    SetFileFault(std::nullopt);
    EXPECT_EQ(out.exit_code, 101);
    EXPECT_NE(out.error.find(c.says + "\n"), std::string::npos) << out.error;
    EXPECT_EQ(ReadBytes(dir / "config"), top_bytes);
    EXPECT_EQ(ReadBytes(dir / "areas.cfg"), areas_bytes);
    EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"L.NA", "areas.cfg", "config"}));
  }
  // What a killed run left beside a file it would replace is cleared by the
  // next /UPDATE.
  TempDir dir;
  WriteBytes(dir / "L.NA", "A.ECHO Alpha\r\n");
  WriteBytes(dir / "config", top_bytes);
  WriteBytes(dir / "areas.cfg", areas_bytes);
  WriteBytes(dir / "config.quilltag-AbC123", "half a file");
  const auto out = RunProgram({"/FC:config", "L.NA", "/UPDATE"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 0) << out.error;
  EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"L.NA", "areas.cfg", "config", "config.bak"}));
}

// One rule of codings: /CP names the code page of the run that is not
// UTF-8. Into a UTF-8 configuration, UTF-8 lists go as they are and a list
// in a code page is converted from /CP's page (CP437 without it, told of);
// into any other, a UTF-8 list is converted into /CP's page, and without
// /CP an all-ASCII configuration takes it as it comes while one in a code
// page takes its letters as base letters or "?", told of. A list in a code
// page goes into a configuration in a code page as its bytes.
TEST(FidoConfig, ListsComeIntoTheConfigurationsCoding) {
  const std::string utf8_config = "# Caf\xC3\xA9 sysops\n";
  const std::string ascii_config = "# sysops\n";
  const std::string cp866_config = "# \x8A\xAE\xAD\xE4\xA8\xA3\n";  // "Конфиг"
  const std::string cp865_list = "ESP.ECHO Espa\xA4ol\r\n";
  const std::string cp866_list = "ESP.ECHO \x90\xE3\xE1\xE1\xAA\xA8\xA9\r\n";  // "Русский"
  const std::string utf8_list = "ESP.ECHO Espa\xC3\xB1ol\r\n";
  const std::string utf8_russian = "ESP.ECHO \xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9\r\n";
  const std::string read_as_437 =
      "L.NA is not UTF-8 and the configuration is: its letters beyond ASCII were read as CP437; /CP names the "
      "list's code page when it is another";
  struct Case {
    std::string config;
    std::string list;
    std::string cp;
    std::string meant;  // the -d value written
    std::string warning;
  };
  const Case cases[] = {
      {utf8_config, cp865_list, "", "Espa\xC3\xB1ol", read_as_437},
      {utf8_config, cp865_list, "/CP:865", "Espa\xC3\xB1ol", ""},
      {utf8_config, cp866_list, "", "\xC3\x89\xCF\x80\xC3\x9F\xC3\x9F\xC2\xAC\xC2\xBF\xE2\x8C\x90", read_as_437},
      {utf8_config, cp866_list, "/CP:866", "\xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9", ""},
      {utf8_config, utf8_list, "", "Espa\xC3\xB1ol", ""},
      {utf8_config, utf8_list, "/CP:437", "Espa\xC3\xB1ol", ""},
      {ascii_config, utf8_list, "", "Espa\xC3\xB1ol", ""},
      {ascii_config, utf8_list, "/CP:865", "Espa\xA4ol", ""},
      {ascii_config, cp865_list, "", "Espa\xA4ol", ""},
      {cp866_config, utf8_russian, "", "???????",
       "L.NA is UTF-8 and the configuration is in a code page that is not named: its letters beyond ASCII were "
       "written as their base letters or \"?\"; /CP:866 names the configuration's code page, and they are "
       "converted into it"},
      {cp866_config, utf8_list, "", "Espanol",
       "L.NA is UTF-8 and the configuration is in a code page that is not named: its letters beyond ASCII were "
       "written as their base letters or \"?\"; /CP:437 names the configuration's code page, and they are "
       "converted into it"},
      {cp866_config, utf8_russian, "/CP:866", "\x90\xE3\xE1\xE1\xAA\xA8\xA9", ""},
      {cp866_config, cp866_list, "", "\x90\xE3\xE1\xE1\xAA\xA8\xA9", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config + " " + c.list + " " + c.cp);
    TempDir dir;
    WriteBytes(dir / "config", c.config + "EchoArea ESP.ECHO /spool/esp\n");
    WriteBytes(dir / "L.NA", c.list);
    std::vector<std::string> args = {"/FC:config", "L.NA", "/LOG:q.log"};
    if (!c.cp.empty()) args.push_back(c.cp);
    const auto out = RunProgram(args, dir.path(), kNoImail);
    EXPECT_EQ(out.exit_code, 0) << out.error;
    EXPECT_EQ(out.error, c.warning.empty() ? "" : "quilltag: " + c.warning + "\n");
    EXPECT_EQ(ReadBytes(dir / "config.new"), c.config + "EchoArea ESP.ECHO /spool/esp -d \"" + c.meant + "\"\n");
  }
  // The log names the page a list was read in.
  TempDir dir;
  WriteBytes(dir / "config", utf8_config + "EchoArea ESP.ECHO /spool/esp\n");
  WriteBytes(dir / "L.NA", cp866_list);
  (void)RunProgram({"/FC:config", "L.NA", "/LOG:q.log", "/CP:866"}, dir.path(), kNoImail);
  EXPECT_NE(ReadLog(dir / "q.log").find("list L.NA: 1 description, converted from CP866 to UTF-8\n"),
            std::string::npos)
      << ReadLog(dir / "q.log");
}

// Configurations as sysops write them: [NAME] paths, the last -d, tags in
// other case and padded descriptions, another comment character. Each
// statement is a case: the line before, and the line the run writes.
TEST(FidoConfig, StatementsAsSysopsWriteThem) {
  struct Case {
    std::string line;
    std::string written;  // empty: as it was
  };
  const Case cases[] = {
      // [NAME] in the path, before and after the -d, and a value of blanks.
      {"EchoArea AMIGA [MSGB]/amiga -b Jam 2:5020/1", "EchoArea AMIGA [MSGB]/amiga -b Jam 2:5020/1 -d \"Amiga users\""},
      {"EchoArea B.ECHO [MSGB]/b -d \"B.ECHO\" [OPTS] 2:5020/2",
       "EchoArea B.ECHO [MSGB]/b -d \"Bee\" [OPTS] 2:5020/2"},
      {"EchoArea D.ECHO [MSGB]/d [OPTS]", "EchoArea D.ECHO [MSGB]/d [OPTS] -d \"Dee\""},
      {"EchoArea E.ECHO [UNSET]/e", "EchoArea E.ECHO [UNSET]/e -d \"Eee\""},
      // A value that holds -d, the comment character or a quote, and a -d
      // value that is a [NAME]: the statement is left.
      {"EchoArea F.ECHO /f [DOPT]", ""},
      {"EchoArea G.ECHO /g [HASHES]", ""},
      {"EchoArea H.ECHO /h -d [DESC]", ""},
      {"EchoArea I.ECHO /i [QUOTE]", ""},
      // The last -d counts, and only it is replaced.
      {"EchoArea T1 /t -d \"BBB\" -d \"Real text\"", ""},
      {"EchoArea T2 /t -d \"Old\" -d \"T2\"", "EchoArea T2 /t -d \"Old\" -d \"New two\""},
      {"EchoArea T3 /t -d A -d \"B b\" -d t3 2:5020/3", "EchoArea T3 /t -d A -d \"B b\" -d \"New three\" 2:5020/3"},
      {"EchoArea T4 /t -d \"x -d T4\"", ""},
      // Tags have no case; a description's blanks around it do not count.
      {"EchoArea all-politics /p -d \"ALL-POLITICS\"", "EchoArea all-politics /p -d \"All politics\""},
      {"EchoArea DF.FOUR /d -d \"  DF.FOUR  \"", "EchoArea DF.FOUR /d -d \"Df four\""},
      {"EchoArea AMIGA2 /a -d \"Amigaos users\"", ""},
      {"EchoArea amiga3 /a -d \"AMIGA3 stuff\"", "EchoArea amiga3 /a -d \"Amiga three\""},
  };
  TempDir dir;
  WriteBytes(dir / "L.NA",
             "AMIGA Amiga users\r\nB.ECHO Bee\r\nD.ECHO Dee\r\nE.ECHO Eee\r\nF.ECHO Eff\r\nG.ECHO Gee\r\n"
             "H.ECHO Aitch\r\nI.ECHO Eye\r\nT1 New one\r\nT2 New two\r\nT3 New three\r\nT4 New four\r\n"
             "ALL-POLITICS All politics\r\nDF.FOUR Df four\r\nAMIGA2 Amiga two\r\nAMIGA3 Amiga three\r\n");
  const std::string head = "set MSGB=/var/spool/fido\nset OPTS=-b Jam\nset DOPT=-d \"Evil\"\n"
                           "set DESC=Something\nset QUOTE=a\"b\n";
  std::string before = head;
  std::string meant = head;
  for (const Case& c : cases) {
    before += c.line + "\n";
    meant += (c.written.empty() ? c.line : c.written) + "\n";
  }
  WriteBytes(dir / "config", before);
  // A "#" in a set line begins a comment there: the value that holds one
  // comes from the environment.
  const auto out = RunProgram({"/FC:config", "L.NA", "/LOG:q.log"}, dir.path(),
                              {{"UNSET", std::nullopt}, {"HASHES", "a # b"}});
  EXPECT_EQ(out.exit_code, 0) << out.error;
  EXPECT_EQ(out.error, "");
  EXPECT_EQ(ReadBytes(dir / "config.new"), meant);
  const auto read = DescriptionsIn(ReadBytes(dir / "config.new"));
  EXPECT_EQ(read.at("T1"), "Real text");
  EXPECT_EQ(read.at("T2"), "New two");
  EXPECT_EQ(read.at("T3"), "New three");
  const std::string log = ReadLog(dir / "q.log");
  for (const char* left : {"config:10: EchoArea F.ECHO holds an expansion; left as it is\n",
                           "config:11: EchoArea G.ECHO holds an expansion; left as it is\n",
                           "config:12: EchoArea H.ECHO holds an expansion; left as it is\n",
                           "config:13: EchoArea I.ECHO holds an expansion; left as it is\n"}) {
    EXPECT_NE(log.find(left), std::string::npos) << left << log;
  }
  // G and I, left, hold no description and count as still bare; F's and
  // H's come from their expansions, as fidoconfig reads them.
  EXPECT_NE(log.find("summary: 16 areas, 9 filled, 2 still bare\n"), std::string::npos) << log;
  EXPECT_NE(log.find("bare G.ECHO\n: "), std::string::npos) << log;
  EXPECT_NE(out.screen.find("Total new descriptions added : 9\n"), std::string::npos) << out.screen;
}

// A word that is only the comment character in force is written as its
// escape, whichever it is; another of them stays as it is.
TEST(FidoConfig, EveryCommentCharacterHasItsEscape) {
  for (const char comment : {'%', '!', '$', ';', '#'}) {
    SCOPED_TRACE(std::string(1, comment));
    TempDir dir;
    // A list's own comment (";" after a blank) ends its line there.
    WriteBytes(dir / "L.NA", "PCT 100 % pure ! and # too $ 5 ; the list's comment\r\n");
    const std::string top = "commentChar " + std::string(1, comment) + "\nEchoArea PCT /p\n";
    WriteBytes(dir / "config", top);
    const auto out = RunProgram({"/FC:config", "L.NA"}, dir.path(), kNoImail);
    EXPECT_EQ(out.exit_code, 0) << out.error;
    std::string meant = "100 % pure ! and # too $ 5";
    const std::string alone = " " + std::string(1, comment) + " ";
    if (comment != ';') meant.replace(meant.find(alone), alone.size(), " [" + std::string(1, comment) + "] ");
    EXPECT_EQ(ReadBytes(dir / "config.new"), top.substr(0, top.size() - 1) + " -d \"" + meant + "\"\n");
    EXPECT_EQ(quilltag::ReadBackValue(meant, comment), "100 % pure ! and # too $ 5");
  }
}

// A file included again while it is read stops the run with 12, naming
// the line that includes it; an include through a name that is not set
// says so.
TEST(FidoConfig, IncludesThatCannotBeFollowed) {
  TempDir dir;
  WriteBytes(dir / "L.NA", "A.ECHO Alpha\r\n");
  WriteBytes(dir / "self", "EchoArea A.ECHO /a\ninclude self\n");
  WriteBytes(dir / "one", "EchoArea A.ECHO /a\ninclude two\n");
  WriteBytes(dir / "two", "\ninclude [HERE]one\n");
  WriteBytes(dir / "tricky", "include [AREASDIR]/tricky.areas\n");
  const ReasonCase cases[] = {
      {{"/FC:self", "L.NA", "/LOG:q.log"}, {}, 12,
       "quilltag: self:2: include self: self is being read already, so the configuration includes itself; nothing "
       "was written\n"},
      {{"/FC:one", "L.NA", "/LOG:q.log"}, {{"HERE", "./"}}, 12,
       "quilltag: two:2: include [HERE]one: ./one is being read already, so the configuration includes itself; "
       "nothing was written\n"},
      {{"/FC:tricky", "L.NA", "/LOG:q.log"}, {{"AREASDIR", std::nullopt}}, 12,
       "quilltag: configuration file not found: /tricky.areas (included at tricky:1, where [AREASDIR] is not set); "
       "nothing was written\n"},
  };
  for (const ReasonCase& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const auto out = RunProgram(c.args, dir.path(), c.env);
    EXPECT_EQ(out.exit_code, c.exit_code);
    EXPECT_EQ(out.error, c.error);
    // Stopped at once: nothing filled, nothing written, nothing read twice.
    const std::string log = ReadLog(dir / "q.log");
    EXPECT_EQ(log.find("filled"), std::string::npos) << log;
    EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"L.NA", "one", "q.log", "self", "tricky", "two"}));
    std::filesystem::remove(dir / "q.log");
  }
}

// A run without /UPDATE removes an earlier run's "<file>.new" beside a file
// that does not change tonight (copying it would undo nothing but -d
// values), and warns of any other.
TEST(FidoConfig, AnEarlierRunsNewFileIsClearedAndAnyOtherToldOf) {
  TempDir dir;
  WriteBytes(dir / "L.NA", "A.ECHO Alpha\r\nB.ECHO Beta\r\n");
  WriteBytes(dir / "config", "include b\nEchoArea A.ECHO /a\n");
  WriteBytes(dir / "b", "EchoArea B.ECHO /b\n");
  auto out = RunProgram({"/FC:config", "L.NA"}, dir.path(), kNoImail);
  ASSERT_EQ(out.exit_code, 0) << out.error;
  // The sysop puts config.new in place and adds an area to b; b.new stays.
  std::filesystem::rename(dir / "config.new", dir / "config");
  WriteBytes(dir / "b.new", "EchoArea B.ECHO /b -d \"Beta\"\n");
  WriteBytes(dir / "b", "EchoArea B.ECHO /b -d \"Own words\"\n");
  WriteBytes(dir / "L.NA", "A.ECHO Alpha\r\nB.ECHO Beta\r\n");
  out = RunProgram({"/FC:config", "L.NA", "/LOG:q.log"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 0) << out.error;
  // b did not change tonight, and b.new differs from it in a -d value only.
  EXPECT_FALSE(PathExists(dir / "b.new"));
  EXPECT_NE(ReadLog(dir / "q.log").find("removed b.new, an earlier run's, since b does not change this time\n"),
            std::string::npos)
      << ReadLog(dir / "q.log");
  // A .new that differs in more is left, and told of.
  WriteBytes(dir / "b.new", "EchoArea B.ECHO /b -d \"Beta\"\nEchoArea GONE /g\n");
  out = RunProgram({"/FC:config", "L.NA"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 0);
  EXPECT_EQ(out.error, "quilltag: b.new is left from before, and differs from b in more than its descriptions: "
                       "copying it into place would undo the changes made to b since\n");
  EXPECT_TRUE(PathExists(dir / "b.new"));
  EXPECT_NE(out.screen.find("config left as it was: no new description.\n"), std::string::npos) << out.screen;
}

// The result lines name the files changed, and only those, singular or
// plural as it falls.
TEST(FidoConfig, TheResultLinesNameTheFilesChanged) {
  TempDir dir;
  std::filesystem::create_directories(dir / "etc");
#ifdef _WIN32
  const std::string areas = "etc\\areas";
  const std::string config = "etc\\config";
#else
  const std::string areas = "etc/areas";
  const std::string config = "etc/config";
#endif
  WriteBytes(dir / "L.NA", "A.ECHO Alpha\r\nB.ECHO Beta\r\n");
  WriteBytes(dir / "etc/config", "include " + areas + "\nEchoArea A.ECHO /a -d \"Kept\"\n");
  WriteBytes(dir / "etc/areas", "EchoArea B.ECHO /b\n");
  auto out = RunProgram({"/FC:" + config, "L.NA", "/PREVIEW"}, dir.path(), kNoImail);
  EXPECT_NE(out.screen.find("Preview: 1 description would be filled in " + areas + "; nothing written.\n"),
            std::string::npos)
      << out.screen;
  out = RunProgram({"/FC:" + config, "L.NA"}, dir.path(), kNoImail);
  EXPECT_NE(out.screen.find("Wrote " + areas + ".new.\n"), std::string::npos) << out.screen;
  std::filesystem::remove(dir / "etc/areas.new");
  out = RunProgram({"/FC:" + config, "L.NA", "/UPDATE"}, dir.path(), kNoImail);
  EXPECT_NE(out.screen.find("Updated " + areas + ", the old file kept as " + areas + ".bak.\n"), std::string::npos)
      << out.screen;
  EXPECT_FALSE(PathExists(dir / "etc/config.bak"));
  out = RunProgram({"/FC:" + config, "L.NA", "/UPDATE", "/FORCED"}, dir.path(), kNoImail);
  EXPECT_NE(out.screen.find("Updated " + config + ", the old file kept as " + config + ".bak.\n"), std::string::npos)
      << out.screen;
  WriteBytes(dir / "L.NA", "A.ECHO Alpha two\r\nB.ECHO Beta two\r\n");
  out = RunProgram({"/FC:" + config, "L.NA", "/UPDATE", "/FORCED"}, dir.path(), kNoImail);
  EXPECT_NE(out.screen.find("Updated " + config + " and " + areas + ", the old files kept as " + config +
                            ".bak and " + areas + ".bak.\n"),
            std::string::npos)
      << out.screen;
}

// A run into a UTF-8 configuration counts a character a column and never
// cuts one, into a file; a terminal shows the characters on a UTF-8
// locale and "?" on another.
TEST(FidoConfig, AUtf8ConfigurationsRowsCountCharacters) {
  TempDir dir;
  std::string long_text;
  for (int i = 0; i < 70; ++i) long_text += "\xC3\xA9";
  WriteBytes(dir / "L.NA", "ESP.ECHO Espa\xC3\xB1ol\r\nLONG.ECHO " + long_text + "\r\n");
  WriteBytes(dir / "config", "# Caf\xC3\xA9\nEchoArea ESP.ECHO /e\nEchoArea LONG.ECHO /l\n");
  const auto out = RunProgram({"/FC:config", "L.NA", "/PREVIEW"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 0) << out.error;
  std::string cut;
  for (int i = 0; i < 80 - 20 - 9; ++i) cut += "\xC3\xA9";
  EXPECT_NE(out.screen.find("Processing ... ESP.ECHO -> Espa\xC3\xB1ol" + std::string(79 - 34, ' ') + "\n"),
            std::string::npos)
      << out.screen;
  EXPECT_NE(out.screen.find("Processing ... LONG.ECHO -> " + cut + "\x10\n"), std::string::npos) << out.screen;
#ifndef _WIN32
  const auto utf8 = RunOnTerminal({"/FC:config", "L.NA", "/PREVIEW"}, dir.path(),
                                  {{"LC_ALL", "C.UTF-8"}, {"IMAIL", std::nullopt}}, 80);
  EXPECT_NE(utf8.screen.find("ESP.ECHO -> Espa\xC3\xB1ol"), std::string::npos) << utf8.screen;
  const auto plain = RunOnTerminal({"/FC:config", "L.NA", "/PREVIEW"}, dir.path(),
                                   {{"LC_ALL", "C"}, {"IMAIL", std::nullopt}}, 80);
  EXPECT_NE(plain.screen.find("ESP.ECHO -> Espa?ol"), std::string::npos) << plain.screen;
#endif
}

// No description can change a statement: where the comment character in
// force depends on a branch, a word that is the comment character of any
// branch, or "#" or ";", is left out; a backslash before CR CR LF
// continues the line, as fidoconfig reads it.
TEST(FidoConfig, NoDescriptionCanChangeAStatement) {
  TempDir dir;
  WriteBytes(dir / "L.NA", "IF.LINKED Wow ! about links\r\nSEMI.ECHO One # two [x]\r\nT.CR Continued\r\n");
  const std::string config =
      "if [module]==hpt\n"
      "commentChar !\n"
      "else\n"
      "commentChar ;\n"
      "endif\n"
      "EchoArea IF.LINKED /p 2:5020/1\n"
      "EchoArea SEMI.ECHO /s 2:5020/2\n"
      "EchoArea T.CR /t Squish \\\r\r\n"
      "  2:5020/3\r\n";
  WriteBytes(dir / "config", config);
  const auto out = RunProgram({"/FC:config", "L.NA", "/LOG:q.log"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 0) << out.error;
  EXPECT_EQ(ReadBytes(dir / "config.new"),
            "if [module]==hpt\n"
            "commentChar !\n"
            "else\n"
            "commentChar ;\n"
            "endif\n"
            "EchoArea IF.LINKED /p 2:5020/1 -d \"Wow about links\"\n"
            "EchoArea SEMI.ECHO /s 2:5020/2 -d \"One two [[]x]\"\n"
            "EchoArea T.CR /t Squish \\\r\r\n"
            "  2:5020/3\r\n");
  // Read with either branch's comment character, the links stay.
  for (const char comment : {'!', ';', '#'}) {
    const auto read = DescriptionsIn(ReadBytes(dir / "config.new"), comment);
    EXPECT_EQ(read.at("IF.LINKED"), "Wow about links");
  }
  EXPECT_NE(ReadLog(dir / "q.log").find("config:8: EchoArea T.CR is continued over several lines; left as it is"),
            std::string::npos)
      << ReadLog(dir / "q.log");
}

// A file reached again after it was read (both branches of an if) is read,
// filled and written once; its backup is the file as it was before the run.
TEST(FidoConfig, AFileReachedTwiceIsOneFile) {
  TempDir dir;
  WriteBytes(dir / "L.NA", "A.ECHO Alpha\r\n");
  WriteBytes(dir / "config", "if [module]==hpt\ninclude areas.cfg\nelse\ninclude ./areas.cfg\nendif\n");
  WriteBytes(dir / "areas.cfg", "EchoArea A.ECHO /a\n");
  const auto out = RunProgram({"/FC:config", "L.NA", "/UPDATE", "/LOG:q.log"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 0) << out.error;
  EXPECT_NE(out.screen.find("Total new descriptions added : 1\n"), std::string::npos) << out.screen;
  EXPECT_EQ(ReadBytes(dir / "areas.cfg"), "EchoArea A.ECHO /a -d \"Alpha\"\n");
  EXPECT_EQ(ReadBytes(dir / "areas.cfg.bak"), "EchoArea A.ECHO /a\n");
  EXPECT_NE(ReadLog(dir / "q.log").find("config:4: include ./areas.cfg: ./areas.cfg was read already (as "
                                        "areas.cfg); its areas are filled once"),
            std::string::npos)
      << ReadLog(dir / "q.log");
}

#ifndef _WIN32  // POSIX only
// A file of the configuration that is no regular file, or too large, ends
// the run with 12 before anything is written; a text list that never ends
// is refused at 64 MiB as a pack is.
TEST(FidoConfig, InputsAreBoundedAndOfTheRightKind) {
  TempDir dir;
  WriteBytes(dir / "L.NA", "A.ECHO Alpha\r\n");
  std::filesystem::create_directories(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  WriteBytes(dir / "big", std::string((16u << 20) + 1, '#'));
  const ReasonCase cases[] = {
      {{"/FC:c1", "L.NA"}, {}, 12,
       "quilltag: cannot read fifo (included at c1:1): it is not a file; nothing was written\n"},
      {{"/FC:c2", "L.NA"}, {}, 12,
       "quilltag: cannot read folder (included at c2:1): it is a folder; nothing was written\n"},
      {{"/FC:c3", "L.NA"}, {}, 12,
       "quilltag: cannot read /dev/zero (included at c3:1): it is not a file; nothing was written\n"},
      {{"/FC:c4", "L.NA"}, {}, 12,
       "quilltag: cannot read big (included at c4:1): it is larger than 16 MiB; nothing was written\n"},
      {{"/FC:fifo", "L.NA"}, {}, 12,
       "quilltag: cannot read fifo (named by /FC): it is not a file; nothing was written\n"},
      {{"/FC:folder", "L.NA"}, {}, 12, "quilltag: configuration is a folder: folder (named by /FC)\n"},
      {{"/dev/zero"}, {}, 15,
       "quilltag: cannot read /dev/zero: it is larger than 64 MiB\nquilltag: no list could be read; nothing was "
       "written\n"},
  };
  WriteBytes(dir / "c1", "include fifo\n");
  WriteBytes(dir / "c2", "include folder\n");
  WriteBytes(dir / "c3", "include /dev/zero\n");
  WriteBytes(dir / "c4", "include big\n");
  WriteBytes(dir / "IMAIL.AR", AreaFileBytes({{"A.ECHO", "A.ECHO"}}));
  for (const ReasonCase& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const auto start = std::chrono::steady_clock::now();
    const auto out = RunProgram(c.args, dir.path(), kNoImail);
    EXPECT_EQ(out.exit_code, c.exit_code);
    EXPECT_EQ(out.error, c.error);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  }
  EXPECT_FALSE(PathExists(dir / "c1.new"));
  EXPECT_FALSE(PathExists(dir / kNew));
}
#endif

// hpt's areafix appending to an included file while the new text is
// written: the change is found right before that file's own replace, the
// run ends with 5, and the file replaced before it is put back.
std::string g_appended_file;
void AppendToTheFile() { WriteBytes(g_appended_file, ReadBytes(g_appended_file) + "EchoArea NEW.ECHO /new\n"); }

TEST_F(FidoConfigFault, AChangeRightBeforeItsReplaceIsNotLost) {
  TempDir dir;
  WriteBytes(dir / "L.NA", "A.ECHO Alpha\r\nB.ECHO Beta\r\n");
  WriteBytes(dir / "config", "include areas.cfg\nEchoArea A.ECHO /a\n");
  WriteBytes(dir / "areas.cfg", "EchoArea B.ECHO /b\n");
  g_appended_file = dir / "areas.cfg";
  // The second write is the included file's new text.
  SetFileFault(quilltag::platform::FileFault{quilltag::platform::FileOp::kWrite, 2, 0, false, &AppendToTheFile});
  const auto out = RunInProcess({"/FC:config", "L.NA", "/UPDATE"}, dir.path());
  SetFileFault(std::nullopt);
  EXPECT_EQ(out.exit_code, 5);
  EXPECT_NE(out.error.find("quilltag: areas.cfg changed while QUILLTAG wrote the new files (hpt's areafix, or a "
                           "sysop): run it again; the files replaced before it were put back: every file is as it "
                           "was\n"),
            std::string::npos)
      << out.error;
  EXPECT_EQ(ReadBytes(dir / "config"), "include areas.cfg\nEchoArea A.ECHO /a\n");
  EXPECT_EQ(ReadBytes(dir / "areas.cfg"), "EchoArea B.ECHO /b\nEchoArea NEW.ECHO /new\n");
  EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"L.NA", "areas.cfg", "config"}));
}

// Read as Husky reads: set names without case and with blanks around "=";
// tags of a UTF-8 configuration fold ASCII letters only.
TEST(FidoConfig, ReadAsHuskyReads) {
  TempDir dir;
  std::filesystem::create_directories(dir / "A");
  WriteBytes(dir / "A/areas.cfg", "EchoArea TEST.\xC3\xA4 /a\nEchoArea TEST.\xC3\xA5 /b\n");
  WriteBytes(dir / "B.cfg", "EchoArea B.ECHO /b\n");
  WriteBytes(dir / "config", "# Caf\xC3\xA9\nset dir=A\ninclude [DIR]/areas.cfg\nset  OTHER = B.cfg\ninclude [other]\n");
  WriteBytes(dir / "L.NA", "TEST.\xC3\xA5 The one with a ring\r\nB.ECHO Beta\r\n");
  const auto out = RunProgram({"/FC:config", "L.NA"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 0) << out.error;
  EXPECT_EQ(ReadBytes(dir / "A/areas.cfg.new"),
            "EchoArea TEST.\xC3\xA4 /a\nEchoArea TEST.\xC3\xA5 /b -d \"The one with a ring\"\n");
  EXPECT_EQ(ReadBytes(dir / "B.cfg.new"), "EchoArea B.ECHO /b -d \"Beta\"\n");
}

#ifdef _WIN32
// Windows: paths with a drive letter and backslashes, an include of a
// relative name, CR LF files.
TEST(FidoConfig, WindowsPathsAndARelativeInclude) {
  TempDir dir;
  std::filesystem::create_directories(dir / "husky");
  WriteBytes(dir / "L.NA", "A.ECHO Alpha\r\nB.ECHO Beta\r\n");
  const std::string abs = dir.path() + "\\husky\\abs.cfg";
  WriteBytes(dir / "husky/config", "include husky\\rel.cfg\r\ninclude " + abs + "\r\n");
  WriteBytes(dir / "husky/rel.cfg", "EchoArea A.ECHO C:\\FIDO\\MSGBASE\\A\r\n");
  WriteBytes(abs, "EchoArea B.ECHO passthrough -d B.ECHO\r\n");
  const auto out = RunProgram({"/FC:husky\\config", "L.NA", "/UPDATE"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 0) << out.error;
  EXPECT_EQ(ReadBytes(dir / "husky/rel.cfg"), "EchoArea A.ECHO C:\\FIDO\\MSGBASE\\A -d \"Alpha\"\r\n");
  EXPECT_EQ(ReadBytes(abs), "EchoArea B.ECHO passthrough -d \"Beta\"\r\n");
  EXPECT_EQ(ReadBytes(dir / "husky/rel.cfg.bak"), "EchoArea A.ECHO C:\\FIDO\\MSGBASE\\A\r\n");
  EXPECT_EQ(ReadBytes(dir / "husky/config"), "include husky\\rel.cfg\r\ninclude " + abs + "\r\n");
  EXPECT_FALSE(PathExists(dir / "husky/config.bak"));
}
#endif

// A statement expanded: each character knows the bytes of the line it
// stands for, so an edit lands in the line's own text.
TEST(FidoConfig, AnExpandedStatementKnowsWhereEachCharacterCameFrom) {
  using quilltag::Source;
  const std::string line = "EchoArea A [M]/x [E]-d \"[#] y\" [U]";
  const auto lookup = [](const std::string& name) -> std::optional<std::string> {
    if (name == "M") return std::string("/var");
    if (name == "E") return std::string();
    return std::nullopt;
  };
  const quilltag::Statement st = quilltag::ExpandStatement(line, '#', lookup);
  EXPECT_EQ(st.text, "EchoArea A /var/x -d \"# y\" ");
  EXPECT_EQ(st.unset, (std::vector<std::string>{"U"}));
  const auto at = [&](std::size_t i) {
    const quilltag::CharOrigin o = st.At(i);
    return std::tuple(o.start, o.end, o.source);
  };
  EXPECT_EQ(at(0), std::tuple(0u, 1u, Source::kLiteral));
  EXPECT_EQ(at(11), std::tuple(11u, 14u, Source::kValue));  // "/var" stands for "[M]"
  EXPECT_EQ(at(14), std::tuple(11u, 14u, Source::kValue));
  EXPECT_EQ(at(15), std::tuple(14u, 15u, Source::kLiteral));  // "/x" behind it
  EXPECT_EQ(at(18), std::tuple(20u, 21u, Source::kLiteral));  // "-d": "[E]" gave nothing
  EXPECT_EQ(at(22), std::tuple(24u, 27u, Source::kEscape));   // "#" from "[#]"
  // The escape is no comment, and the quoted value ends at the line's own
  // quote.
  const auto words = quilltag::ConfigWords(st, '#');
  ASSERT_EQ(words.size(), 6u);
  const auto value = quilltag::DescriptionOption(st, words, 3);
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(value->text, "# y");
  EXPECT_FALSE(st.command);
  EXPECT_TRUE(quilltag::ExpandStatement("EchoArea A [M]/`id -u`", '#', lookup).command);
  EXPECT_FALSE(quilltag::ExpandStatement("EchoArea A [M]/[`]", '#', lookup).command);
}

// The text of a -d value reads back as the description, whatever it holds.
TEST(FidoConfig, AValueReadsBackAsTheDescription) {
  const std::pair<std::string, std::string> cases[] = {
      {"Plain text", "Plain text"},
      {"Two  blanks\tand a tab", "Two blanks and a tab"},
      {"He said \"hi\"", "He said 'hi'"},
      {"[brackets] and `ticks`", "[brackets] and `ticks`"},
      {"C# and # alone", "C# and # alone"},
      {std::string("bell\x07 here", 10), "bell here"},
  };
  for (const auto& [description, meant] : cases) {
    SCOPED_TRACE(description);
    const std::string text = quilltag::ConfigValueText(description, '#');
    EXPECT_EQ(quilltag::ReadBackValue(text, '#'), meant);
    EXPECT_EQ(DescriptionsIn("EchoArea T.ECHO /t -d \"" + text + "\"\n").at("T.ECHO"), meant);
  }
  // Every comment character in force has its escape, "[%]" as "[#]": the
  // word stays (it was left out before fidoconfig's "[c]" for "!", "$" and
  // "%" was known). Another of them is no comment there, and stays as it is.
  EXPECT_EQ(quilltag::ConfigValueText("100 % pure", '%'), "100 [%] pure");
  EXPECT_EQ(quilltag::ReadBackValue("100 [%] pure", '%'), "100 % pure");
  EXPECT_EQ(quilltag::ConfigValueText("100 % pure ! $", '#'), "100 % pure ! $");
  EXPECT_EQ(quilltag::ReadBackValue("[%]", '#'), "[%]");
}

}  // namespace
