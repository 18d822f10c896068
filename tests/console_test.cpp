/*
 * Checks how text written to a Console turns into output, both as a plain transcript of finished
 * rows and as ANSI terminal drawing that erases and rewrites the current row. The transcript tests
 * compare the sink's string after Close. The terminal tests compare exact bytes, or replay them
 * through a small terminal model and match its screen with the transcript cut at the same width.
 * The width is a global read through a callback, so tests that change it set it before drawing and
 * put 80 back at the end.
 */
#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <vector>

#include "platform/console.h"
#include "test_support.h"

namespace quilltag::platform {
namespace {

// Members initialise in declaration order: sink and keys must stay above out, and out above con,
// which are built from them.
class TranscriptTest : public ::testing::Test {
 protected:
  qt_test::StringSink sink;
  qt_test::CountingKeys keys;
  TranscriptOut out{sink, GlyphStyle::kRaw, "\n"};
  Console con{out, keys};

  // Close ends a row that still holds text with a line end but adds nothing for an empty one, so
  // the sink is complete only after this call.
  std::string Closed() {
    EXPECT_FALSE(con.Close().Failed());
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

// The row is 80 cells wide and columns count from 1. After 79 bytes the cursor stands at 80; the
// next byte fills that cell, ends the row without WriteLineEnd and returns the cursor to 1.
TEST_F(TranscriptTest, WritingIntoColumn80CompletesTheRow) {
  con.Write(std::string(79, 'a'));
  EXPECT_EQ(con.Column(), 80);
  con.Write("\x10");
  EXPECT_EQ(con.Column(), 1);
  con.Write("next");
  EXPECT_EQ(Closed(), std::string(79, 'a') + "\x10\nnext\n");
}

// The prefix has 15 characters, so the noted column is 16. Each tag is erased from there before
// the next is written, and only the last text reaches the transcript.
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
  // Columns 3 to 5 were never written and come out as three blanks between "ab" and "x".
  con.GotoXY(6, con.Row());
  con.Write("x");
  con.GotoXY(2, con.Row());
  con.Write("Y");  // overwrites in place
  EXPECT_EQ(Closed(), "aY   x\n");
}

// Another row, column 81 and column 0 are all refused, which leaves the cursor at column 3 for the
// "c".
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
  // The 255 bytes make three rows of 80 and one of 15, whose line end comes from Close. CR, ESC
  // and the other control bytes fill cells like letters.
  for (std::size_t i = 0; i < all.size(); i += 80) expected += all.substr(i, 80) + "\n";
  con.Write(all);
  EXPECT_EQ(Closed(), expected);
}

TEST_F(TranscriptTest, AFailedOutputIsReported) {
  sink.fail_with = 101;
  con.Write("x");
  EXPECT_EQ(con.Close().number, ErrorNumber::kWriteShort);
}

// Just enough of a terminal to hold what it shows: CR, LF, erase to the end
// of the row, home and clear, and the wrap at the right edge.
class TinyTerminal {
 public:
  explicit TinyTerminal(std::size_t width) : width_(width), rows_(1) {}
  void Feed(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const char c = bytes[i];
      // A sequence is recognised only when it lies whole within one Feed call; the loop's own
      // increment skips its last byte.
      if (c == '\x1b' && bytes.substr(i, 3) == "\x1b[K") {
        // The minimum lets the erase only shorten a row; with the cursor beyond the text, a bare
        // resize would lengthen it.
        rows_[row_].resize(std::min(rows_[row_].size(), col_));
        i += 2;
      } else if (c == '\x1b' && bytes.substr(i, 7) == "\x1b[H\x1b[2J") {
        rows_.assign(1, "");
        row_ = col_ = 0;
        i += 6;
      } else if (c == '\r') {
        col_ = 0;
        pending_wrap_ = false;
      } else if (c == '\n') {
        NextRow();
        pending_wrap_ = false;
      } else {
        // The wrap is deferred: a byte in the last column leaves the cursor there, and only
        // another printed byte moves down. A full row followed by CR LF therefore advances one
        // row, not two.
        if (pending_wrap_) {
          NextRow();
          col_ = 0;
          pending_wrap_ = false;
        }
        std::string& r = rows_[row_];
        if (r.size() <= col_) r.resize(col_ + 1, ' ');
        r[col_] = c;
        if (col_ + 1 == width_) {
          pending_wrap_ = true;
        } else {
          ++col_;
        }
      }
    }
  }
  // The rows that hold text, and the transcript cut the same way.
  std::string Screen() const {
    // The line feed after the last text leaves an empty row, so "Done!" would end in two line
    // ends; trailing ones are reduced to one.
    std::string out;
    for (const auto& r : rows_) out += r + "\n";
    while (out.size() >= 2 && out.substr(out.size() - 2) == "\n\n") out.pop_back();
    return out;
  }

 private:
  void NextRow() {
    ++row_;
    if (row_ == rows_.size()) rows_.emplace_back();
  }
  std::size_t width_;
  std::vector<std::string> rows_;
  std::size_t row_ = 0;
  std::size_t col_ = 0;
  bool pending_wrap_ = false;
};

// Cuts each line into pieces of at most width: 80 characters at 33 give 33, 33 and 14. An empty
// line still gives one empty row, and an exact multiple gives no extra one. The transcript must
// end in a line end, because the next start is taken from its position.
std::string WrappedAt(const std::string& transcript, std::size_t width) {
  std::string out;
  std::size_t start = 0;
  while (start < transcript.size()) {
    const std::size_t nl = transcript.find('\n', start);
    std::string line = transcript.substr(start, nl - start);
    do {
      out += line.substr(0, width) + "\n";
      line = line.size() > width ? line.substr(width) : "";
    } while (!line.empty());
    start = nl + 1;
  }
  return out;
}

// The width callback takes no arguments, so the width under test has to live outside it.
int g_width = 80;
int TestWidth() { return g_width; }

// What an area pass writes: status rows redrawn in place, rows that stay,
// tags longer than a narrow terminal.
void PassLike(Console& con) {
  con.WriteLineEnd();
  con.Write("QUILLTAG Version 1.00");
  con.WriteLineEnd();
  con.Write("Processing ... ");
  const int col = con.Column();
  for (int i = 0; i < 30; ++i) {
    con.GotoXY(col, con.Row());
    con.ClearToEndOfLine();
    // Tags run from 1 to 55 characters, so with the prefix they stay within 80 columns but
    // overflow the narrower terminals.
    con.Write(std::string(static_cast<std::size_t>(i % 7) * 9 + 1, static_cast<char>('A' + i % 26)));
    if (i % 5 == 0) {
      con.Write(" -> ");
      // This can carry the row past column 80: at i = 5 it is 15 + 46 + 4 + 40 = 105 cells, one
      // full row and 25 on the next.
      con.Write(std::string(40, 'd'));
      con.Write(i % 10 == 0 ? "\x10" : "");
      // On multiples of 10 the row is left open, so the next redraw erases it from the noted
      // column on.
      if (i % 10 != 0) con.WriteLineEnd();
      con.Write("Processing ... ");
    }
  }
  con.GotoXY(col, con.Row());
  con.ClearToEndOfLine();
  con.Write("Done!");
  con.WriteLineEnd();
}

TEST(TerminalConsole, TheScreenEndsAsTheTranscriptWrappedAtAnyWidth) {
  qt_test::StringSink transcript_sink;
  qt_test::CountingKeys keys;
  TranscriptOut transcript_out(transcript_sink, GlyphStyle::kRaw, "\n");
  Console transcript(transcript_out, keys);
  PassLike(transcript);
  transcript.Close();

  for (int width : {80, 132, 60, 33, 20}) {
    SCOPED_TRACE(width);
    g_width = width;
    // A refresh of 0 draws while text is being written and an hour holds rows back; both must
    // leave the same screen.
    for (auto refresh : {std::chrono::milliseconds(0), std::chrono::milliseconds(3600000)}) {
      qt_test::StringSink sink;
      AnsiTerminalOut out(sink, GlyphStyle::kRaw, &TestWidth);
      Console con(out, keys, refresh);
      PassLike(con);
      con.Close();
      TinyTerminal term(static_cast<std::size_t>(width));
      term.Feed(sink.text);
      EXPECT_EQ(term.Screen(), WrappedAt(transcript_sink.text, static_cast<std::size_t>(width)));
    }
  }
  g_width = 80;
}

TEST(TerminalConsole, TheRowBeingWrittenIsDrawnWithinTheWidth) {
  qt_test::StringSink sink;
  qt_test::CountingKeys keys;
  g_width = 30;
  AnsiTerminalOut out(sink, GlyphStyle::kRaw, &TestWidth);
  Console con(out, keys, std::chrono::milliseconds(0));
  con.Write("Processing ... " + std::string(40, 'T'));
  // Of 55 characters 29 are drawn, the prefix and 14 of the tag. The last column stays free, so
  // the cursor cannot wrap and CR still returns to this row's start.
  EXPECT_EQ(sink.text, "\r\x1b[K" + ("Processing ... " + std::string(40, 'T')).substr(0, 29));
  g_width = 80;
}

// With an hour's refresh finished rows are held back, and ReadKey must send them before it waits.
TEST(TerminalConsole, LinesThatStayGoOutTogetherBeforeAKeyWait) {
  qt_test::StringSink sink;
  qt_test::CountingKeys keys;
  AnsiTerminalOut out(sink, GlyphStyle::kRaw, nullptr);
  Console con(out, keys, std::chrono::milliseconds(3600000));
  con.Write("one");
  con.WriteLineEnd();
  con.Write("two");
  con.WriteLineEnd();
  EXPECT_EQ(sink.text, "");
  con.ReadKey();
  EXPECT_EQ(sink.text, "\r\x1b[Kone\r\n\r\x1b[Ktwo\r\n");
}

TEST(TerminalConsole, ControlBytesNeverReachTheTerminalRaw) {
  // The literal is split after \x9b because a hex escape would otherwise take in the following
  // "c".
  const std::string row = "a\x1b[2Jb\x9b" "c\xe9\x10\x18\x94";
  std::string safe;
  AppendShown(safe, row, GlyphStyle::kSafe);
  EXPECT_EQ(safe, "a?[2Jb?c\xe9???");
  std::string utf8;
  AppendShown(utf8, row, GlyphStyle::kUtf8);
  EXPECT_EQ(utf8, "a\u2190[2Jb\u00F8c\u0398\u25BA\u2191\u00F6");
  std::string raw;
  AppendShown(raw, row, GlyphStyle::kRaw);
  EXPECT_EQ(raw, row);
}

TEST(TerminalConsole, EveryByteIsShownAsItsOwnGlyphWhateverItsNeighbours) {
  // Every byte value, each between printable neighbours and in a run of
  // its own kind, as one row.
  std::string row;
  for (int c = 0; c < 256; ++c) row.append("ab").push_back(static_cast<char>(c));
  for (int c = 0; c < 256; ++c) row.push_back(static_cast<char>(c));
  std::string utf8_expected;
  std::string safe_expected;
  for (char c : row) {
    const auto b = static_cast<unsigned char>(c);
    utf8_expected.append(Glyph(b));
    // The ranges below 0x20 and from 0x80 to 0x9F, plus 0x7F, become "?"; other high bytes pass
    // through.
    const bool control = b < 0x20 || b == 0x7F || (b >= 0x80 && b <= 0x9F);
    safe_expected.push_back(control ? '?' : c);
  }
  // The leading "x" shows that AppendShown adds to the string and keeps what it held.
  std::string utf8 = "x";
  AppendShown(utf8, row, GlyphStyle::kUtf8);
  EXPECT_EQ(utf8, "x" + utf8_expected);
  std::string safe = "x";
  AppendShown(safe, row, GlyphStyle::kSafe);
  EXPECT_EQ(safe, "x" + safe_expected);
}

TEST(TerminalConsole, WrapsAt80ColumnsWhateverTheTerminal) {
  qt_test::StringSink sink;
  qt_test::CountingKeys keys;
  AnsiTerminalOut out(sink, GlyphStyle::kRaw, nullptr);
  Console con(out, keys, std::chrono::milliseconds(3600000));
  con.Write(std::string(80, 'a') + "b");
  con.Close();
  // A finished row is drawn over all 80 columns, unlike one still being written.
  EXPECT_EQ(sink.text, "\r\x1b[K" + std::string(80, 'a') + "\r\n\r\x1b[Kb\r\n");
}

#ifndef _WIN32  // POSIX only
TEST(ProcessConsole, TheKeyWaitReadsOneByteAndNeverWaitsOnAPipe) {
  if (::isatty(STDIN_FILENO)) GTEST_SKIP() << "standard input is a terminal";
  // Keeps the real standard input so that it can be put back after the pipe has stood in for it.
  const int saved = ::dup(STDIN_FILENO);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::dup2(fds[0], STDIN_FILENO);
  ASSERT_EQ(::write(fds[1], "xy", 2), 2);
  Console& con = ProcessConsole();
  EXPECT_FALSE(con.ReadKey().Failed());  // takes "x" alone
  char next = 0;
  // Finding "y" still in the pipe proves that ReadKey did not read ahead.
  EXPECT_EQ(::read(STDIN_FILENO, &next, 1), 1);
  EXPECT_EQ(next, 'y');
  EXPECT_FALSE(con.ReadKey().Failed());  // nothing there, writer still open: no wait
  ::close(fds[1]);
  EXPECT_FALSE(con.ReadKey().Failed());  // at the end of input: no wait
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
  ::close(fds[0]);
}
#endif

// Code page 437 has the cent, yen and right guillemet signs at the first three codes; the other
// three are the same in both pages.
TEST(Cp865Glyph, TheCharactersThatDifferFrom437) {
  EXPECT_EQ(Glyph(0x9B), "\u00F8");
  EXPECT_EQ(Glyph(0x9D), "\u00D8");
  EXPECT_EQ(Glyph(0xAF), "\u00A4");
  EXPECT_EQ(Glyph(0x41), "A");
  EXPECT_EQ(Glyph(0xDB), "\u2588");
  EXPECT_EQ(Glyph(0xFF), "\u00A0");
}

}  // namespace
}  // namespace quilltag::platform
