/*
 * Checks the parsing of a command line held as one string in the global CommandTail. The switch
 * routines cut what they recognise out of that string, so a test looks both at the value returned
 * and at the text left over, and sets the tail afresh before each case. What remains after
 * StripLetterSwitches is split into words. Because each routine sees what the earlier ones left,
 * the order of calls matters, and the later tests run the whole sequence.
 */
#include <gtest/gtest.h>

#include "test_support.h"

#include "text/case_map.h"
#include "cmdline/command_tail.h"

namespace quilltag {
namespace {

// One row for a yes/no switch: the tail before the call, the answer expected, and the tail the
// call must leave.
struct SwitchCase {
  std::string tail;
  bool result;
  std::string after;
};

// A name matches in either case and anywhere, even inside a word or quotes. One '-' directly
// behind it means off and is removed with it, so "/FORCED--" leaves "-". Blanks around a switch
// stay, which is why two switches leave " ".
TEST(NamedSwitch, TakesEveryOccurrenceAndTheLastDecides) {
  const SwitchCase cases[] = {
      {"", false, ""},
      {"/forced", true, ""},
      {"/Forced", true, ""},
      {"/FORCED", true, ""},
      {"/FORCED-", false, ""},
      {"/FORCED /FORCED-", false, " "},
      {"/FORCED- /FORCED", true, " "},
      {"/FORCEDX", true, "X"},
      {"LIST/FORCED", true, "LIST"},
      {"a/forcedb c", true, "ab c"},
      {"/FORCE", false, "/FORCE"},
      {"//FORCED", true, "/"},
      {"/FORCED--", false, "-"},
      {"L /IA:'/FORCED'", true, "L /IA:''"},
  };
  for (const auto& c : cases) {
    CommandTail = c.tail;
    EXPECT_EQ(NamedSwitch("FORCED"), c.result) << c.tail;
    EXPECT_EQ(CommandTail, c.after) << c.tail;
  }
}

// The character sought and the one behind the slash are compared without bit 0x20, so '?' (0x3F)
// also matches 0x1F. As with named switches, the last occurrence decides and a '-' behind it turns
// it off.
TEST(LetterSwitch, LooksAtOneCharacterWithBit0x20Cleared) {
  const SwitchCase cases[] = {
      {"", false, ""},
      {"/?", true, ""},
      {"/?-", false, ""},
      {"/?X", true, "X"},
      {"/?/?", true, ""},
      {"/?- /?", true, " "},
      {"//?", true, "/"},
      {"x/", false, "x/"},
      {"/", false, "/"},
      {"/\x1f", true, ""},  // 0x3F and 0x1F differ only in bit 0x20
      {"/IA:'a/?b'", true, "/IA:'ab'"},
  };
  for (const auto& c : cases) {
    CommandTail = c.tail;
    EXPECT_EQ(LetterSwitch('?'), c.result) << c.tail;
    EXPECT_EQ(CommandTail, c.after) << c.tail;
  }
  CommandTail = "/q /Q";
  EXPECT_TRUE(LetterSwitch('q'));
  EXPECT_EQ(CommandTail, " ");
  CommandTail = "/\xE9 /\xC9";  // the same letter code in both halves of bit 0x20
  EXPECT_TRUE(LetterSwitch(0xC9));
  EXPECT_EQ(CommandTail, " ");
}

// An empty value means that the switch did not occur; a switch that occurs without a value gives
// the default instead.
struct ValueCase {
  std::string tail;
  std::string value;
  std::string after;
};

// At most one ':' or '=' is dropped, so "/IA::X" gives ":X". An unquoted value ends at a space or
// a slash but not at a tab; a quoted one may hold both, and a doubled quote inside it stands for
// one. A later occurrence replaces an earlier value, even when it only brings back the default.
TEST(SwitchValue, SeparatorsQuotesAndTheEndOfAValue) {
  const std::string def = "IMAIL.AR";
  const ValueCase cases[] = {
      {"", "", ""},
      {"LIST", "", "LIST"},
      {"LIST1 /ia=D:\\IMAIL\\IMAIL.AR LIST2", "D:\\IMAIL\\IMAIL.AR", "LIST1  LIST2"},
      {"/IA", def, ""},
      {"/IA: X", def, " X"},
      {"/IA/X", def, "/X"},
      {"/IA:/X", def, "/X"},
      {"/IA:''", def, ""},
      {"/IA:\"\"", def, ""},
      {"/IAC:\\X.AR", "C:\\X.AR", ""},
      {"/IA::X", ":X", ""},
      {"/IA=X", "X", ""},
      {"/IA:'C:\\MY DIR\\IMAIL.AR' L", "C:\\MY DIR\\IMAIL.AR", " L"},
      {"/IA:'it''s' L", "it's", " L"},
      {"/IA:\"a\"\"b\"", "a\"b", ""},
      {"/IA:'open quote L", "open quote L", ""},
      {"/IA:C:/IMAIL/IMAIL.AR", "C:", "/IMAIL/IMAIL.AR"},
      {"/IA:a\tb c", "a\tb", " c"},
      {"/IA:X /IA:Y", "Y", " "},
      {"/IA:X /IA", def, " "},
      {"/ia:MixedCase.ar", "MixedCase.ar", ""},
      {"x/IAy", "y", "x"},
  };
  for (const auto& c : cases) {
    CommandTail = c.tail;
    EXPECT_EQ(SwitchValue("IA", def).Str(), c.value) << c.tail;
    EXPECT_EQ(CommandTail, c.after) << c.tail;
  }
}

// Mended: a value was cut to 255 characters, so a longer file name (Windows
// allows 259, Linux 4095) named another file. It is cut only past the
// longest name a host takes, and taken out whole.
TEST(SwitchValue, AValueIsWholeUpToTheLongestNameAndTakenOutWhole) {
  CommandTail = "/IA:" + std::string(300, 'v') + " L";
  EXPECT_EQ(SwitchValue("IA", "D").Str(), std::string(300, 'v'));
  EXPECT_EQ(CommandTail, " L");
  // Ten characters beyond the limit are missing from the value, yet the tail is just " L": they
  // must not stay behind and be taken for a list name.
  CommandTail = "/IA:" + std::string(kNameMax + 10, 'v') + " L";
  EXPECT_EQ(SwitchValue("IA", "D").Str(), std::string(kNameMax, 'v'));
  EXPECT_EQ(CommandTail, " L");
}

// The slash and the one character behind it go, with a '-' if one follows; the rest of the word
// stays, so "/QUIET" leaves "UIET". A slash at the very end has nothing behind it and stays.
TEST(StripLetterSwitches, LeavesNoSlashFollowedByACharacter) {
  const std::pair<std::string, std::string> cases[] = {
      {"/QUIET", "UIET"},
      {"A/ B", "AB"},
      {"/IMAIL/IMAIL.AR", "MAILMAIL.AR"},
      {"x/", "x/"},
      {"/Q- LIST", " LIST"},
      {"LIST /x/y/z", "LIST "},
  };
  for (const auto& [tail, after] : cases) {
    CommandTail = tail;
    StripLetterSwitches();
    EXPECT_EQ(CommandTail, after) << tail;
  }
  // Zero, blank, '-' and the slash itself are among the codes tried; the character is appended as
  // a char, so a zero does not end the string early.
  for (int code = 0; code < 256; ++code) {
    CommandTail = std::string("A/") + static_cast<char>(code) + "B";
    StripLetterSwitches();
    EXPECT_EQ(CommandTail, "AB") << "code " << code;
  }
}

TEST(TailParams, WordsAreRunsOfNonBlanks) {
  CommandTail = "";
  EXPECT_EQ(TailParamCount(), 0u);
  EXPECT_EQ(TailParamStr(1).Str(), "");

  CommandTail = " a\tbb  c ";
  EXPECT_EQ(TailParamCount(), 3u);
  EXPECT_EQ(TailParamStr(1).Str(), "a");
  EXPECT_EQ(TailParamStr(2).Str(), "bb");
  EXPECT_EQ(TailParamStr(3).Str(), "c");
  EXPECT_EQ(TailParamStr(4).Str(), "");
  EXPECT_EQ(CommandTail, " a\tbb  c ");

  // Quotes do not group words here: the blank inside them still splits, giving "x, y" and z.
  CommandTail = "\"x y\" z";
  EXPECT_EQ(TailParamCount(), 3u);
  EXPECT_EQ(TailParamStr(1).Str(), "\"x");
  EXPECT_EQ(TailParamStr(2).Str(), "y\"");
}

// StripLetterSwitches has to come last: run earlier, it would take "/i" off "/ia=D:..." and leave
// "a=D:..." as a word. /NA is absent, so its value is empty and not FIDONET.NA.
TEST(CommandLine, TheWorkedExampleInTheOrderOfTheMainLine) {
  InitCommandTail(std::vector<std::string>{"LIST1", "/ia=D:\\IMAIL\\IMAIL.AR", "LIST2", "/Forced", "/Q"});
  EXPECT_EQ(CommandTail, "LIST1 /ia=D:\\IMAIL\\IMAIL.AR LIST2 /Forced /Q");
  EXPECT_TRUE(NamedSwitch("FORCED"));
  EXPECT_FALSE(LetterSwitch('?'));
  EXPECT_EQ(SwitchValue("NA", "FIDONET.NA").Str(), "");
  EXPECT_EQ(SwitchValue("IA", "IMAIL.AR").Str(), "D:\\IMAIL\\IMAIL.AR");
  StripLetterSwitches();
  ASSERT_EQ(TailParamCount(), 2u);
  EXPECT_EQ(TailParamStr(1).Str(), "LIST1");
  EXPECT_EQ(TailParamStr(2).Str(), "LIST2");
}

TEST(CommandLine, SwitchesInsideWordsAndQuotedValues) {
  InitCommandTail(std::vector<std::string>{"LISTS/NA.TXT", "/IA:'C:\\A/?B'"});
  EXPECT_TRUE(LetterSwitch('?'));  // runs first, so it reaches into the quotes
  // "/NA" is found inside LISTS/NA.TXT, so ".TXT" becomes its value and only LISTS is left as a
  // word.
  EXPECT_EQ(SwitchValue("NA", "FIDONET.NA").Str(), ".TXT");
  EXPECT_EQ(SwitchValue("IA", "IMAIL.AR").Str(), "C:\\AB");
  StripLetterSwitches();
  ASSERT_EQ(TailParamCount(), 1u);
  EXPECT_EQ(TailParamStr(1).Str(), "LISTS");
}

// The 400 names joined by single spaces make 3089 characters, far more than a String255 could
// hold.
TEST(CommandLine, ALongCommandLineKeepsAllItsWords) {
  std::vector<std::string> args;
  for (int i = 0; i < 400; ++i) {
    std::string name = "L";  // built by parts: GCC 12 warns falsely on a + b + c here
    name += std::to_string(i);
    name += ".NA";
    args.push_back(name);
  }
  InitCommandTail(args);
  StripLetterSwitches();
  ASSERT_EQ(TailParamCount(), 400u);
  EXPECT_EQ(TailParamStr(400).Str(), "L399.NA");
}

}  // namespace
}  // namespace quilltag

namespace quilltag {
namespace {

// The value rule as it reads: find the leftmost occurrence in the whole tail
// again after every removal. Slow, and plainly right.
// The whole text through UpperCaseChar.
std::string UpperCased(std::string_view s) {
  std::string result(s);
  for (char& c : result) c = static_cast<char>(UpperCaseChar(static_cast<unsigned char>(c)));
  return result;
}

std::string SearchAgainValue(std::string& tail, const std::string& name, const std::string& default_value) {
  std::string key = "/";
  key += UpperCased(name);
  std::string value;
  for (;;) {
    // Upper-casing maps byte for byte, so a position in the mapped copy is valid in tail.
    // Searching from the start matters because a removal can join a new switch: "/I/IA''A" loses
    // "/IA''" and becomes "/IA".
    const std::size_t p = UpperCased(tail).find(key);
    if (p == std::string::npos) return value;
    // Set before looking for a value, so an occurrence without one overrides an earlier value:
    // "/IA:X /IA" ends with the default.
    value = default_value;
    tail.erase(p, key.size());
    if (p < tail.size() && (tail[p] == ':' || tail[p] == '=')) tail.erase(p, 1);
    if (p >= tail.size()) continue;
    std::size_t end = p;
    const char q = tail[p];
    if (q == '\'' || q == '"') {
      tail.erase(p, 1);
      while (end < tail.size()) {
        if (tail[end] != q) {
          ++end;
          continue;
        }
        // Drops a quote, then looks at what moved into its place. Another quote means a doubled
        // one, which is kept and stepped over; otherwise the value ends here. For 'it''s' this
        // leaves it's as the value. Without a closing quote the value runs to the end of the tail.
        tail.erase(end, 1);
        if (end < tail.size() && tail[end] == q) {
          ++end;
          continue;
        }
        break;
      }
    } else {
      while (end < tail.size() && tail[end] != ' ' && tail[end] != '/') ++end;
    }
    // Nothing between p and end, as with '' or a following blank, keeps the default.
    if (end == p) continue;
    value = tail.substr(p, end - p);
    tail.erase(p, end - p);
  }
}

TEST(SwitchValue, OneWalkGivesWhatSearchingAgainGives) {
  // Only characters that mean something to the value rule, plus a few that do not, so that short
  // random tails often hold switches, quotes and pieces that join up.
  const std::string alphabet = "/iIaA:='\" x\t/";
  qt_test::Lcg next(12345);
  for (int round = 0; round < 20000; ++round) {
    std::string tail;
    const std::size_t len = next() % 24;
    for (std::size_t i = 0; i < len; ++i) tail.push_back(alphabet[next() % alphabet.size()]);
    std::string expected_tail = tail;
    const std::string expected = SearchAgainValue(expected_tail, "ia", "DEF");
    CommandTail = tail;
    // Tails have at most 23 characters, so a String255 holds any value found in them.
    const String255 got = SwitchValue("ia", "DEF");
    ASSERT_EQ(got.Str(), expected) << "tail: " << tail;
    ASSERT_EQ(CommandTail, expected_tail) << "tail: " << tail;
  }
}

TEST(CommandTail, ThousandsOfNamesAndSwitchesComeOutWhole) {
  std::vector<std::string> args;
  for (int i = 0; i < 20000; ++i) {
    const std::string n = std::to_string(i);
    args.push_back(std::string("L").append(n).append(".NA"));
    args.push_back(std::string("/IA:X").append(n));
    args.push_back("/Q");
  }
  InitCommandTail(args);
  EXPECT_EQ(SwitchValue("IA", "IMAIL.AR").Str(), "X19999");
  StripLetterSwitches();
  ASSERT_EQ(TailParamCount(), 20000u);
  // Words count from 1 but the names from L0, hence i - 1.
  for (std::uint32_t i = 1; i <= 20000; ++i) ASSERT_EQ(TailParamStr(i).Str(), std::string("L").append(std::to_string(i - 1)).append(".NA"));
}

}  // namespace
}  // namespace quilltag
