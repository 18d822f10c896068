// The screen model of the console, and the two ways its rows reach the
// host that every host shares: a transcript, and a terminal that takes ANSI
// cursor and erase sequences.
#include "platform/console.h"

#include "platform/test_seam.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace quilltag::platform {
namespace {

constexpr std::size_t kFlushChunk = 16384;
// A live screen gathers more between draws: a terminal takes larger writes
// for less of its own work on each.
constexpr std::size_t kTerminalChunk = 65536;

}  // namespace

IoStatus BufferedOut::Flush() {
  if (pending_.empty()) return kIoOk;
  const IoStatus result = sink_.Put(pending_);
  pending_.clear();
  return result;
}

TranscriptOut::TranscriptOut(ByteSink& sink, GlyphStyle style, std::string_view line_end)
    : BufferedOut(sink, style), line_end_(line_end) {}

void TranscriptOut::PutRow(std::string_view row) {
  AppendShownRow(row);
  Append(line_end_);
}

AnsiTerminalOut::AnsiTerminalOut(ByteSink& sink, GlyphStyle style, int (*columns)())
    : BufferedOut(sink, style), columns_(columns) {}

void AnsiTerminalOut::PutRow(std::string_view row) {
  // Drawn whole: a row wider than the terminal wraps there, as it stays.
  Append("\r\x1b[K");
  AppendShownRow(row);
  Append("\r\n");
}

void AnsiTerminalOut::DrawRow(std::string_view row) {
  // Kept within one terminal row, so that the next draw finds it in place.
  int width = columns_ != nullptr ? columns_() : kScreenColumns;
  if (width < 2) width = 2;
  const auto room = static_cast<std::size_t>(width - 1);
  Append("\r\x1b[K");
  AppendShownRow(row.substr(0, BytesOfColumns(row, room)));
}

void AnsiTerminalOut::ClearScreen() { Append("\x1b[H\x1b[2J"); }

int AnsiTerminalOut::Columns() const {
  const int width = columns_ != nullptr ? columns_() : kScreenColumns;
  return width < kScreenColumns ? width : kScreenColumns;
}

Console::Console(ScreenOut& out, KeySource& keys, std::chrono::milliseconds refresh)
    : out_(&out), keys_(keys), refresh_(refresh), last_draw_(std::chrono::steady_clock::now()), live_(out.Live()) {}

// The row is done and stays; the cursor goes to the start of the next one.
void Console::EndRow() {
  out_->PutRow(RowText());
  row_length_ = 0;
  column_ = 0;
  changed_ = false;
  if (row_number_ < kScreenRows) ++row_number_;
}

// Draws the row being written when the screen lags behind the model long
// enough, and sends what has gathered.
IoStatus Console::Settle() {
  if (!live_) return !held_ && out_->Gathered() >= kFlushChunk ? out_->Flush() : kIoOk;
  const bool full = !held_ && out_->Gathered() >= kTerminalChunk;
  // The clock costs more than a write to the model: it is read at every
  // eighth change only, which at most delays a draw by a few changes.
  if (!full && refresh_.count() > 0 && (++unseen_changes_ & 7u) != 0) return kIoOk;
  const auto now = std::chrono::steady_clock::now();
  if (now - last_draw_ < refresh_ && !full) return kIoOk;
  if (held_) {
    // Drawn into what is gathered; it goes out with the rest.
    last_draw_ = now;
    if (changed_) out_->DrawRow(RowText());
    changed_ = false;
    return kIoOk;
  }
  return Show(now);
}

IoStatus Console::Show(std::chrono::steady_clock::time_point now) {
  last_draw_ = now;
  if (changed_) out_->DrawRow(RowText());
  changed_ = false;
  return out_->Flush();
}

IoStatus Console::Write(std::string_view text) {
  while (!text.empty()) {
    const auto col = static_cast<std::size_t>(column_);
    // The cursor's place in the row's bytes; a row shorter than the cursor's
    // column is filled with blanks up to it.
    std::size_t at = BytesOfColumns(RowText(), col);
    if (const std::size_t have = ColumnsOf(RowText()); have < col) {
      std::memset(row_ + row_length_, ' ', col - have);
      row_length_ += col - have;
      at = row_length_;
    }
    // What fits in the row takes the place of as many columns of it.
    const std::size_t n = BytesOfColumns(text, static_cast<std::size_t>(kScreenColumns) - col);
    const std::size_t columns = ColumnsOf(text.substr(0, n));
    const std::size_t rest = BytesOfColumns(RowText(), col + columns);
    std::memmove(row_ + at + n, row_ + rest, row_length_ - rest);
    std::memcpy(row_ + at, text.data(), n);
    row_length_ = at + n + (row_length_ - rest);
    column_ += static_cast<int>(columns);
    text.remove_prefix(n);
    changed_ = true;
    if (column_ == kScreenColumns) EndRow();
  }
  return Settle();
}

IoStatus Console::WriteLineEnd() {
  EndRow();
  return Settle();
}

IoStatus Console::WriteWholeLine(std::string_view text) {
  if (row_length_ > 0) EndRow();
  out_->PutRow(text);
  row_length_ = 0;
  column_ = 0;
  changed_ = false;
  if (row_number_ < kScreenRows) ++row_number_;
  return Settle();
}

void Console::GotoXY(int column, int row) {
  if (column < 1 || column > kScreenColumns || row < 1 || row > kScreenRows) return;
  if (row != row_number_) return;
  column_ = column - 1;
}

IoStatus Console::ClearToEndOfLine() {
  if (const std::size_t at = BytesOfColumns(RowText(), static_cast<std::size_t>(column_)); at < row_length_) {
    row_length_ = at;
    changed_ = true;
  }
  return Settle();
}

IoStatus Console::ClearScreen() {
  if (out_->Live()) {
    out_->ClearScreen();
  } else if (row_length_ > 0) {
    EndRow();
  }
  row_length_ = 0;
  column_ = 0;
  changed_ = false;
  row_number_ = 1;
  return Settle();
}

IoStatus Console::ReadKey() {
  if (const IoStatus flushed = Flush(); flushed.Failed()) return flushed;
  return keys_.ReadKey();
}

void Console::DiscardTypeAhead() { keys_.DiscardTypeAhead(); }

IoStatus Console::Flush() { return Show(std::chrono::steady_clock::now()); }

IoStatus Console::Close() {
  if (row_length_ > 0) EndRow();
  return Flush();
}

ConsoleMark Console::Mark() const {
  ConsoleMark mark;
  mark.gathered = out_->Gathered();
  std::memcpy(mark.row, row_, row_length_);
  mark.row_length = row_length_;
  mark.column = column_;
  mark.row_number = row_number_;
  return mark;
}

void Console::TakeBackTo(const ConsoleMark& mark) {
  out_->TakeBack(mark.gathered);
  std::memcpy(row_, mark.row, mark.row_length);
  row_length_ = mark.row_length;
  column_ = mark.column;
  row_number_ = mark.row_number;
  changed_ = true;  // a live screen may show a later row: it is drawn again
}

Console& CurrentConsole() {
  if (Console* test_console = Seam().console) return *test_console;
  return ProcessConsole();
}

}  // namespace quilltag::platform
