// The console: an 80-column text screen with one cursor. Written as a plain
// transcript when output is no terminal, drawn live when it is one.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace quilltag::platform {

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;

// Where the console's bytes go. Put gives 0 or a runtime error number.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual int Put(std::string_view bytes) = 0;
};

// Where the key of the fatal-error screen comes from.
class KeySource {
 public:
  virtual ~KeySource() = default;
  virtual int ReadKey() = 0;  // 0, or a runtime error number
  virtual void DiscardTypeAhead() = 0;
};

enum class ConsoleMode { kTranscript, kTerminal };

// The screen model is the same in both modes: the current row as text and a
// cursor column. In a transcript a row goes out when it is complete (a line
// end, the 80-column wrap, a cleared screen, the end of the run); on a
// terminal every change is drawn with cursor and erase sequences.
// Columns and rows are counted from 1. Every operation gives 0 or the runtime
// error number of a failed output.
class Console {
 public:
  Console(ConsoleMode mode, ByteSink& sink, KeySource& keys, bool utf8_glyphs = false);

  int Write(std::string_view text);
  int WriteLineEnd();
  // Moves within the current row; a position off the screen, or on another
  // row than the cursor's, is ignored.
  int GotoXY(int column, int row);
  int Column() const { return column_ + 1; }
  int Row() const { return row_number_; }
  int ClearToEndOfLine();
  int ClearScreen();
  int ReadKey();
  void DiscardTypeAhead();
  int Flush();
  // End of the run: a row that holds text is written out with a line end.
  int Close();

 private:
  void PutChar(unsigned char c);
  void EndRow();
  void Emit(std::string_view bytes) { pending_.append(bytes); }
  void EmitGlyph(unsigned char c);
  int MaybeFlush();

  ConsoleMode mode_;
  ByteSink& sink_;
  KeySource& keys_;
  bool utf8_glyphs_;
  std::string row_;
  int column_ = 0;  // 0-based cursor column
  int row_number_ = 1;
  std::string pending_;
  std::chrono::steady_clock::time_point last_flush_;
};

// The UTF-8 form of a byte's glyph in code page 865.
std::string_view Cp865Glyph(unsigned char c);

// The console of this process: standard output, live when it is a terminal.
Console& ProcessConsole();
// The console the program writes to; tests put their own in place.
Console& CurrentConsole();
void SetCurrentConsole(Console* console);

}  // namespace quilltag::platform
