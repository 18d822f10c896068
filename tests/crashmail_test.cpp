// The file a run fills, through its interface alone, and CrashMail II's
// crashmail.prefs on it: files the tests build, filled from a list, the
// files written compared byte for byte with what is meant, read back by
// CrashMail's rules (a reader of the test's own), and judged by CrashMail
// itself where it is installed.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <thread>

#include "fill/fill_pass.h"
#include "lists/description_store.h"
#include "lists/list_reader.h"
#include "platform/runtime.h"
#include "run/run_state.h"
#include "test_support.h"

namespace {

using namespace qt_test;  // NOLINT(google-build-using-namespace)

// A fourth kind of file, of the test's own: areas in memory, filled
// through the interface alone.
class MemoryAreas final : public quilltag::AreaFileKind {
 public:
  // A description of nullopt is an area with no description at all, kept apart from an empty one;
  // UNLISTED begins with "" and the bare areas with nullopt.
  struct Area {
    std::string tag;
    std::optional<std::string> description;
  };
  explicit MemoryAreas(std::vector<Area> areas) : areas_(std::move(areas)) {}
  void Open() override {}
  quilltag::ListText ListTextInto() const override { return quilltag::ListText::kAsTheyCome; }
  bool AtEnd() override { return next_ == areas_.size(); }
  // Hands out the area at next_ and then steps past it, so from here until the next call the
  // current area is areas_[next_ - 1]. It must not be called once AtEnd() is true, since nothing
  // here checks the index.
  quilltag::AreaInFile Next() override {
    Area& area = areas_[next_++];
    quilltag::AreaInFile in{area.tag, std::nullopt, {}};
    if (area.description) in.description = *area.description;
    // LEFT carries a reason for staying as it is. The list has a text for it, yet the test expects
    // it bare after both passes, so the reason must outweigh /FORCED too.
    if (area.tag == "LEFT") in.left = "mem: LEFT stays";
    return in;
  }
  // Works on the area that Next() handed out last, so a call before the first Next() would index
  // below zero. An area without a description never equals the new text, because an empty optional
  // compares unequal to a string, and so it counts as filled.
  quilltag::FillResult Fill(const quilltag::String255& description) override {
    Area& area = areas_[next_ - 1];
    if (area.description == description.Str()) return {quilltag::FillResult::What::kSame, {}, {}, 0};
    area.description = description.Str();
    return {quilltag::FillResult::What::kFilled, description.Str(), description.Str(), 0};
  }
  void Write() override { written_ = true; }
  Outcome OutcomeOf(bool) const override { return {"memory filled", true}; }
  // With folded tags the area "bare" finds the list's line BARE, which the first expectation of
  // the test depends on.
  quilltag::TagCase Tags() const override { return quilltag::TagCase::kFolded; }
  std::string TextForLog(std::string_view text) const override { return std::string(text); }

  // Public, so that the test can look at the areas after the run without a method of the interface
  // for it.
  std::vector<Area> areas_;
  std::size_t next_ = 0;
  bool written_ = false;
};

TEST(FilledFileSeam, AKindOfItsOwnIsFilledThroughTheInterfaceAlone) {
  TempDir dir;
  StringSink sink;
  CountingKeys keys;
  quilltag::platform::TranscriptOut out{sink, quilltag::platform::GlyphStyle::kRaw, "\n"};
  quilltag::platform::Console con{out, keys};
  // The seam keeps a pointer to a console that lives on this function's stack, hence the
  // ResetSeam() at the end, before con is destroyed.
  quilltag::platform::Seam().console = &con;
  quilltag::ResetRunState();
  // The store has to exist before LoadList() puts the descriptions into it; it is released once
  // both passes are done.
  quilltag::CreateStore(quilltag::StoreMinSize, quilltag::StoreMaxSize);
  WriteBytes(dir / "L.NA", "BARE Bare one\nTAGGED Tag words\nSAME Same text\nOWN Replaced\nLEFT Never\n");
  quilltag::ListFileName = quilltag::String255(dir / "L.NA");
  quilltag::LoadList();
  // The list is loaded once and serves both passes; the areas are built anew in each, because
  // filling changes them and moves next_ to the end.
  for (const bool forced : {false, true}) {
    SCOPED_TRACE(forced ? "/FORCED" : "bare areas only");
    // The counters are globals that outlive a pass. Without the reset the second pass would add to
    // the first one's counts and the numbers expected below would not hold.
    quilltag::NewDescriptionCount = 0;
    quilltag::SameDescriptionCount = 0;
    MemoryAreas kind({{"bare", std::nullopt},
                      {"TAGGED", "tagged and more"},
                      {"SAME", "Same text"},
                      {"OWN", "Mine alone"},
                      {"LEFT", std::nullopt},
                      {"UNLISTED", ""}});
    quilltag::FillAreas(kind, forced);
    EXPECT_TRUE(kind.written_);
    EXPECT_EQ(kind.areas_[0].description, "Bare one");
    EXPECT_EQ(kind.areas_[1].description, "Tag words");  // its first word is its tag, in any case
    EXPECT_EQ(kind.areas_[2].description, "Same text");
    // "Mine alone" does not begin with the tag OWN, so it counts as somebody's own words and gives
    // way under /FORCED alone.
    EXPECT_EQ(kind.areas_[3].description, forced ? "Replaced" : "Mine alone");
    EXPECT_EQ(kind.areas_[4].description, std::nullopt);
    // Two without /FORCED are bare and TAGGED; /FORCED adds OWN. SAME already has its text, LEFT
    // is left, and UNLISTED has no line in the list, so none of these three counts as new.
    EXPECT_EQ(quilltag::NewDescriptionCount, forced ? 3u : 2u);
    EXPECT_EQ(quilltag::SameDescriptionCount, 1u);  // its first word is its tag
  }
  con.Close();
  EXPECT_NE(sink.text.find("Processing ... bare -> Bare one"), std::string::npos) << sink.text;
  EXPECT_NE(sink.text.find("Processing ... Done!\n"), std::string::npos);
  quilltag::ReleaseStore();
  quilltag::platform::ResetSeam();
}

// The descriptions a crashmail.prefs gives its AREAs, read as CrashMail
// reads them: a keyword and arguments at blanks and tabs, an argument in
// quotes to the next unescaped quote, a backslash taking the next character,
// 79 bytes kept, the last DESCRIPTION of an area counted. Tags in upper
// case; NETMAIL and LOCALAREA begin areas of their own.
std::map<std::string, std::string> DescriptionsIn(const std::string& text) {
  std::map<std::string, std::string> found;
  // Empty while the lines belong to no AREA, which makes a DESCRIPTION there go uncounted.
  std::string area;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    // A last line without a line end runs to the end of the text; at then becomes size + 1 and the
    // loop stops.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    while (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t pos = 0;
    // Takes the next argument of the line at each call, moving the shared pos along, and gives an
    // empty string when nothing is left. For DESCRIPTION "Say \"hi\"" the first call gives
    // DESCRIPTION and the second Say "hi".
    const auto argument = [&line, &pos] {
      while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
      const bool quoted = pos < line.size() && line[pos] == '"';
      if (quoted) ++pos;
      std::string arg;
      // A quoted argument runs over blanks to its closing quote, or to the end of the line if
      // there is none; a bare one ends at the first blank or tab.
      while (pos < line.size() && (quoted ? line[pos] != '"' : line[pos] != ' ' && line[pos] != '\t')) {
        // Skipping the backslash here lets the byte after it through without the loop's test, so
        // an escaped quote does not end the argument. A backslash that ends the line has nothing
        // to take and stays itself.
        if (line[pos] == '\\' && pos + 1 < line.size()) ++pos;
        // The limit counts bytes after the escapes are resolved. Bytes past it are dropped but
        // still read, so that pos ends up behind the whole argument and not inside it.
        if (arg.size() < 79) arg.push_back(line[pos]);
        ++pos;
      }
      // Steps over the closing quote, or over the one blank that ended a bare argument.
      if (pos < line.size()) ++pos;
      return arg;
    };
    std::string keyword = argument();
    for (char& c : keyword) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (keyword == "AREA" || keyword == "NETMAIL" || keyword == "LOCALAREA") {
      // NETMAIL and LOCALAREA clear the area, so a DESCRIPTION after them is not credited to the
      // AREA before. Other keywords, such as EXPORT and NODE, and comment lines leave it standing.
      area = keyword == "AREA" ? argument() : "";
      for (char& c : area) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    } else if (keyword == "DESCRIPTION" && !area.empty()) {
      // Assigning overwrites an earlier DESCRIPTION, so the last one wins. An area with an empty
      // description gets an entry holding "", one without the line gets no entry; the tests tell
      // the two apart.
      found[area] = argument();
    }
  }
  return found;
}

// The lines of a text that differ from another's, as "-old" and "+new"
// lines in the order of the texts, the lines alike (their longest common
// run) left out.
std::vector<std::string> ChangedLines(const std::string& before, const std::string& after) {
  // Each line keeps its line end, so a change from LF to CR LF, or a last line that gains its line
  // end, shows up as a difference.
  const auto lines = [](const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t end = text.find('\n', at);
      // The index of the last byte, not the size: the substr below takes end + 1 - at bytes, which
      // is then exactly the rest of the text.
      if (end == std::string::npos) end = text.size() - 1;
      out.push_back(text.substr(at, end + 1 - at));
      at = end + 1;
    }
    return out;
  };
  const std::vector<std::string> a = lines(before);
  const std::vector<std::string> b = lines(after);
  // common[i][j] is the length of the longest common run of lines between a from line i on and b
  // from line j on. The extra row and column of zeros stand for an exhausted text, so the loops
  // below can read i + 1 and j + 1 without a check.
  std::vector<std::vector<std::size_t>> common(a.size() + 1, std::vector<std::size_t>(b.size() + 1, 0));
  // Filled from the end backwards, since each cell needs its neighbours at i + 1 and j + 1. The
  // decrement inside the condition keeps the unsigned index from wrapping below zero within the
  // body.
  for (std::size_t i = a.size(); i-- > 0;) {
    for (std::size_t j = b.size(); j-- > 0;) {
      common[i][j] = a[i] == b[j] ? common[i + 1][j + 1] + 1 : std::max(common[i + 1][j], common[i][j + 1]);
    }
  }
  std::vector<std::string> changed;
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() || j < b.size()) {
    if (i < a.size() && j < b.size() && a[i] == b[j]) {
      ++i;
      ++j;
    } else if (j < b.size() && (i == a.size() || common[i][j + 1] > common[i + 1][j])) {
      changed.push_back("+" + b[j++]);
    } else {
      changed.push_back("-" + a[i++]);
    }
  }
  return changed;
}

// What CrashMail needs before its areas: an AKA, a node, and its log and
// dupe files in the test's folder.
std::string Header(const std::string& folder) {
  return "AKA 2:201/329\n"
         "LOGFILE \"" + folder + "/cm.log\"\n"
         "DUPEFILE \"" + folder + "/cm.dupes\" 200\n"
         "NODE 2:201/1 \"\" \"\"\n";
}

// A crashmail.prefs as sysops write them, with every kind of area and line.
std::string PrefsFile(const std::string& folder) {
  // The lines of FSX_BBS end in CR LF amid LF ones, FSX_TWO has two descriptions of which the
  // second is its tag, and the last line has no line end. Each of these has its own expected
  // change in the test that fills this file, so an edit here must be matched there.
  return "; CrashMail II configuration\n"
         "SYSOP \"Sysop\"\n" + Header(folder) +
         "\n"
         "NETMAIL \"NETMAIL\" 2:201/329 MSG \"" + folder + "/netmail\"\n"
         "AREA BAD 2:201/329 MSG \"" + folder + "/bad\"\n"
         "AREA DEFAULT_A 2:201/329 JAM \"" + folder + "/%a\"\n"
         "DESCRIPTION \"\"\n"
         "LOCALAREA LOCAL 2:201/329 JAM \"" + folder + "/local\"\n"
         "AREA \"FSX_GEN\" 2:201/329 JAM \"" + folder + "/gen\"\n"
         "EXPORT 2:201/1\n"
         "AREA fsx_bbs 2:201/329\r\n"
         "\tDESCRIPTION\t\"FSX_BBS\"\r\n"
         "NODE 2:201/2 \"\" \"\"\n"
         "AREA FSX_TWO 2:201/329 JAM \"" + folder + "/two\"\n"
         "DESCRIPTION \"Old words\"\n"
         "DESCRIPTION \"fsx_two\"  ; the last one counts\n"
         "AREA FSX_OWN 2:201/329\n"
         "DESCRIPTION \"Own words\"\n"
         "AREA FSX_LONG 2:201/329\n"
         "; a comment inside an area\n"
         "AREA FSX_QUOTE 2:201/329";
}

// BAD, DEFAULT_A, LOCAL and NETMAIL have texts here although none may reach the file: without
// these lines, leaving those areas alone would prove nothing. The text of FSX_LONG is 70 bytes of
// x and then words that cross byte 79.
const std::string kList =
    "FSX_GEN General chat\n"
    "FSX_BBS BBS \"talk\" \\ and;more\n"
    "FSX_TWO Second area\n"
    "FSX_OWN Listed words\n"
    "FSX_LONG " + std::string(70, 'x') + " ending beyond the seventy-ninth byte\n"
    "FSX_QUOTE Say \"hi\"\n"
    "BAD Bad mail\n"
    "DEFAULT_A Default\n"
    "LOCAL Local\n"
    "NETMAIL Net mail\n";

// Where the Debian package crashmail is installed: CrashMail reads the
// file without a configuration error.
void JudgedByCrashMail(const std::string& file) {
  // Without the program the check passes silently, so a green run alone does not tell that
  // CrashMail has read the file.
  if (std::system("command -v crashmail >/dev/null 2>&1") != 0) return;
  // The path stands in single quotes for the shell and so must not contain one. The output lands
  // beside the file as a new .judged file, so a test that compares the folder's listing has to do
  // so before calling this.
  const std::string command = "crashmail SETTINGS '" + file + "' >'" + file + ".judged' 2>&1";
  const int status = std::system(command.c_str());
  const std::string said = ReadBytes(file + ".judged");
  EXPECT_EQ(status, 0) << said;
  EXPECT_EQ(said.find("Configuration error"), std::string::npos) << said;
}

TEST(CrashMail, FillsTheDescriptionsMeantAndKeepsEveryOtherByte) {
  TempDir dir;
  const std::string prefs = PrefsFile(dir.path());
  WriteBytes(dir / "crashmail.prefs", prefs);
  WriteBytes(dir / "L.NA", kList);
  const auto out = RunProgram({"/CM:crashmail.prefs", "L.NA", "/LOG:q.log"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 0) << out.error;
  EXPECT_EQ(out.error, "");
  const std::string written = ReadBytes(dir / "crashmail.prefs.new");
  // 70 bytes of x and the 9 bytes of " ending b" make 79.
  const std::string long_text = std::string(70, 'x') + " ending b";  // its first 79 bytes
  // Any line changed beyond these fails the test. FSX_GEN and FSX_LONG gain a line, FSX_BBS and
  // FSX_TWO have their value replaced with the tabs, line end and trailing comment kept. For
  // FSX_QUOTE the old last line first gains a line end, and the new last line has none, as before.
  EXPECT_EQ(ChangedLines(prefs, written),
            (std::vector<std::string>{"+DESCRIPTION \"General chat\"\n",
                                      "-\tDESCRIPTION\t\"FSX_BBS\"\r\n",
                                      "+\tDESCRIPTION\t\"BBS \\\"talk\\\" \\\\ and;more\"\r\n",
                                      "-DESCRIPTION \"fsx_two\"  ; the last one counts\n",
                                      "+DESCRIPTION \"Second area\"  ; the last one counts\n",
                                      "+DESCRIPTION \"" + long_text + "\"\n",
                                      "-AREA FSX_QUOTE 2:201/329", "+AREA FSX_QUOTE 2:201/329\n",
                                      "+DESCRIPTION \"Say \\\"hi\\\"\""}));
  const auto read = DescriptionsIn(written);
  // at() throws if the area has no description, which fails the test as well.
  EXPECT_EQ(read.at("FSX_GEN"), "General chat");
  EXPECT_EQ(read.at("FSX_BBS"), "BBS \"talk\" \\ and;more");
  EXPECT_EQ(read.at("FSX_TWO"), "Second area");
  EXPECT_EQ(read.at("FSX_OWN"), "Own words");
  EXPECT_EQ(read.at("FSX_LONG"), long_text);
  EXPECT_EQ(read.at("FSX_QUOTE"), "Say \"hi\"");
  // The list has a text for DEFAULT_A, and its description is empty, yet it stays empty; BAD
  // likewise gains no line.
  EXPECT_EQ(read.at("DEFAULT_A"), "");
  EXPECT_EQ(read.count("BAD"), 0u);
  EXPECT_EQ(ReadBytes(dir / "crashmail.prefs"), prefs);
  // 28 is the length of the expected text, both line ends included, so this asks for the screen to
  // end with it. Change the two together.
  EXPECT_EQ(out.screen.substr(out.screen.size() - 28), "\nWrote crashmail.prefs.new.\n");
  const std::string log = ReadLog(dir / "q.log");
  EXPECT_NE(log.find("filled FSX_LONG: " + long_text + " (cut to 79 characters)\n"),
            std::string::npos)
      << log;
  // The six are the FSX_ areas; BAD, DEFAULT_A, the NETMAIL and the LOCALAREA are not counted.
  // FSX_OWN keeps its own words, which leaves five filled.
  EXPECT_NE(log.find("summary: 6 areas, 5 filled, 0 still bare\n"), std::string::npos) << log;
  JudgedByCrashMail(dir / "crashmail.prefs.new");
}

TEST(CrashMail, ForcedPreviewAndUpdateAndASecondRun) {
  TempDir dir;
  // A has its own words, B is bare, and C has an empty description but no line in the list. So B
  // alone can be filled without /FORCED, which is the 1 of the preview.
  const std::string prefs = Header(dir.path()) +
                            "AREA A 2:201/329\nDESCRIPTION \"Own\"\nAREA B 2:201/329\nAREA C 2:201/329\nDESCRIPTION \"\"\n";
  WriteBytes(dir / "crashmail.prefs", prefs);
  WriteBytes(dir / "L.NA", "A Alpha\nB Beta\n");
  auto out = RunProgram({"/CM:crashmail.prefs", "L.NA", "/PREVIEW"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 0) << out.error;
  EXPECT_NE(out.screen.find("Preview: 1 description would be filled in crashmail.prefs; nothing written.\n"),
            std::string::npos)
      << out.screen;
  // The preview must leave no trace: no .new, no .bak and no lock file.
  EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"L.NA", "crashmail.prefs"}));

  out = RunProgram({"/CM:crashmail.prefs", "L.NA", "/UPDATE", "/FORCED"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 0) << out.error;
  // /FORCED replaces A's own words too, but C stays empty, because there is no text to give it.
  const std::string filled = Header(dir.path()) +
                             "AREA A 2:201/329\nDESCRIPTION \"Alpha\"\nAREA B 2:201/329\nDESCRIPTION \"Beta\"\n"
                             "AREA C 2:201/329\nDESCRIPTION \"\"\n";
  EXPECT_EQ(ReadBytes(dir / "crashmail.prefs"), filled);
  EXPECT_EQ(ReadBytes(dir / "crashmail.prefs.bak"), prefs);
  EXPECT_NE(out.screen.find("Updated crashmail.prefs, the old file kept as crashmail.prefs.bak.\n"), std::string::npos)
      << out.screen;
  // CrashMail's lock file goes with the run.
  EXPECT_FALSE(PathExists(dir / "crashmail.prefs.busy"));

  // The second run has nothing to do: "Alpha" does not begin with the word A, so it now counts as
  // A's own description, and B has its text.
  out = RunProgram({"/CM:crashmail.prefs", "L.NA", "/UPDATE"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 0) << out.error;
  EXPECT_EQ(ReadBytes(dir / "crashmail.prefs"), filled);
  EXPECT_NE(out.screen.find("crashmail.prefs left as it was: no new description.\n"), std::string::npos)
      << out.screen;
  EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"L.NA", "crashmail.prefs", "crashmail.prefs.bak"}));
  JudgedByCrashMail(dir / "crashmail.prefs");
}

TEST(CrashMail, LineEndsTabsAndTagsInAnyCase) {
  // prefs and meant leave out the header, which names the folder and is put in front when the case
  // runs. Where the two are equal, the run is expected to write no new file.
  struct Case {
    const char* what;
    std::string prefs;
    std::string meant;
  };
  // A description may be replaced when it is missing, blank, or has the tag as its first word in
  // any case. The new value is always put in quotes, even where the old one had none, while the
  // keyword's spelling and the blanks before it stay.
  const std::vector<Case> cases = {
      {"CR LF throughout", "AREA a.b 2:201/329\r\nEXPORT 2:201/1\r\n",
       "AREA a.b 2:201/329\r\nDESCRIPTION \"Alpha Beta\"\r\nEXPORT 2:201/1\r\n"},
      {"tabs, and the tag as the description in other case", "AREA\tA.B\t2:201/329\n\tdescription\tA.b\n",
       "AREA\tA.B\t2:201/329\n\tdescription\t\"Alpha Beta\"\n"},
      {"the tag as the first word", "AREA A.B 2:201/329\nDESCRIPTION \"a.b echo\"\n",
       "AREA A.B 2:201/329\nDESCRIPTION \"Alpha Beta\"\n"},
      {"blank", "AREA A.B 2:201/329\nDESCRIPTION \"   \"\n", "AREA A.B 2:201/329\nDESCRIPTION \"Alpha Beta\"\n"},
      {"a DESCRIPTION without its value", "AREA A.B 2:201/329\nDESCRIPTION\n",
       "AREA A.B 2:201/329\nDESCRIPTION \"Alpha Beta\"\n"},
      {"a comment line and a NODE stand between", "AREA A.B 2:201/329\n; x\nNODE 2:201/2 \"\" \"\"\nDESCRIPTION A.B\n",
       "AREA A.B 2:201/329\n; x\nNODE 2:201/2 \"\" \"\"\nDESCRIPTION \"Alpha Beta\"\n"},
      {"a DESCRIPTION in quotes that do not close is left", "AREA A.B 2:201/329\n\"DESCRIPTION\n",
       "AREA A.B 2:201/329\n\"DESCRIPTION\n"},
      {"the description of a NETMAIL after it is its own", "AREA A.B 2:201/329\nDESCRIPTION \"Own\"\nNETMAIL N 2:201/329 MSG /n\n"
       "DESCRIPTION A.B\n", "AREA A.B 2:201/329\nDESCRIPTION \"Own\"\nNETMAIL N 2:201/329 MSG /n\nDESCRIPTION A.B\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A folder for each case, so that a prefs.new from an earlier one cannot be taken for this
    // one's.
    TempDir dir;
    WriteBytes(dir / "prefs", Header(dir.path()) + c.prefs);
    WriteBytes(dir / "L.NA", "A.B Alpha Beta\n");
    const auto out = RunProgram({"/CM:prefs", "L.NA"}, dir.path(), kNoImail);
    EXPECT_EQ(out.exit_code, 0) << out.error;
    if (c.meant == c.prefs) {
      EXPECT_FALSE(PathExists(dir / "prefs.new"));
    } else {
      EXPECT_EQ(ReadBytes(dir / "prefs.new"), Header(dir.path()) + c.meant);
      JudgedByCrashMail(dir / "prefs.new");
    }
  }
}

TEST(CrashMail, TheFileIsNamedAndMustBeThere) {
  TempDir dir;
  WriteBytes(dir / "L.NA", "A Alpha\n");
  // A file that is not found ends with 12 and tells where its name came from: the option, the
  // variable or the default. Two jobs in one command end with 16, before it matters whether the
  // files exist.
  const std::vector<ReasonCase> cases = {
      {{"/CM:none.prefs", "L.NA"}, {}, 12, "quilltag: configuration not found: none.prefs (named by /CM)\n"},
      {{"/CM", "L.NA"},
       {{"CMCONFIGFILE", std::nullopt}},
       12,
       "quilltag: configuration not found: crashmail.prefs (/CM named no file and CMCONFIGFILE is not set: looked for "
       "in the current folder " + dir.path() + ")\n"},
      {{"/CM", "L.NA"}, {{"CMCONFIGFILE", "gone.prefs"}}, 12,
       "quilltag: configuration not found: gone.prefs (from CMCONFIGFILE)\n"},
      {{"/CM:x", "/IA:IMAIL.AR", "L.NA"}, {}, 16,
       "quilltag: /CM and /IA name two jobs: /CM fills CrashMail II's crashmail.prefs, /IA an IMAIL area file\n"},
      {{"/FC:x", "--cm=y", "L.NA"}, {}, 16,
       "quilltag: /FC and /CM name two jobs: /FC fills a Husky configuration, /CM fills CrashMail II's "
       "crashmail.prefs\n"},
  };
  for (const ReasonCase& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    auto env = c.env;
    // Unset in each case, so that a value in the environment of whoever runs the tests has no
    // influence.
    env["IMAIL"] = std::nullopt;
    const auto out = RunProgram(c.args, dir.path(), env);
    EXPECT_EQ(out.exit_code, c.exit_code);
    EXPECT_EQ(out.error, c.error);
  }
  // Named by CMCONFIGFILE, the file is filled.
  WriteBytes(dir / "cm.prefs", "AREA A 2:1/1\n");
  const auto out = RunProgram({"/CM", "L.NA"}, dir.path(), {{"IMAIL", std::nullopt}, {"CMCONFIGFILE", "cm.prefs"}});
  EXPECT_EQ(out.exit_code, 0) << out.error;
  EXPECT_EQ(ReadBytes(dir / "cm.prefs.new"), "AREA A 2:1/1\nDESCRIPTION \"Alpha\"\n");
}

TEST(CrashMail, AnUpdateWaitsWhileCrashMailHoldsItsLockFile) {
  TempDir dir;
  WriteBytes(dir / "crashmail.prefs", "AREA A 2:1/1\n");
  WriteBytes(dir / "L.NA", "A Alpha\n");
  // CrashMail's own lock file stands past the wait: nothing is replaced,
  // and it stays CrashMail's.
  WriteBytes(dir / "crashmail.prefs.busy", "");
  ProgramOptions options;
  // This program takes lock-wait-ms, which cuts the wait to 600 ms; the message gives it as 1 s.
  options.program = QUILLTAG_SEAM_EXE;
  const std::vector<std::string> args = {"lock-wait-ms=600", "/CM:crashmail.prefs", "L.NA", "/UPDATE", "/LOG:q.log"};
  options.command_line = std::string("\"") + QUILLTAG_SEAM_EXE + "\"";
  // The arguments are joined without quotes, which works because none of them holds a blank. The
  // command line repeats what args says, so both come from the same list.
  for (const std::string& arg : args) options.command_line += " " + arg;
  auto out = RunProgram(args, dir.path(), kNoImail, "", 0, options);
  EXPECT_EQ(out.exit_code, 5);
  EXPECT_EQ(out.error,
            "Runtime error 005 at 0000:0240.\nquilltag: cannot read crashmail.prefs: CrashMail II holds it "
            "(crashmail.prefs.busy stands); waited 1 s, "
            "nothing was written\n");
  // A refused update must leave both files as they were: the lock file belongs to another program
  // and is not this run's to remove.
  EXPECT_EQ(ReadBytes(dir / "crashmail.prefs"), "AREA A 2:1/1\n");
  EXPECT_TRUE(PathExists(dir / "crashmail.prefs.busy"));
  // Without /UPDATE the new file is written beside it, the lock file
  // untouched.
  out = RunProgram({"/CM:crashmail.prefs", "L.NA"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 0) << out.error;
  EXPECT_EQ(ReadBytes(dir / "crashmail.prefs.new"), "AREA A 2:1/1\nDESCRIPTION \"Alpha\"\n");
  // One that a QUILLTAG run left, which is gone, is removed and told of.
  WriteBytes(dir / "crashmail.prefs.busy", "QUILLTAG 999999999\n");
  out = RunProgram({"/CM:crashmail.prefs", "L.NA", "/UPDATE", "/LOG:q.log"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 0) << out.error;
  EXPECT_EQ(ReadBytes(dir / "crashmail.prefs"), "AREA A 2:1/1\nDESCRIPTION \"Alpha\"\n");
  EXPECT_FALSE(PathExists(dir / "crashmail.prefs.busy"));
  EXPECT_NE(ReadLog(dir / "q.log").find("removed crashmail.prefs.busy, left by a QUILLTAG run that was stopped\n"),
            std::string::npos);
}

#ifndef _WIN32
// The lock file goes at every end of a run that made it: a refusal, a
// failure, a stop by a signal.
TEST(CrashMail, TheLockFileGoesAtEveryEnd) {
  TempDir dir;
  WriteBytes(dir / "L.NA", "A Alpha\n");
  WriteBytes(dir / "crashmail.prefs", "AREA A 2:1/1\n");
  // A read-only file /UPDATE leaves as it is.
  ::chmod((dir / "crashmail.prefs").c_str(), 0444);
  auto out = RunProgram({"/CM:crashmail.prefs", "L.NA", "/UPDATE"}, dir.path(), kNoImail);
  // Root may write a read-only file whatever its mode, so the refusal is expected of other users
  // only. That the lock file is gone is checked for both.
  if (::geteuid() != 0) {
    EXPECT_EQ(out.exit_code, 5);
    EXPECT_NE(out.error.find("crashmail.prefs is read-only; /UPDATE leaves it as it is"), std::string::npos)
        << out.error;
  }
  EXPECT_FALSE(PathExists(dir / "crashmail.prefs.busy"));
  ::chmod((dir / "crashmail.prefs").c_str(), 0644);
  // Written again because a run as root may have filled the file. The mode has to be restored
  // first, or another user could not write it.
  WriteBytes(dir / "crashmail.prefs", "AREA A 2:1/1\n");
  // A list that never ends, and a SIGTERM: 255, and no lock file left.
  ::mkfifo((dir / "FIFO.NA").c_str(), 0644);
  ProgramOptions stop;
  stop.signal = SIGTERM;
  int writer = -1;
  // Opening a FIFO for writing blocks until the program opens it for reading, so the line is
  // written once the run has reached the list. The 8 is the length of "A Alpha" and its line end.
  stop.meanwhile = [&dir, &writer] {
    writer = ::open((dir / "FIFO.NA").c_str(), O_WRONLY);
    if (writer >= 0 && ::write(writer, "A Alpha\n", 8) != 8) ADD_FAILURE() << "the list was not written";
  };
  out = RunProgram({"/CM:crashmail.prefs", "FIFO.NA", "/UPDATE"}, dir.path(), kNoImail, "", 300, stop);
  // Closed only after the run: while the writing end is open the program never sees the end of the
  // list, so it is still reading when the signal comes.
  if (writer >= 0) ::close(writer);
  EXPECT_EQ(out.exit_code, 255) << out.error;
  EXPECT_TRUE(PathExists(dir / "crashmail.prefs"));
  EXPECT_FALSE(PathExists(dir / "crashmail.prefs.busy"));
  EXPECT_EQ(ReadBytes(dir / "crashmail.prefs"), "AREA A 2:1/1\n");
}

// A lock file is never made through a link, and one of a user who may not
// write the file holds nothing.
TEST(CrashMail, ALockFileOfAnotherKind) {
  TempDir dir;
  WriteBytes(dir / "L.NA", "A Alpha\n");
  WriteBytes(dir / "crashmail.prefs", "AREA A 2:1/1\n");
  WriteBytes(dir / "target", "mine\n");
  // Writing through this link would change target, which is why its bytes are compared after the
  // run.
  std::filesystem::create_symlink(dir / "target", dir / "crashmail.prefs.busy");
  ProgramOptions options;
  options.program = QUILLTAG_SEAM_EXE;
  auto out = RunProgram({"lock-wait-ms=300", "/CM:crashmail.prefs", "L.NA", "/UPDATE"}, dir.path(), kNoImail, "", 0,
                        options);
  EXPECT_EQ(out.exit_code, 5);
  EXPECT_EQ(ReadBytes(dir / "target"), "mine\n");
  EXPECT_EQ(ReadBytes(dir / "crashmail.prefs"), "AREA A 2:1/1\n");
  // Removes the link itself, not the file it points to, and clears the name for the second half.
  std::filesystem::remove(dir / "crashmail.prefs.busy");
  // The half above has run for each user by now; giving a file to somebody else takes root.
  if (::geteuid() != 0) GTEST_SKIP() << "the lock file of another user needs root";
  WriteBytes(dir / "crashmail.prefs.busy", "");
  // An ASSERT, since with the owner unchanged the rest would test an ordinary lock file instead.
  ASSERT_EQ(::chown((dir / "crashmail.prefs.busy").c_str(), 65534, 65534), 0);
  out = RunProgram({"/CM:crashmail.prefs", "L.NA", "/UPDATE", "/LOG:q.log"}, dir.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 0) << out.error;
  EXPECT_EQ(ReadBytes(dir / "crashmail.prefs"), "AREA A 2:1/1\nDESCRIPTION \"Alpha\"\n");
  // It stays its owner's.
  EXPECT_TRUE(PathExists(dir / "crashmail.prefs.busy"));
  // Two searches, because the owner's name between the two pieces depends on the system.
  EXPECT_NE(ReadLog(dir / "q.log").find("crashmail.prefs.busy is "), std::string::npos);
  EXPECT_NE(ReadLog(dir / "q.log").find("'s, who cannot write crashmail.prefs: not waited for, the run goes on\n"),
            std::string::npos);
}

TEST(CrashMail, ALockFileThatGoesMeanwhileIsWaitedFor) {
  TempDir dir;
  WriteBytes(dir / "crashmail.prefs", "AREA A 2:1/1\n");
  WriteBytes(dir / "L.NA", "A Alpha\n");
  WriteBytes(dir / "crashmail.prefs.busy", "");
  ProgramOptions options;
  // Runs beside the program: the lock file stands for 1.5 s and then goes, as if CrashMail had
  // finished, and the update must go through after all.
  options.meanwhile = [&dir] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    std::filesystem::remove(dir / "crashmail.prefs.busy");
  };
  const auto out = RunProgram({"/CM:crashmail.prefs", "L.NA", "/UPDATE", "/LOG:q.log"}, dir.path(), kNoImail, "", 0,
                              options);
  EXPECT_EQ(out.exit_code, 0) << out.error;
  EXPECT_EQ(ReadBytes(dir / "crashmail.prefs"), "AREA A 2:1/1\nDESCRIPTION \"Alpha\"\n");
  // Covers the run's own lock file too, which must not be left once CrashMail's is gone.
  EXPECT_FALSE(PathExists(dir / "crashmail.prefs.busy"));
  const std::string log = ReadLog(dir / "q.log");
  // The search begins after the number, because how many seconds were waited depends on the
  // timing.
  EXPECT_NE(log.find(" s while crashmail.prefs was held by CrashMail II (crashmail.prefs.busy)\n"), std::string::npos)
      << log;
}
#endif

}  // namespace
