// Windows console: standard output as the screen, standard input as the
// keyboard. A console is drawn through the console API, each byte as its
// code page 865 glyph whatever the console's code page; a file or a pipe
// gets the transcript with CR LF line ends.
#include "platform/win32/errors.h"

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/runtime.h"

namespace quilltag::platform {
namespace {

class StdoutSink final : public ByteSink {
 public:
  IoStatus Put(std::string_view bytes) override {
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
      DWORD n = 0;
      const DWORD ask = left > 0x10000000u ? 0x10000000u : static_cast<DWORD>(left);
      if (!::WriteFile(out, p, ask, &n, nullptr)) return StatusFromWin32(::GetLastError(), true);
      if (n == 0) return StatusFromWin32(ERROR_DISK_FULL, true);
      p += n;
      left -= n;
    }
    return kIoOk;
  }
};

class StdinKeys final : public KeySource {
 public:
  IoStatus ReadKey() override {
    const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    DWORD out_mode = 0;
    // The wait is for a key the operator can be asked for: with the screen
    // in a log, nobody sees "Press any key".
    if (::GetConsoleMode(in, &mode) && ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &out_mode)) {
      // Any key that goes down ends the wait; so does a break.
      for (;;) {
        if (BreakPending()) return kIoOk;
        if (::WaitForSingleObject(in, 50) != WAIT_OBJECT_0) continue;
        INPUT_RECORD record;
        DWORD n = 0;
        if (!::ReadConsoleInputA(in, &record, 1, &n)) return StatusFromWin32(::GetLastError(), false);
        if (n == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) return kIoOk;
      }
    }
    // Not a console: take one byte when one is there, never wait for more.
    char c = 0;
    DWORD n = 0;
    if (::GetFileType(in) == FILE_TYPE_PIPE) {
      DWORD available = 0;
      if (!::PeekNamedPipe(in, nullptr, 0, nullptr, &available, nullptr) || available == 0) return kIoOk;
    }
    ::ReadFile(in, &c, 1, &n, nullptr);
    return kIoOk;
  }

  void DiscardTypeAhead() override {
    const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (::GetConsoleMode(in, &mode)) ::FlushConsoleInputBuffer(in);
  }
};

// The console drawn through the console API: the row being written redrawn
// from the start of the cursor's line, clipped to the window's width; a
// row that stays written whole, wrapping there, and followed by a new line.
// What is asked for is gathered and drawn at Flush.
class Win32ConsoleOut final : public ScreenOut {
 public:
  explicit Win32ConsoleOut(HANDLE out) : out_(out) {}
  bool Live() const override { return true; }
  int Columns() const override {
    const int width = Width();
    return width < kScreenColumns ? width : kScreenColumns;
  }

  void PutRow(std::string_view row) override { gathered_.push_back({Kind::kPut, std::string(row)}); }
  void DrawRow(std::string_view row) override { gathered_.push_back({Kind::kDraw, std::string(row)}); }
  void ClearScreen() override { gathered_.push_back({Kind::kClear, {}}); }

  IoStatus Flush() override {
    for (const Step& step : gathered_) {
      switch (step.kind) {
        case Kind::kPut: ShowRow(step.row); break;
        case Kind::kDraw: DrawInPlace(step.row); break;
        case Kind::kClear: ClearWindow(); break;
      }
    }
    gathered_.clear();
    const IoStatus result = failure_;
    failure_ = kIoOk;
    return result;
  }
  std::size_t Gathered() const override { return gathered_.size(); }
  void TakeBack(std::size_t count) override { gathered_.resize(count); }

 private:
  enum class Kind { kPut, kDraw, kClear };
  struct Step {
    Kind kind;
    std::string row;
  };

  void ShowRow(std::string_view row) {
    HomeAndWrite(row, row.size());
    CONSOLE_SCREEN_BUFFER_INFO info;
    // A row as wide as the window has already moved the cursor down.
    if (row.empty() || !::GetConsoleScreenBufferInfo(out_, &info) || info.dwCursorPosition.X != 0) {
      Put(L"\r\n", 2);
    }
  }

  void DrawInPlace(std::string_view row) {
    const int width = Width();
    HomeAndWrite(row, static_cast<std::size_t>(width > 1 ? width - 1 : 1));
  }

  void ClearWindow() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!::GetConsoleScreenBufferInfo(out_, &info)) return;
    const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
    DWORD n = 0;
    ::FillConsoleOutputCharacterW(out_, L' ', cells, COORD{0, 0}, &n);
    ::FillConsoleOutputAttribute(out_, info.wAttributes, cells, COORD{0, 0}, &n);
    ::SetConsoleCursorPosition(out_, COORD{0, 0});
  }

  int Width() const {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!::GetConsoleScreenBufferInfo(out_, &info)) return kScreenColumns;
    return info.srWindow.Right - info.srWindow.Left + 1;
  }

  // Writes up to limit bytes of row from the start of the cursor's line,
  // and blanks the rest of that line.
  void HomeAndWrite(std::string_view row, std::size_t limit) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!::GetConsoleScreenBufferInfo(out_, &info)) {
      Fail();
      return;
    }
    ::SetConsoleCursorPosition(out_, COORD{0, info.dwCursorPosition.Y});
    DWORD n = 0;
    ::FillConsoleOutputCharacterW(out_, L' ', static_cast<DWORD>(info.dwSize.X),
                                  COORD{0, info.dwCursorPosition.Y}, &n);
    std::wstring text;
    // UTF-8 text goes out through the wide-character output as its
    // characters, whatever the console's code page; a C1 control, or one
    // beyond the console's 16 bits, as "?".
    std::size_t columns = 0;
    for (std::size_t i = 0; i < row.size() && columns < limit; ++columns) {
      const std::size_t length = CharacterLength(row, i);
      const auto c = static_cast<unsigned char>(row[i]);
      if (length == 1) {
        const bool stray = ShowsUtf8Text() && c >= 0x80;
        text.push_back(stray ? L'?' : static_cast<wchar_t>(GlyphCodePoint(c)));
      } else {
        const std::uint32_t cp = CodePointAt(row, i, length);
        text.push_back(cp > 0x9F && cp < 0x10000 ? static_cast<wchar_t>(cp) : L'?');
      }
      i += length;
    }
    Put(text.data(), text.size());
  }

  void Put(const wchar_t* text, std::size_t count) {
    if (count == 0) return;
    DWORD n = 0;
    if (!::WriteConsoleW(out_, text, static_cast<DWORD>(count), &n, nullptr)) Fail();
  }

  void Fail() {
    if (!failure_.Failed()) failure_ = StatusFromWin32(::GetLastError(), true);
  }

  HANDLE out_;
  std::vector<Step> gathered_;
  IoStatus failure_;
};

}  // namespace

void WriteErrorStream(std::string_view line) {
  const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  DWORD n = 0;
  if (::GetConsoleMode(err, &mode)) {
    // The line's names and the host's words are in the ANSI code page;
    // control codes are shown as their glyphs, so none acts on the console.
    std::wstring text;
    const int count = ::MultiByteToWideChar(CP_ACP, 0, line.data(), static_cast<int>(line.size()), nullptr, 0);
    text.resize(static_cast<std::size_t>(count > 0 ? count : 0));
    if (count > 0) ::MultiByteToWideChar(CP_ACP, 0, line.data(), static_cast<int>(line.size()), text.data(), count);
    for (wchar_t& w : text) {
      if (w < 0x20) w = static_cast<wchar_t>(GlyphCodePoint(static_cast<unsigned char>(w)));
    }
    text += L"\r\n";
    ::WriteConsoleW(err, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
    return;
  }
  std::string text = EscapedControlBytes(line);
  text += "\r\n";
  ::WriteFile(err, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
}

Console& ProcessConsole() {
  static StdoutSink sink;
  static StdinKeys keys;
  static Console* console = [] {
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (::GetConsoleMode(out, &mode)) {
      static Win32ConsoleOut live(out);
      static Console con(live, keys);
      return &con;
    }
    static TranscriptOut transcript(sink, GlyphStyle::kRaw, "\r\n");
    static Console con(transcript, keys);
    return &con;
  }();
  return *console;
}

}  // namespace quilltag::platform
