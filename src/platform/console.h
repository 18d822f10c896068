// The console: an 80-column text screen with one cursor, kept as a model.
// Its rows reach the host as a plain transcript when output is no terminal,
// or drawn live when it is one.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/glyphs.h"
#include "platform/io_status.h"

namespace quilltag::platform {

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;
// The most bytes a row holds: a column is a byte, or in UTF-8 text a
// character of up to four.
inline constexpr std::size_t kRowBytes = 4 * kScreenColumns;

// Where the console's bytes go.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual IoStatus Put(std::string_view bytes) = 0;
};

// Where the key of the fatal-error screen comes from.
class KeySource {
 public:
  virtual ~KeySource() = default;
  virtual IoStatus ReadKey() = 0;
  virtual void DiscardTypeAhead() = 0;
};

// How the rows of the screen model reach the host. Output is gathered and
// sent by Flush; what is gathered and not yet sent can be taken back.
class ScreenOut {
 public:
  virtual ~ScreenOut() = default;
  // A live screen is redrawn in place; a transcript only takes rows that stay.
  virtual bool Live() const = 0;
  // The columns a row may fill without wrapping: a live screen's width, at
  // most 80; 80 for a transcript.
  virtual int Columns() const { return kScreenColumns; }
  // A row that stays, with its line end.
  virtual void PutRow(std::string_view row) = 0;
  // The row being written, drawn again in place (live screens only).
  virtual void DrawRow(std::string_view row) = 0;
  virtual void ClearScreen() = 0;
  virtual IoStatus Flush() = 0;
  // How much is gathered: a count that only grows until the next Flush.
  virtual std::size_t Gathered() const = 0;
  // Drops what was gathered after Gathered() gave count.
  virtual void TakeBack(std::size_t count) = 0;
};

// What the two byte-stream renderers share: the bytes gathered for the
// sink, shown in one style, and sent by Flush.
class BufferedOut : public ScreenOut {
 public:
  IoStatus Flush() override;
  std::size_t Gathered() const override { return pending_.size(); }
  void TakeBack(std::size_t count) override { pending_.resize(count); }

 protected:
  BufferedOut(ByteSink& sink, GlyphStyle style) : sink_(sink), style_(style) {}
  void Append(std::string_view bytes) { pending_.append(bytes); }
  void AppendShownRow(std::string_view row) { AppendShown(pending_, row, style_); }

 private:
  ByteSink& sink_;
  GlyphStyle style_;
  std::string pending_;
};

// Rows that stay, each with the host's line end.
class TranscriptOut final : public BufferedOut {
 public:
  TranscriptOut(ByteSink& sink, GlyphStyle style, std::string_view line_end);
  bool Live() const override { return false; }
  void PutRow(std::string_view row) override;
  void DrawRow(std::string_view) override {}
  void ClearScreen() override {}

 private:
  std::string line_end_;
};

// A terminal that takes CR, erase-line and clear-screen sequences. The row
// being written is clipped to the terminal's width, so it is redrawn in
// place at any width; a row that stays is drawn whole and wraps there.
class AnsiTerminalOut final : public BufferedOut {
 public:
  // columns gives the terminal's width (nullptr: 80).
  AnsiTerminalOut(ByteSink& sink, GlyphStyle style, int (*columns)());
  bool Live() const override { return true; }
  int Columns() const override;
  void PutRow(std::string_view row) override;
  void DrawRow(std::string_view row) override;
  void ClearScreen() override;

 private:
  int (*columns_)();
};

inline constexpr std::chrono::milliseconds kTerminalRefresh{40};

class Console;

// A point in the console's output, for taking back what follows it: what
// was gathered then, and the row being written.
struct ConsoleMark {
  std::size_t gathered = 0;
  char row[kRowBytes] = {};
  std::size_t row_length = 0;
  int column = 0;
  int row_number = 1;
};

// The screen model: the row being written and a cursor column. A row goes
// out when it is complete (a line end, the 80-column wrap, a cleared screen,
// the end of the run). On a live screen the row being written is drawn at
// most once every refresh period, and everything gathered is sent before a
// key wait and at the end. Columns and rows are counted from 1. Every
// operation gives kIoOk or the failure of an output.
class Console {
 public:
  Console(ScreenOut& out, KeySource& keys, std::chrono::milliseconds refresh = kTerminalRefresh);

  IoStatus Write(std::string_view text);
  IoStatus WriteLineEnd();
  // A line that stays whole, whatever its length (a transcript never cuts
  // it at 80 columns); a row being written ends first.
  IoStatus WriteWholeLine(std::string_view text);
  int Columns() const { return out_->Columns(); }
  bool Held() const { return held_; }
  // Moves within the current row; a position off the screen, or on another
  // row than the cursor's, is ignored.
  void GotoXY(int column, int row);
  int Column() const { return column_ + 1; }
  bool Live() const { return live_; }
  int Row() const { return row_number_; }
  IoStatus ClearToEndOfLine();
  IoStatus ClearScreen();
  IoStatus ReadKey();
  void DiscardTypeAhead();
  IoStatus Flush();
  // End of the run: a row that holds text is written out with a line end.
  IoStatus Close();

  // While output is held, what is written is gathered (a live screen still
  // draws into it) and sent only by SendGathered, Flush or Close; so what
  // is written can be taken back up to a mark, as long as it is not sent.
  void Hold(bool hold) { held_ = hold; }
  IoStatus SendGathered() { return out_->Flush(); }
  ConsoleMark Mark() const;
  void TakeBackTo(const ConsoleMark& mark);

 private:
  void EndRow();
  IoStatus Settle();
  IoStatus Show(std::chrono::steady_clock::time_point now);
  std::string_view RowText() const { return std::string_view(row_, row_length_); }

  ScreenOut* out_;
  KeySource& keys_;
  std::chrono::milliseconds refresh_;
  char row_[kRowBytes] = {};  // the row being written
  std::size_t row_length_ = 0;
  int column_ = 0;  // 0-based cursor column
  int row_number_ = 1;
  bool changed_ = false;  // the row differs from what a live screen shows
  bool held_ = false;
  std::chrono::steady_clock::time_point last_draw_;
  unsigned unseen_changes_ = 0;
  bool live_;
};

// One line to standard error, with the host's line end. A file name in it
// never splits it (a line end inside it is shown, not obeyed), and on a
// terminal no byte of it steers the terminal: its bytes are shown as the
// console shows a list's.
void WriteErrorStream(std::string_view line);

// The console of this process: standard output, live when it is a terminal.
Console& ProcessConsole();
// The console the program writes to: the test seam's, or the process's.
Console& CurrentConsole();

}  // namespace quilltag::platform
