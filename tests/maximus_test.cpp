// Maximus' message areas: msgarea.ctl (with a file it includes) and Maximus
// 3's areas.toml, built by the tests, filled from a list, the files written
// compared byte for byte with what is meant, and each areas.toml read by
// Python's tomllib, where it is installed, to hold the descriptions meant
// and every other value as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using namespace qt_test;  // NOLINT(google-build-using-namespace)

// Each test lays its configuration and list in a fresh TempDir, runs quilltag there through
// RunProgram, then checks the exit code, the messages and the bytes left on disk. A run with plain
// /MX leaves its result in a .new file beside the source, while /UPDATE puts it in place and keeps
// the old file as .bak. The shared constants pack one case into each area, so a changed line there
// alters the expected texts, and in the msgarea.ctl tests the summary counts too. Both
// configuration forms follow one rule: an area is matched by its tag, and without /FORCED only a
// description that is absent, empty or just the tag is filled.
const std::string kCtl =
    "% Maximus message areas\n"
    "MsgArea FSX_GEN\n"
    "    Tag    FSX_GEN\n"
    "    Style  Squish Echo\n"
    "    Path   /m/gen\n"
    "End MsgArea\n"
    "\n"
    "MsgArea LOCAL\n"
    "  Desc Local chat\n"
    "  Path /m/local\n"
    "End MsgArea\n"
    "\n"
    "MsgArea fsx_bbs\r\n"
    "\tTag\tfsx_bbs\r\n"
    "\tDesc\tOld words ; a comment\r\n"
    "\tdesc\tFSX_BBS\r\n"
    "End MsgArea\r\n"
    "MsgArea FSX_OWN\n"
    " Tag FSX_OWN\n"
    " Desc Own words\n"
    "End MsgArea\n"
    "Include more.ctl\n";
// TWO has a value that a comment sign cuts short, and LONG ends the file without a line end. The
// written file must end the same way, so a line end added after the last "End MsgArea" would fail
// the byte comparison.
const std::string kMore =
    "MsgArea TWO\n"
    " Tag FSX_TWO\n"
    " Description 100% Linux\n"
    "End MsgArea\n"
    "MsgArea LONG\n"
    " Tag FSX_LONG\n"
    "End MsgArea";
// The order differs from that of the areas, since matching goes by tag. FSX_BBS has to find the
// tag fsx_bbs, so case does not count. LOCAL names a block that has a MsgArea name but no Tag
// line, and its text must never be used.
const std::string kCtlList =
    "FSX_GEN General; chat 100% here\n"
    "FSX_BBS BBS\ttalk\n"
    "FSX_TWO Second area\n"
    "FSX_OWN Listed\n"
    "FSX_LONG A description of the long area that runs on past what SILT takes\n"
    "LOCAL Never\n";

// Without /FORCED, FSX_OWN keeps "Own words" although the list has a text for it. fsx_bbs counts
// as bare because its last Desc is only its tag in other case; the earlier Desc line stays
// untouched. The blanks left where ; and % stood are run together, so "General; chat 100% here"
// becomes "General chat 100 here", and the tab in "BBS\ttalk" becomes one blank.
TEST(Maximus, FillsTheDescLinesOfAMsgareaCtlAndTheFilesItIncludes) {
  TempDir dir;
  WriteBytes(dir / "msgarea.ctl", kCtl);
  WriteBytes(dir / "more.ctl", kMore);
  WriteBytes(dir / "L.NA", kCtlList);
  const auto out = RunProgram({"/MX:msgarea.ctl", "L.NA", "/LOG:q.log"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 0) << out.error;
  EXPECT_EQ(out.error, "");
  // The Desc keeps the indentation and separator of the block's first
  // keyword line; the last Desc takes the text, its keyword and blanks
  // kept; % and ; become blanks.
  EXPECT_EQ(ReadBytes(dir / "msgarea.ctl.new"),
            "% Maximus message areas\n"
            "MsgArea FSX_GEN\n"
            "    Desc    General chat 100 here\n"
            "    Tag    FSX_GEN\n"
            "    Style  Squish Echo\n"
            "    Path   /m/gen\n"
            "End MsgArea\n"
            "\n"
            "MsgArea LOCAL\n"
            "  Desc Local chat\n"
            "  Path /m/local\n"
            "End MsgArea\n"
            "\n"
            "MsgArea fsx_bbs\r\n"
            "\tTag\tfsx_bbs\r\n"
            "\tDesc\tOld words ; a comment\r\n"
            "\tdesc\tBBS talk\r\n"
            "End MsgArea\r\n"
            "MsgArea FSX_OWN\n"
            " Tag FSX_OWN\n"
            " Desc Own words\n"
            "End MsgArea\n"
            "Include more.ctl\n");
  // SILT reads "100" of "100% Linux": the area is bare no more, and the
  // comment behind the value stays.
  EXPECT_EQ(ReadBytes(dir / "more.ctl.new"),
            "MsgArea TWO\n"
            " Tag FSX_TWO\n"
            " Description 100% Linux\n"
            "End MsgArea\n"
            "MsgArea LONG\n"
            " Desc A description of the long area that runs on past what SILT\n"
            " Tag FSX_LONG\n"
            "End MsgArea");
  // Without /UPDATE the source itself must stay byte for byte as it was.
  EXPECT_EQ(ReadBytes(dir / "msgarea.ctl"), kCtl);
  const std::string log = ReadLog(dir / "q.log");
  // The limit is 59 characters, yet the text written has 58: the 59th is the blank after "SILT",
  // which is not kept at the end of the line.
  EXPECT_NE(log.find("filled FSX_LONG: A description of the long area that runs on past what SILT (cut to 59 "
                     "characters)\n"),
            std::string::npos)
      << log;
  // The five areas are the blocks with a Tag line in both files: FSX_GEN, fsx_bbs, FSX_OWN,
  // FSX_TWO and FSX_LONG. LOCAL is not counted. The three filled are FSX_GEN, fsx_bbs and
  // FSX_LONG; the other two have words of their own, so none is still bare.
  EXPECT_NE(log.find("summary: 5 areas, 3 filled, 0 still bare\n"), std::string::npos) << log;
}

// /FORCED replaces descriptions that have words of their own, and /UPDATE must do so in the
// included file as well as in the main one, with a backup of each.
TEST(Maximus, ForcedUpdateAndASecondRun) {
  TempDir dir;
  WriteBytes(dir / "msgarea.ctl", kCtl);
  WriteBytes(dir / "more.ctl", kMore);
  WriteBytes(dir / "L.NA", kCtlList);
  auto out = RunProgram({"/MX:msgarea.ctl", "L.NA", "/UPDATE", "/FORCED"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 0) << out.error;
  EXPECT_NE(out.screen.find("Updated msgarea.ctl and more.ctl, the old files kept as msgarea.ctl.bak and "
                            "more.ctl.bak.\n"),
            std::string::npos)
      << out.screen;
  EXPECT_EQ(ReadBytes(dir / "msgarea.ctl.bak"), kCtl);
  EXPECT_NE(ReadBytes(dir / "msgarea.ctl").find(" Desc Listed\n"), std::string::npos);
  // Only the value before the % is replaced: "100% Linux" has the value "100" and the comment "%
  // Linux". No blank stood between them, so the new text runs straight into the comment.
  EXPECT_NE(ReadBytes(dir / "more.ctl").find(" Description Second area% Linux\n"), std::string::npos);
  // The same command again must find nothing to change. This holds only if the list's texts are
  // compared after cleaning and cutting; compared raw, FSX_GEN and FSX_LONG would differ from what
  // the first run wrote on every run.
  out = RunProgram({"/MX:msgarea.ctl", "L.NA", "/UPDATE", "/FORCED"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 0) << out.error;
  EXPECT_NE(out.screen.find("msgarea.ctl left as it was: every description found was already there.\n"),
            std::string::npos)
      << out.screen;
}

// The division has a description too, but it is no area and must stay as it is. The areas cover a
// missing description, one that repeats the tag in other case with a comment behind it, an empty
// one in an area without a name, and an empty one in an area without a tag, which cannot be
// matched and stays empty.
const std::string kToml =
    "# Maximus 3 message areas\n"
    "[[division]]\n"
    "name = \"fsx\"\n"
    "description = \"fsxNet\"\n"
    "\n"
    "[[area]]\n"
    "name = \"fsx_gen\"\n"
    "tag = \"FSX_GEN\"\n"
    "path = \"/m/gen\"\n"
    "acs = [\"normal\", \"priv\"]\n"
    "\n"
    "[[area]]\n"
    "  name = 'fsx_bbs'\n"
    "  description = 'fsx_bbs'  # the tag\n"
    "  tag = \"FSX_BBS\"\n"
    "\n"
    "[[area]]\n"
    "tag = 'FSX_QUOTE'\n"
    "description = \"\"\n"
    "size = 500\n"
    "\n"
    "[[area]]\n"
    "name = \"local\"\n"
    "description = \"\"\n";
// Each text tests the quoting: letters beyond ASCII go in as they are, the apostrophe in "It's"
// cannot stand in a single-quoted TOML string, and backslashes and double quotes need escapes in a
// double-quoted one.
const std::string kTomlList =
    "FSX_GEN G\xC3\xA9n\xC3\xA9ral chat\n"
    "FSX_BBS It's \"BBS\" talk\n"
    "FSX_QUOTE Back\\slash and \"quotes\"\n";

// Where Python 3.11 or later is installed: tomllib reads the written file,
// each area's description is the text meant, and every other value is as
// it was.
void JudgedByTomllib(const std::string& before, const std::string& after, const std::string& meant_json) {
#ifdef _WIN32
  (void)before;
  (void)after;
  (void)meant_json;
#else
  // A python3 that is missing or has no tomllib ends the check here without a failure, so on such
  // a machine only the byte comparisons judge the file.
  if (std::system("python3 -c 'import tomllib' >/dev/null 2>&1") != 0) return;
  const std::string script = after + ".py";
  WriteBytes(after + ".json", meant_json);
  // The script puts the meant descriptions into the old document and then compares the two whole.
  // A change to any other value, or an area lost or added, fails the assertion, even though zip
  // stops at the shorter list.
  WriteBytes(script,
             "import json, sys, tomllib\n"
             "old = tomllib.load(open(sys.argv[1], 'rb'))\n"
             "new = tomllib.load(open(sys.argv[2], 'rb'))\n"
             "meant = json.load(open(sys.argv[3], encoding='utf-8'))\n"
             "for o, n in zip(old['area'], new['area']):\n"
             "    tag = n.get('tag', '')\n"
             "    if tag in meant: o['description'] = meant[tag]\n"
             "assert old == new, (old, new)\n");
  // The paths stand in single quotes for the shell, so blanks in them do no harm, but a path with
  // a single quote in it would break the command.
  const std::string command = "python3 '" + script + "' '" + before + "' '" + after + "' '" + after + ".json'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
#endif
}

TEST(Maximus, FillsTheDescriptionsOfAnAreasToml) {
  // The expected text goes through the same conversion as the source, so in the CR LF round the
  // inserted description line must end in CR LF too, though the list always has plain LF.
  for (const bool crlf : {false, true}) {
    SCOPED_TRACE(crlf ? "CR LF" : "LF");
    const auto ends = [crlf](std::string text) {
      if (!crlf) return text;
      std::string out;
      for (const char c : text) {
        if (c == '\n') out += '\r';
        out += c;
      }
      return out;
    };
    TempDir dir;
    WriteBytes(dir / "areas.toml", ends(kToml));
    WriteBytes(dir / "L.NA", kTomlList);
    const auto out = RunProgram({"/MX:areas.toml", "L.NA"}, dir.path(), kNoImail);
    EXPECT_EQ(out.exit_code, 0) << out.error;
    // A missing description goes in right below the name line. An existing one is replaced where
    // it stands, with its indentation and the comment behind it kept; 'fsx_bbs' changes to double
    // quotes because its new text holds an apostrophe.
    EXPECT_EQ(ReadBytes(dir / "areas.toml.new"),
              ends("# Maximus 3 message areas\n"
                   "[[division]]\n"
                   "name = \"fsx\"\n"
                   "description = \"fsxNet\"\n"
                   "\n"
                   "[[area]]\n"
                   "name = \"fsx_gen\"\n"
                   "description = \"G\xC3\xA9n\xC3\xA9ral chat\"\n"
                   "tag = \"FSX_GEN\"\n"
                   "path = \"/m/gen\"\n"
                   "acs = [\"normal\", \"priv\"]\n"
                   "\n"
                   "[[area]]\n"
                   "  name = 'fsx_bbs'\n"
                   "  description = \"It's \\\"BBS\\\" talk\"  # the tag\n"
                   "  tag = \"FSX_BBS\"\n"
                   "\n"
                   "[[area]]\n"
                   "tag = 'FSX_QUOTE'\n"
                   "description = \"Back\\\\slash and \\\"quotes\\\"\"\n"
                   "size = 500\n"
                   "\n"
                   "[[area]]\n"
                   "name = \"local\"\n"
                   "description = \"\"\n"));
    JudgedByTomllib(dir / "areas.toml", dir / "areas.toml.new",
                    "{\"FSX_GEN\": \"G\\u00e9n\\u00e9ral chat\", \"FSX_BBS\": \"It's \\\"BBS\\\" talk\", "
                    "\"FSX_QUOTE\": \"Back\\\\slash and \\\"quotes\\\"\"}");
  }
}

// With no name line to follow, the new description goes directly below the [[area]] header. 'B'
// repeats its tag and so is filled, and it keeps its single quotes because "Beta" holds nothing
// that a literal string cannot.
TEST(Maximus, AnAreaWithoutANameAndALiteralStringKept) {
  TempDir dir;
  WriteBytes(dir / "areas.toml", "[[area]]\ntag = \"A\"\n\n[[area]]\nname = 'b'\ndescription = 'B'\ntag = 'B'\n");
  WriteBytes(dir / "L.NA", "A Alpha\nB Beta\n");
  const auto out = RunProgram({"/MX:areas.toml", "L.NA"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 0) << out.error;
  EXPECT_EQ(ReadBytes(dir / "areas.toml.new"),
            "[[area]]\ndescription = \"Alpha\"\ntag = \"A\"\n\n[[area]]\nname = 'b'\ndescription = 'Beta'\ntag = 'B'\n");
  JudgedByTomllib(dir / "areas.toml", dir / "areas.toml.new", "{\"A\": \"Alpha\", \"B\": \"Beta\"}");
}

// A list's bytes that are no character of UTF-8 (here a surrogate, which a
// lax reader takes) never make an areas.toml that TOML's readers refuse.
TEST(Maximus, AnAreasTomlStaysOneThatTomlReadersTake) {
  TempDir dir;
  WriteBytes(dir / "areas.toml", "[[area]]\nname = \"a\"\ntag = \"A\"\n");
  // The bytes ED A0 80 would be U+D800, a surrogate, which UTF-8 does not allow. The accented
  // letters after it are valid.
  WriteBytes(dir / "L.NA", "A caf\xED\xA0\x80 \xC3\xA9t\xC3\xA9\n");
  const auto out = RunProgram({"/MX:areas.toml", "L.NA"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 0) << out.error;
  const std::string written = ReadBytes(dir / "areas.toml.new");
  EXPECT_EQ(written.find("\xED"), std::string::npos) << written;
  // The meant text is cut out of the written file itself, so this proves that the file parses and
  // that the other values are unchanged, not what stands in place of the bad bytes. The 15 is the
  // length of description = " with its opening quote, and the text runs up to the next quote.
  JudgedByTomllib(dir / "areas.toml", dir / "areas.toml.new",
                  "{\"A\": \"" + written.substr(written.find("description = \"") + 15,
                                                 written.find('"', written.find("description = \"") + 15) -
                                                     written.find("description = \"") - 15) +
                      "\"}");
  // Read again, the written file is read as any other.
  WriteBytes(dir / "areas.toml", written);
  EXPECT_EQ(RunProgram({"/MX:areas.toml", "L.NA"}, dir.path(), kNoImail).exit_code, 0);
}

// Exit code 16 stands for a command line that cannot be carried out, 12 for a configuration file
// that is missing or cannot be read.
TEST(Maximus, TheFileIsNamedAndMustBeRead) {
  TempDir dir;
  WriteBytes(dir / "L.NA", "A Alpha\n");
  WriteBytes(dir / "bad.toml", "[[area]]\nname = \"x\nx = 1\n");
  WriteBytes(dir / "latin.toml", "[[area]]\nname = \"caf\xE9\"\ntag = \"A\"\n");
  // A bare key of a letter beyond ASCII, which toml++ is never given.
  WriteBytes(dir / "bare.toml", "[[area]]\ncaf\xC3\xA9 = 1\ntag = \"A\"\n");
  // In the last two cases the files named do not exist, yet the code is 16 and not 12: two jobs in
  // one command are refused before any file is looked for.
  const std::vector<ReasonCase> cases = {
      {{"/MX", "L.NA"}, {}, 16, "quilltag: /MX names no file: write /MX:<file>\n"},
      {{"/MX:none.ctl", "L.NA"}, {}, 12, "quilltag: configuration not found: none.ctl (named by /MX)\n"},
      {{"/MX:bad.toml", "L.NA"},
       {},
       12,
       "quilltag: cannot read bad.toml (named by /MX): line 2, column 10: Error while parsing string: unescaped "
       "control characters other than TAB (U+0009) are explicitly prohibited; nothing was written\n"},
      {{"/MX:latin.toml", "L.NA"},
       {},
       12,
       "quilltag: cannot read latin.toml (named by /MX): line 2: it is not UTF-8; nothing was written\n"},
      {{"/MX:bare.toml", "L.NA"},
       {},
       12,
       "quilltag: cannot read bare.toml (named by /MX): line 2: a character beyond ASCII outside a string or a "
       "comment, which TOML does not allow there; nothing was written\n"},
      {{"/MX:x", "/CM:y", "L.NA"}, {}, 16,
       "quilltag: /CM and /MX name two jobs: /CM fills CrashMail II's crashmail.prefs, /MX fills Maximus' "
       "msgarea.ctl or areas.toml\n"},
      {{"--mx=x", "/IA:IMAIL.AR", "L.NA"}, {}, 16,
       "quilltag: /MX and /IA name two jobs: /MX fills Maximus' msgarea.ctl or areas.toml, /IA an IMAIL area file\n"},
  };
  for (const ReasonCase& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const auto out = RunProgram(c.args, dir.path(), kNoImail);
    EXPECT_EQ(out.exit_code, c.exit_code);
    EXPECT_EQ(out.error, c.error);
  }
  // After all the runs only the four files laid down by the test may be there, so no failing run
  // left a .new file or anything else behind.
  EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"L.NA", "bad.toml", "bare.toml", "latin.toml"}));
}

}  // namespace
