#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/console.h"
#include "test_support.h"

namespace quilltag::platform {
namespace {

class TranscriptTest : public ::testing::Test {
 protected:
  qt_test::StringSink sink;
  qt_test::CountingKeys keys;
  Console con{ConsoleMode::kTranscript, sink, keys};

  std::string Closed() {
    EXPECT_EQ(con.Close(), 0);
    return sink.text;
  }
};

TEST_F(TranscriptTest, ALineEndWritesTheRowOut) {
  con.Write("abc");
  EXPECT_EQ(con.Column(), 4);
  con.WriteLineEnd();
  EXPECT_EQ(con.Column(), 1);
  con.WriteLineEnd();
  EXPECT_EQ(Closed(), "abc\n\n");
}

TEST_F(TranscriptTest, WritingIntoColumn80CompletesTheRow) {
  con.Write(std::string(79, 'a'));
  EXPECT_EQ(con.Column(), 80);
  con.Write("\x10");
  EXPECT_EQ(con.Column(), 1);
  con.Write("next");
  EXPECT_EQ(Closed(), std::string(79, 'a') + "\x10\nnext\n");
}

TEST_F(TranscriptTest, StatusLineKeepsWhatStaysOnTheScreen) {
  con.Write("Processing ... ");
  const int col = con.Column();
  EXPECT_EQ(col, 16);
  con.Write("LONGER.TAG");
  con.GotoXY(col, con.Row());
  con.ClearToEndOfLine();
  con.Write("T2");
  con.GotoXY(col, con.Row());
  con.ClearToEndOfLine();
  con.Write("Done!");
  con.WriteLineEnd();
  EXPECT_EQ(Closed(), "Processing ... Done!\n");
}

TEST_F(TranscriptTest, CursorPastTheTextPadsWithBlanks) {
  con.Write("ab");
  con.GotoXY(6, con.Row());
  con.Write("x");
  con.GotoXY(2, con.Row());
  con.Write("Y");  // overwrites in place
  EXPECT_EQ(Closed(), "aY   x\n");
}

TEST_F(TranscriptTest, MovesOffTheRowOrTheScreenAreIgnored) {
  con.Write("ab");
  con.GotoXY(1, con.Row() + 1);
  con.GotoXY(81, con.Row());
  con.GotoXY(0, con.Row());
  con.Write("c");
  EXPECT_EQ(Closed(), "abc\n");
}

TEST_F(TranscriptTest, ClearScreenWritesOutARowThatHoldsText) {
  con.Write("x");
  con.WriteLineEnd();
  con.ClearScreen();  // nothing on the current row: no empty line
  con.Write("half");
  con.ClearScreen();
  con.Write("Error");
  EXPECT_EQ(Closed(), "x\nhalf\nError\n");
}

TEST_F(TranscriptTest, BytesPassUnchanged) {
  std::string all;
  for (int c = 0; c < 256; ++c) {
    if (c != '\n') all.push_back(static_cast<char>(c));
  }
  std::string expected;
  for (std::size_t i = 0; i < all.size(); i += 80) expected += all.substr(i, 80) + "\n";
  con.Write(all);
  EXPECT_EQ(Closed(), expected);
}

TEST_F(TranscriptTest, AFailedOutputIsReported) {
  sink.fail_with = 101;
  con.Write("x");
  EXPECT_EQ(con.Close(), 101);
}

TEST(TerminalConsole, DrawsWithCursorAndEraseSequences) {
  qt_test::StringSink sink;
  qt_test::CountingKeys keys;
  Console con(ConsoleMode::kTerminal, sink, keys, /*utf8_glyphs=*/true);
  con.Write("Processing ... ");
  con.Write("A");
  con.GotoXY(16, con.Row());
  con.ClearToEndOfLine();
  con.Write("\x10\x18\x94");
  con.WriteLineEnd();
  con.Close();
  EXPECT_EQ(sink.text, "Processing ... A\r\x1b[15C\x1b[K\u25BA\u2191\u00F6\r\n");
}

TEST(TerminalConsole, WrapsAt80ColumnsWhateverTheTerminal) {
  qt_test::StringSink sink;
  qt_test::CountingKeys keys;
  Console con(ConsoleMode::kTerminal, sink, keys, false);
  con.Write(std::string(80, 'a') + "b");
  con.Close();
  EXPECT_EQ(sink.text, std::string(80, 'a') + "\r\nb\r\n");
}

TEST(TerminalConsole, ControlBytesNeverReachTheTerminalRaw) {
  qt_test::StringSink sink;
  qt_test::CountingKeys keys;
  Console con(ConsoleMode::kTerminal, sink, keys, false);
  con.Write("a\x1b[2Jb\x9b" "c\xe9");
  con.WriteLineEnd();
  EXPECT_EQ(sink.text, "a?[2Jb?c\xe9\r\n");
}

TEST(ProcessConsole, TheKeyWaitReadsOneByteAndNeverWaitsOnAPipe) {
  if (::isatty(STDIN_FILENO)) GTEST_SKIP() << "standard input is a terminal";
  const int saved = ::dup(STDIN_FILENO);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::dup2(fds[0], STDIN_FILENO);
  ASSERT_EQ(::write(fds[1], "xy", 2), 2);
  Console& con = ProcessConsole();
  EXPECT_EQ(con.ReadKey(), 0);  // takes "x" alone
  char next = 0;
  EXPECT_EQ(::read(STDIN_FILENO, &next, 1), 1);
  EXPECT_EQ(next, 'y');
  EXPECT_EQ(con.ReadKey(), 0);  // nothing there, writer still open: no wait
  ::close(fds[1]);
  EXPECT_EQ(con.ReadKey(), 0);  // at the end of input: no wait
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
  ::close(fds[0]);
}

TEST(Cp865Glyph, TheCharactersThatDifferFrom437) {
  EXPECT_EQ(Cp865Glyph(0x9B), "\u00F8");
  EXPECT_EQ(Cp865Glyph(0x9D), "\u00D8");
  EXPECT_EQ(Cp865Glyph(0xAF), "\u00A4");
  EXPECT_EQ(Cp865Glyph(0x41), "A");
  EXPECT_EQ(Cp865Glyph(0xDB), "\u2588");
  EXPECT_EQ(Cp865Glyph(0xFF), "\u00A0");
}

}  // namespace
}  // namespace quilltag::platform
