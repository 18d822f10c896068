// Windows console: standard output as the screen, standard input as the
// keyboard. A console is drawn through the console API, each byte as its
// code page 865 glyph whatever the console's code page; a file or a pipe
// gets the transcript with CR LF line ends.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

#include "platform/console.h"
#include "platform/runtime.h"
#include "platform/win32/errors.h"

namespace quilltag::platform {
namespace {

class StdoutSink final : public ByteSink {
 public:
  int Put(std::string_view bytes) override {
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
      DWORD n = 0;
      const DWORD ask = left > 0x10000000u ? 0x10000000u : static_cast<DWORD>(left);
      if (!::WriteFile(out, p, ask, &n, nullptr)) return ErrorNumberFromWin32(::GetLastError(), true);
      if (n == 0) return ErrorNumberFromWin32(ERROR_DISK_FULL, true);
      p += n;
      left -= n;
    }
    return 0;
  }
};

class StdinKeys final : public KeySource {
 public:
  int ReadKey() override {
    const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (::GetConsoleMode(in, &mode)) {
      // Any key that goes down ends the wait; so does a break.
      for (;;) {
        if (BreakPending()) return 0;
        if (::WaitForSingleObject(in, 50) != WAIT_OBJECT_0) continue;
        INPUT_RECORD record;
        DWORD n = 0;
        if (!::ReadConsoleInputA(in, &record, 1, &n)) return ErrorNumberFromWin32(::GetLastError(), false);
        if (n == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) return 0;
      }
    }
    // Not a console: take one byte when one is there, never wait for more.
    char c = 0;
    DWORD n = 0;
    if (::GetFileType(in) == FILE_TYPE_PIPE) {
      DWORD available = 0;
      if (!::PeekNamedPipe(in, nullptr, 0, nullptr, &available, nullptr) || available == 0) return 0;
    }
    ::ReadFile(in, &c, 1, &n, nullptr);
    return 0;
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
class Win32ConsoleOut final : public ScreenOut {
 public:
  explicit Win32ConsoleOut(HANDLE out) : out_(out) {}
  bool Live() const override { return true; }

  void PutRow(std::string_view row) override {
    HomeAndWrite(row, row.size());
    CONSOLE_SCREEN_BUFFER_INFO info;
    // A row as wide as the window has already moved the cursor down.
    if (row.empty() || !::GetConsoleScreenBufferInfo(out_, &info) || info.dwCursorPosition.X != 0) {
      Put(L"\r\n", 2);
    }
  }

  void DrawRow(std::string_view row) override {
    const int width = Width();
    HomeAndWrite(row, static_cast<std::size_t>(width > 1 ? width - 1 : 1));
  }

  void ClearScreen() override {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!::GetConsoleScreenBufferInfo(out_, &info)) return;
    const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
    DWORD n = 0;
    ::FillConsoleOutputCharacterW(out_, L' ', cells, COORD{0, 0}, &n);
    ::FillConsoleOutputAttribute(out_, info.wAttributes, cells, COORD{0, 0}, &n);
    ::SetConsoleCursorPosition(out_, COORD{0, 0});
  }

  int Flush() override {
    const int result = error_;
    error_ = 0;
    return result;
  }
  std::size_t Buffered() const override { return 0; }

 private:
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
    const std::size_t shown = row.size() < limit ? row.size() : limit;
    text.reserve(shown);
    for (std::size_t i = 0; i < shown; ++i) {
      text.push_back(static_cast<wchar_t>(Cp865CodePoint(static_cast<unsigned char>(row[i]))));
    }
    Put(text.data(), text.size());
  }

  void Put(const wchar_t* text, std::size_t count) {
    if (count == 0) return;
    DWORD n = 0;
    if (!::WriteConsoleW(out_, text, static_cast<DWORD>(count), &n, nullptr)) Fail();
  }

  void Fail() {
    if (error_ == 0) error_ = ErrorNumberFromWin32(::GetLastError(), true);
  }

  HANDLE out_;
  int error_ = 0;
};

}  // namespace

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
