/*
 * Holds the rules for cleaning a list line and cutting it into words, first with tables of
 * expected text for each routine, then by comparing two paths over the same bytes. The general
 * path cuts the raw line, runs CleanLine and splits it in GeneralSplit with ExtractWord and
 * CharPosFrom. The one-pass path runs CleanListBytes and then SplitCleanLine. ExpectSameAsGeneral
 * demands equal results from both, so a rule changed in one path has to change in the other too.
 */
#include <gtest/gtest.h>

#include "test_support.h"

#include "lists/list_reader.h"
#include "text/line_clean.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace quilltag {
namespace {

struct CleanCase {
  std::string line;
  std::string clean;
};

// A semicolon starts a comment at the start of the line or after a space, even between quotes: TAG
// "Quoted ; part" is cut to TAG "Quoted. A tab outside quotes counts as such a space, but a quoted
// tab stays a tab, so the semicolon after it is text.
TEST(CleanLine, CommentsBlanksAndQuotes) {
  const CleanCase cases[] = {
      {"  TECH.TALK\t\tTechnical   talk  ", "TECH.TALK Technical talk"},
      {"TECH.TALK Talk ; about tech", "TECH.TALK Talk"},
      {"TECH.TALK Talk;about tech", "TECH.TALK Talk;about tech"},
      {"; whole line comment", ""},
      {" ; one blank before", ""},
      {"\t; tab before", ""},
      {"TAG \"Quoted ; part\" rest", "TAG \"Quoted"},
      {"TAG \"a\tb\"\tc", "TAG \"a\tb\" c"},
      {"A  \"x  y\"", "A \"x y\""},
      {"", ""},
      {" \t \t ", ""},
      {"TAG \"a\t;b\"", "TAG \"a\t;b\""},  // a tab inside quotes is no blank
      {"TAG \"open\tquote\tstays", "TAG \"open\tquote\tstays"},
      {"A \"x \t y\"", "A \"x \t y\""},  // a space beside a quoted tab stays
      {"X\r\nY", "X\r\nY"},  // CR, LF and NUL are never blanks
  };
  for (const auto& c : cases) {
    String255 s(c.line);
    CleanLine(s);
    EXPECT_EQ(s.Str(), c.clean) << c.line;
  }
}

TEST(NormaliseBlanks, IsStableAndLeavesNoDoubleSpace) {
  String255 s("  a   b\t\tc  \"d\te\"  ");
  NormaliseBlanks(s);
  EXPECT_EQ(s.Str(), "a b c \"d\te\"");
  String255 again = s;
  NormaliseBlanks(again);
  EXPECT_EQ(again, s);
}

// The third quote opens a new quoted stretch that nothing closes, so the tab before d stays while
// the one before c becomes a space.
TEST(TabsToSpaces, QuoteStateSwitchesAtEveryQuote) {
  String255 s("\ta\"\tb\"\tc\"\td");
  TabsToSpaces(s);
  EXPECT_EQ(s.Str(), " a\"\tb\" c\"\td");
}

// Only spaces are joined and nothing is trimmed: the tab stays, with one space left on each side
// of it.
TEST(CollapseSpaces, RunsAtEitherEndBecomeOneSpace) {
  String255 s("   a  \t  b   ");
  CollapseSpaces(s);
  EXPECT_EQ(s.Str(), " a \t b ");
}

// Positions count from 1, which leaves 0 free to mean not found, also when the start lies past the
// end, as 7 does here.
TEST(CharPosFrom, SearchesFromStart) {
  const String255 s("abcabc");
  EXPECT_EQ(CharPosFrom(s, 1, 'c'), 3u);
  EXPECT_EQ(CharPosFrom(s, 4, 'c'), 6u);
  EXPECT_EQ(CharPosFrom(s, 7, 'a'), 0u);
  EXPECT_EQ(CharPosFrom(s, 1, 'x'), 0u);
}

struct WordCase {
  std::string line;
  std::uint16_t n;
  std::string word;
};

// Words count from 1, and word 0 is empty. Only a quote that begins a word groups blanks, and its
// closing quote ends the word even with no blank after it, so y is word 2 of "x"y z. An unclosed
// quote takes the rest of the line and is kept in the word.
TEST(ExtractWord, PlainAndQuotedWords) {
  const WordCase cases[] = {
      {"TAG  Some text", 1, "TAG"},
      {"TAG  Some text", 2, "Some"},
      {"TAG  Some text", 3, "text"},
      {"TAG  Some text", 4, ""},
      {"\t\tTAG\tText", 1, "TAG"},
      {"\"Two words\" more", 1, "Two words"},
      {"\"Two words\" more", 2, "more"},
      {"\"Open quote here", 1, "\"Open quote here"},
      {"\"\"", 1, ""},
      {"\"a\tb\" c", 1, "a\tb"},
      {"AB\"C D\"", 1, "AB\"C"},
      {"   ", 1, ""},
      {"x", 0, ""},
      {"", 3, ""},
      {"\"x\"y z", 2, "y"},
      {"\"a  b\"", 1, "a  b"},
      {"a \"b\"", 3, ""},
      {"TAG ; not cut here", 2, ";"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExtractWord(String255(c.line), c.n).Str(), c.word) << c.line << " / " << c.n;
  }
}

TEST(ExtractWord, TheLastCharacterOfAFullLine) {
  std::string line(253, 'w');
  line += " z";
  ASSERT_EQ(line.size(), 255u);
  EXPECT_EQ(ExtractWord(String255(line), 2).Str(), "z");
  EXPECT_EQ(ExtractWord(String255(line), 3).Str(), "");
}

}  // namespace
}  // namespace quilltag

namespace quilltag {
namespace {

// Word 1 and the rest of a cleaned line as the general routines give them.
std::pair<std::string, std::string> GeneralSplit(const String255& line) {
  const String255 tag = ExtractWord(line, 1);
  // Counted from 1, past the tag and one space: TAG gives 5.
  std::size_t start = tag.Length() + 2;
  if (line.Length() > 0 && line.At(0) == '"') {
    // ExtractWord took the quotes off, so the tag's length no longer tells where it ends. In "MY
    // TAG"glued the closing quote is at 8 and the rest starts at 9; a space there is skipped.
    const std::size_t close = CharPosFrom(line, 2, '"');
    if (close != 0) {
      start = close + 1;
      if (start <= line.Length() && line.At(start - 1) == ' ') ++start;
    }
  }
  // A line of only a tag puts start beyond the end, where substr could throw, hence the test.
  return {tag.Str(), start <= line.Length() ? line.Str().substr(start - 1) : std::string()};
}

// The reader's one-pass scan of raw bytes against cutting the line at its
// end and at 255 characters, cleaning it with CleanLine and splitting it
// with ExtractWord.
void ExpectSameAsGeneral(const std::string& raw, bool all_there) {
  const std::size_t end = raw.find_first_of(std::string("\r\n\x1a", 3));
  const std::string text = raw.substr(0, std::min<std::size_t>(end, 255));
  String255 general(text);
  CleanLine(general);
  String255 line;
  const ListScan scan = CleanListBytes(reinterpret_cast<const unsigned char*>(raw.data()), raw.size(), all_there, line);
  const bool ends_here = end != std::string::npos || raw.size() >= 255;
  // Bytes that stop before the line ends are too few, unless a comment has
  // begun among them.
  if (!all_there && !ends_here && scan.outcome == ListScan::kShort) return;
  ASSERT_EQ(scan.outcome, ListScan::kClean) << raw;
  ASSERT_EQ(line.Str(), general.Str()) << raw;
  // The count of used bytes must not take in the line end or anything past character 255.
  ASSERT_LE(scan.used, text.size());
  if (general.Empty()) return;
  const ListEntryView view = SplitCleanLine(line);
  ASSERT_EQ(std::make_pair(std::string(view.tag), std::string(view.description)), GeneralSplit(general)) << raw;
}

TEST(CleanListBytes, GivesWhatTheGeneralPathGivesOnRandomLines) {
  const std::string alphabet = "  \t\t;;aB.\x84\x01\r\n\x1a\"\"x";
  qt_test::Lcg next(7);
  for (int round = 0; round < 100000; ++round) {
    std::string raw;
    const std::size_t len = round % 100 == 0 ? 300 : next() % 40;
    for (std::size_t i = 0; i < len; ++i) raw.push_back(alphabet[next() % alphabet.size()]);
    ExpectSameAsGeneral(raw, true);
    // The same bytes again as if more could follow, where kShort is an allowed answer.
    ExpectSameAsGeneral(raw, false);
  }
  // Mostly words and single spaces, as real lines are: long stretches that
  // are in normal form already, now and then a run of blanks or a quote.
  const std::string wordy = "abcdefgh.12 abcdefgh.12 abc  \t\";";
  for (int round = 0; round < 50000; ++round) {
    std::string raw;
    // Lengths run from 16 to 295 with no line end inside, so the longer ones reach the cut at 255.
    const std::size_t len = 16 + next() % 280;
    for (std::size_t i = 0; i < len; ++i) {
      const unsigned r = next();
      raw.push_back(r % 8 == 0 ? wordy[r % wordy.size()] : wordy[r % 12]);
    }
    raw += "\r\n";
    ExpectSameAsGeneral(raw, true);
  }
  // Long runs of blanks, outside quotes and inside them.
  std::string blanks = "A";
  blanks.append(40, ' ').append("\"x").append(20, '\t').append(" y\"").append(33, '\t').append("B\r\n");
  ExpectSameAsGeneral(blanks, true);
  blanks.assign(17, '\t').append("\"").append(40, ' ').append("\t\"").append(16, ' ').append("z");
  ExpectSameAsGeneral(blanks, true);
  ExpectSameAsGeneral(std::string(300, 'x'), true);
  // The semicolon is character 255, the last one kept, and follows a space, so the whole line
  // cleans to nothing.
  ExpectSameAsGeneral(std::string(254, ' ') + ";x", true);
  ExpectSameAsGeneral("\"TAG\tX\" a  b\t\"c\td\"\t", true);
}

TEST(CleanListBytes, GivesWhatTheGeneralPathGivesOnThePublishedLists) {
  const std::filesystem::path na_dir(QUILLTAG_NA_DIR);
  if (!std::filesystem::is_directory(na_dir)) GTEST_SKIP() << "no shared lists at " << na_dir;
  int lines = 0;
  for (const auto& entry : std::filesystem::directory_iterator(na_dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      // getline took the LF off; it is put back so that the scan meets a line end.
      ExpectSameAsGeneral(line + "\n", true);
      ++lines;
    }
  }
  // Keeps an empty directory from passing as a successful comparison.
  EXPECT_GT(lines, 100);
}

}  // namespace
}  // namespace quilltag
