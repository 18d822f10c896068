// POSIX console: standard output as the screen, standard input as the keyboard.
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <signal.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/posix/errors.h"

namespace quilltag::platform {
namespace {

// How long output may keep the end of a run waiting once a break is
// pending: a pipe nobody reads, a terminal stopped with Ctrl+S.
constexpr int kBreakOutputWaitMs = 200;

// Writes every byte to fd (standard output or error). A write that waits is
// ended by a break; once a break is pending, each write waits at most a
// moment for room, and the bytes that find none are given up.
IoStatus WriteAll(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    std::size_t ask = left;
    if (BreakPending()) {
      pollfd pfd{fd, POLLOUT, 0};
      if (::poll(&pfd, 1, kBreakOutputWaitMs) <= 0 || (pfd.revents & POLLOUT) == 0) {
        return IoStatus{ErrorNumber::kInterrupted, EINTR};
      }
      // No more than a pipe takes at once without a wait.
      if (ask > PIPE_BUF) ask = PIPE_BUF;
    }
    const ssize_t n = RetryAfterSignal([&] { return ::write(fd, p, ask); });
    if (n < 0) return StatusFromErrno(errno, true);
    if (n == 0) return StatusFromErrno(ENOSPC, true);
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return kIoOk;
}

class StdoutSink final : public ByteSink {
 public:
  IoStatus Put(std::string_view bytes) override { return WriteAll(STDOUT_FILENO, bytes); }
};

// The terminal's mode for the key wait, put back when the process is
// continued after a stop (Ctrl+Z, then fg): the shell has set its own mode
// meanwhile, in which a key would only echo.
termios g_key_mode{};
volatile sig_atomic_t g_awaiting_key = 0;

extern "C" void OnContinue(int) {
  if (g_awaiting_key != 0) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_key_mode);
}

class StdinKeys final : public KeySource {
 public:
  IoStatus ReadKey() override {
    unsigned char c = 0;
    // The wait is for a key the operator can be asked for: with the screen
    // in a log, nobody sees "Press any key".
    if (::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO)) {
      termios saved {};
      if (::tcgetattr(STDIN_FILENO, &saved) != 0) return kIoOk;
      g_key_mode = saved;
      g_key_mode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
      g_key_mode.c_cc[VMIN] = 1;
      g_key_mode.c_cc[VTIME] = 0;
      struct sigaction on_continue {};
      on_continue.sa_handler = OnContinue;
      sigemptyset(&on_continue.sa_mask);
      on_continue.sa_flags = SA_RESTART;  // the wait goes on
      ::sigaction(SIGCONT, &on_continue, nullptr);
      g_awaiting_key = 1;
      ::tcsetattr(STDIN_FILENO, TCSANOW, &g_key_mode);
      // A break ends the wait as a key does; the caller then sees it.
      const ssize_t n = RetryAfterSignal([&] { return ::read(STDIN_FILENO, &c, 1); });
      const int err = errno;
      g_awaiting_key = 0;
      // The rest of a function key's sequence goes with it.
      ::tcflush(STDIN_FILENO, TCIFLUSH);
      ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
      if (n < 0 && err != EINTR) return StatusFromErrno(err, false);
      return kIoOk;
    }
    // Not a terminal: take one byte when one is there, never wait for more.
    pollfd pfd {STDIN_FILENO, POLLIN, 0};
    if (::poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLIN | POLLHUP)) != 0) {
      (void)RetryAfterSignal([&] { return ::read(STDIN_FILENO, &c, 1); });
    }
    return kIoOk;
  }

  void DiscardTypeAhead() override {
    if (::isatty(STDIN_FILENO)) ::tcflush(STDIN_FILENO, TCIFLUSH);
  }
};

bool LocaleIsUtf8() {
  const char* previous = std::setlocale(LC_CTYPE, nullptr);
  std::string saved = previous != nullptr ? previous : "C";
  bool utf8 = false;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    const char* codeset = ::nl_langinfo(CODESET);
    utf8 = codeset != nullptr &&
           (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  }
  std::setlocale(LC_CTYPE, saved.c_str());
  return utf8;
}

// How a terminal on fd shows the bytes of a row; a file or a pipe takes
// them as they are.
GlyphStyle StyleFor(int fd) {
  if (::isatty(fd) == 0) return GlyphStyle::kRaw;
  return LocaleIsUtf8() ? GlyphStyle::kUtf8 : GlyphStyle::kSafe;
}

int TerminalColumns() {
  winsize ws {};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return kScreenColumns;
}

}  // namespace

Console& ProcessConsole() {
  static StdoutSink sink;
  static StdinKeys keys;
  static Console* console = [] {
    const bool tty = ::isatty(STDOUT_FILENO) != 0;
    // On a terminal no byte of a list reaches it raw, whatever TERM says.
    const GlyphStyle style = StyleFor(STDOUT_FILENO);
    // A terminal that cannot move its cursor gets the transcript.
    const char* term = std::getenv("TERM");
    const bool live = tty && term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
    static TranscriptOut transcript(sink, style, "\n");
    static AnsiTerminalOut terminal(sink, style, &TerminalColumns);
    static Console con(live ? static_cast<ScreenOut&>(terminal) : static_cast<ScreenOut&>(transcript), keys);
    return &con;
  }();
  return *console;
}

void WriteErrorStream(std::string_view line) {
  std::string text;
  const GlyphStyle style = StyleFor(STDERR_FILENO);
  if (style != GlyphStyle::kRaw) {
    AppendShown(text, line, style);
  } else {
    text = EscapedControlBytes(line);
  }
  text.push_back('\n');
  (void)WriteAll(STDERR_FILENO, text);  // nowhere left to report a failure to
}

}  // namespace quilltag::platform
