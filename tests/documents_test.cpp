// The documents agree with the program: the exit codes that --help, the man
// page and the README list are the same, the README's sample screen is what
// the bundled sample gives, and the nightly cron lines leave standard error
// to cron.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <set>
#include <sstream>

#include "test_support.h"

namespace {

using qt_test::ReadBytes;
using qt_test::RunProgram;
using qt_test::TempDir;

const std::string kSource = QUILLTAG_SOURCE_DIR;

// Every number in the text that stands as a word of its own ("2-5" gives
// 2 to 5).
std::set<int> NumbersIn(const std::string& text) {
  std::set<int> numbers;
  std::size_t i = 0;
  while (i < text.size()) {
    if (!std::isdigit(static_cast<unsigned char>(text[i])) ||
        (i > 0 && (std::isalnum(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == '.'))) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    const int first = std::stoi(text.substr(i, end - i));
    int last = first;
    if (end + 1 < text.size() && text[end] == '-' && std::isdigit(static_cast<unsigned char>(text[end + 1]))) {
      std::size_t to = end + 1;
      while (to < text.size() && std::isdigit(static_cast<unsigned char>(text[to]))) ++to;
      last = std::stoi(text.substr(end + 1, to - end - 1));
      end = to;
    }
    if (end < text.size() && std::isalpha(static_cast<unsigned char>(text[end]))) {
      i = end;
      continue;
    }
    for (int n = first; n <= last; ++n) numbers.insert(n);
    i = end;
  }
  return numbers;
}

// The exit codes --help lists: the first word of each line of its list.
std::set<int> HelpCodes() {
  TempDir dir;
  const std::string help = RunProgram({"--help"}, dir.path(), {{"IMAIL", std::nullopt}}).screen;
  std::istringstream lines(help.substr(help.find("  Exit codes:")));
  std::set<int> codes;
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line) && !line.empty()) {
    std::istringstream words(line);
    std::string first;
    words >> first;
    if (!first.empty() && std::isdigit(static_cast<unsigned char>(first[0]))) {
      for (const int n : NumbersIn(first)) codes.insert(n);
    }
  }
  return codes;
}

// The README's table of exit codes: the first cell of each row, and the
// codes its row "other" names as "<n> <words>".
std::set<int> ReadmeCodes() {
  const std::string readme = ReadBytes(kSource + "/README.md");
  const std::size_t table = readme.find("## What each exit code says of the files");
  std::istringstream lines(readme.substr(table, readme.find("\n\n", readme.find("| Code |", table)) - table));
  std::set<int> codes;
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("| ", 0) != 0) continue;
    const std::string first = line.substr(2, line.find(" |", 2) - 2);
    if (first == "other") {
      const std::string meaning = line.substr(line.find(" |", 2) + 2);
      for (std::size_t at = meaning.find("; "); at != std::string::npos; at = meaning.find(", ", at + 1)) {
        const std::size_t from = at + 2;
        if (from < meaning.size() && std::isdigit(static_cast<unsigned char>(meaning[from]))) {
          codes.insert(std::stoi(meaning.substr(from)));
        }
      }
    } else if (!first.empty() && std::isdigit(static_cast<unsigned char>(first[0]))) {
      for (const int n : NumbersIn(first)) codes.insert(n);
    }
  }
  return codes;
}

// The man page's EXIT STATUS: the codes of each item, and those its item
// "other" names as "<n> <words>".
std::set<int> ManCodes() {
  const std::string man = ReadBytes(kSource + "/man/quilltag.1");
  const std::size_t from = man.find(".Sh EXIT STATUS");
  const std::string section = man.substr(from, man.find(".Sh EXAMPLES") - from);
  std::istringstream lines(section);
  std::set<int> codes;
  std::string line;
  bool other = false;
  while (std::getline(lines, line)) {
    if (line.rfind(".It ", 0) == 0) {
      other = line == ".It other";
      for (const int n : NumbersIn(line.substr(4))) codes.insert(n);
    } else if (other && !line.empty() && line[0] != '.') {
      for (std::size_t at = 0; at < line.size(); ++at) {
        const bool starts = at == 0 || line[at - 1] == ' ';
        if (!starts || !std::isdigit(static_cast<unsigned char>(line[at]))) continue;
        std::size_t end = at;
        while (end < line.size() && std::isdigit(static_cast<unsigned char>(line[end]))) ++end;
        if (end < line.size() && line[end] == ' ' && end + 1 < line.size() &&
            std::isalpha(static_cast<unsigned char>(line[end + 1]))) {
          codes.insert(std::stoi(line.substr(at, end - at)));
        }
        at = end;
      }
    }
  }
  return codes;
}

// The Windows guide's list of exit codes: each line of its EXIT CODES
// section that begins with two blanks and a number.
std::set<int> WindowsGuideCodes(const std::string& guide) {
  const std::size_t from = guide.find("EXIT CODES");
  std::istringstream lines(guide.substr(from == std::string::npos ? guide.size() : from));
  std::set<int> codes;
  std::string line;
  while (std::getline(lines, line)) {
    if (line.size() > 2 && line[0] == ' ' && line[1] == ' ' && std::isdigit(static_cast<unsigned char>(line[2]))) {
      codes.insert(std::stoi(line.substr(2)));
    }
  }
  return codes;
}

TEST(Documents, HelpManPageAndReadmeListTheSameExitCodes) {
  if (!std::filesystem::exists(kSource + "/README.md")) GTEST_SKIP() << "no source tree";
  const std::set<int> help = HelpCodes();
  EXPECT_EQ(help, (std::set<int>{0, 1, 2, 3, 4, 5, 10, 11, 12, 13, 14, 15, 16, 20, 100, 101, 150, 162, 255}));
  EXPECT_EQ(ManCodes(), help);
  EXPECT_EQ(ReadmeCodes(), help);
  EXPECT_EQ(WindowsGuideCodes(ReadBytes(kSource + "/packaging/README-WINDOWS.TXT")), help);
}

// The Windows guide is plain text a Notepad of any age shows: ASCII, lines
// of at most 78 columns (CR LF are added as it is packed).
TEST(Documents, TheWindowsGuideIsPlainText) {
  if (!std::filesystem::exists(kSource + "/packaging/README-WINDOWS.TXT")) GTEST_SKIP() << "no source tree";
  std::istringstream lines(ReadBytes(kSource + "/packaging/README-WINDOWS.TXT"));
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    EXPECT_LE(line.size(), 78u) << "line " << number;
    for (const char c : line) EXPECT_TRUE(c >= ' ' && c <= '~') << "line " << number;
  }
  EXPECT_GT(number, 50);
}

TEST(Documents, TheReadmeSampleScreenIsTheBundledSamplesScreen) {
  if (!std::filesystem::exists(kSource + "/sample/SAMPLE.NA")) GTEST_SKIP() << "no source tree";
  TempDir dir;
  qt_test::WriteBytes(dir / "SAMPLE.NA", ReadBytes(kSource + "/sample/SAMPLE.NA"));
  qt_test::ProgramOptions mkarea;
  mkarea.program = QUILLTAG_MKAREA_EXE;
  mkarea.command_line = std::string("\"") + QUILLTAG_MKAREA_EXE + "\" \"" + kSource + "/sample/areas.txt\" IMAIL.AR";
  ASSERT_EQ(RunProgram({kSource + "/sample/areas.txt", "IMAIL.AR"}, dir.path(), {}, "", 0, mkarea).exit_code, 0);
  const auto out = RunProgram({"SAMPLE.NA"}, dir.path(), {{"IMAIL", std::nullopt}});
  ASSERT_EQ(out.exit_code, 0);
  // The screen as the README shows it: indented, without the blanks that
  // end the rows, from the banner's line on.
  std::istringstream lines(out.screen);
  std::string block;
  std::string line;
  std::getline(lines, line);  // the empty line before the banner
  while (std::getline(lines, line)) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    block += line.empty() ? "\n" : "    " + line + "\n";
  }
  while (block.size() > 1 && block.substr(block.size() - 2) == "\n\n") block.pop_back();
  const std::string readme = ReadBytes(kSource + "/README.md");
  EXPECT_NE(readme.find(block), std::string::npos) << block;
}

TEST(Documents, TheCronLinesLeaveStandardErrorToCron) {
  if (!std::filesystem::exists(kSource + "/README.md")) GTEST_SKIP() << "no source tree";
  for (const std::string name : {"/README.md", "/man/quilltag.1"}) {
    SCOPED_TRACE(name);
    std::istringstream lines(ReadBytes(kSource + name));
    std::string line;
    int cron_lines = 0;
    while (std::getline(lines, line)) {
      if (line.find(" 4 * * * ") == std::string::npos) continue;
      ++cron_lines;
      EXPECT_NE(line.find(" >> "), std::string::npos) << line;  // the screen to a file
      EXPECT_EQ(line.find("2>"), std::string::npos) << line;   // standard error to cron
    }
    EXPECT_GE(cron_lines, 1);
  }
}

}  // namespace
