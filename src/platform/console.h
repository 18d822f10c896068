// The console: an 80-column text screen with one cursor, kept as a model.
// Its rows reach the host as a plain transcript when output is no terminal,
// or drawn live when it is one.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace quilltag::platform {

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;

// Where the console's bytes go. Put gives 0 or a runtime error number. A
// sink may still be sending bytes when Put comes back; then a failure shows
// at a later Put or at Sync, which comes back when every byte is out.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual int Put(std::string_view bytes) = 0;
  virtual int Sync() { return 0; }
};

// Where the key of the fatal-error screen comes from.
class KeySource {
 public:
  virtual ~KeySource() = default;
  virtual int ReadKey() = 0;  // 0, or a runtime error number
  virtual void DiscardTypeAhead() = 0;
};

// How the bytes of a row are shown: as they are (a file or a pipe), as
// their code page 865 glyphs in UTF-8, or with every control code as "?"
// (a terminal that is not UTF-8). Only the first passes control codes on.
enum class GlyphStyle { kRaw, kUtf8, kSafe };

// The bytes of row as style shows them, appended to out.
void AppendShown(std::string& out, std::string_view row, GlyphStyle style);
// The UTF-8 form of a byte's glyph in code page 865, and its code point.
std::string_view Cp865Glyph(unsigned char c);
std::uint16_t Cp865CodePoint(unsigned char c);

// How the rows of the screen model reach the host. Output is gathered and
// sent by Flush, which gives 0 or the runtime error number of the failure.
class ScreenOut {
 public:
  virtual ~ScreenOut() = default;
  // A live screen is redrawn in place; a transcript only takes rows that stay.
  virtual bool Live() const = 0;
  // A row that stays, with its line end.
  virtual void PutRow(std::string_view row) = 0;
  // The row being written, drawn again in place (live screens only).
  virtual void DrawRow(std::string_view row) = 0;
  virtual void ClearScreen() = 0;
  virtual int Flush() = 0;
  // Comes back when everything flushed is out; gives 0 or the error number.
  virtual int Sync() { return 0; }
  virtual std::size_t Buffered() const = 0;
};

// What the two byte-stream renderers share: the bytes gathered for the
// sink, shown in one style, and sent by Flush.
class BufferedOut : public ScreenOut {
 public:
  int Flush() override;
  int Sync() override { return sink_.Sync(); }
  std::size_t Buffered() const override { return pending_.size(); }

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
  void PutRow(std::string_view row) override;
  void DrawRow(std::string_view row) override;
  void ClearScreen() override;

 private:
  int (*columns_)();
};

enum class ConsoleMode { kTranscript, kTerminal };

inline constexpr std::chrono::milliseconds kTerminalRefresh{40};

// The screen model: the row being written and a cursor column. A row goes
// out when it is complete (a line end, the 80-column wrap, a cleared screen,
// the end of the run). On a live screen the row being written is drawn at
// most once every refresh period, and everything gathered is sent before a
// key wait and at the end. Columns and rows are counted from 1. Every
// operation gives 0 or the runtime error number of a failed output.
class Console {
 public:
  Console(ScreenOut& out, KeySource& keys, std::chrono::milliseconds refresh = kTerminalRefresh);
  // A transcript or an ANSI terminal of 80 columns over sink.
  Console(ConsoleMode mode, ByteSink& sink, KeySource& keys, GlyphStyle style = GlyphStyle::kRaw,
          std::chrono::milliseconds refresh = kTerminalRefresh);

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
  void EndRow();
  int Settle();
  int Show(std::chrono::steady_clock::time_point now);
  std::string_view RowText() const { return std::string_view(row_, row_length_); }

  std::unique_ptr<ScreenOut> owned_;
  ScreenOut* out_;
  KeySource& keys_;
  std::chrono::milliseconds refresh_;
  char row_[kScreenColumns] = {};  // the row being written
  std::size_t row_length_ = 0;
  int column_ = 0;  // 0-based cursor column
  int row_number_ = 1;
  bool changed_ = false;  // the row differs from what a live screen shows
  std::chrono::steady_clock::time_point last_draw_;
  unsigned unseen_changes_ = 0;
  bool live_;
};

// The console of this process: standard output, live when it is a terminal.
Console& ProcessConsole();
// The console the program writes to; tests put their own in place.
Console& CurrentConsole();
void SetCurrentConsole(Console* console);

}  // namespace quilltag::platform
