// POSIX console: standard output as the screen, standard input as the keyboard.
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <clocale>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "platform/console.h"
#include "platform/posix/errors.h"

namespace quilltag::platform {
namespace {

// Writes every byte to standard output; 0 or the runtime error number.
int WriteAllToStdout(std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return ErrorNumberFromErrno(errno, true);
    }
    if (n == 0) return 101;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return 0;
}

class StdoutSink final : public ByteSink {
 public:
  int Put(std::string_view bytes) override { return WriteAllToStdout(bytes); }
};

// Standard output on a terminal, written from a thread of its own. The
// kernel does a terminal's output processing in the time of the process
// that writes, and the program at the other end takes the bytes at its own
// pace; so the program goes on with its work while the bytes it handed over
// are still going out. One batch is written while the next waits: Put waits
// until the writer has taken the waiting one, and gives the failure of any
// batch before it.
class TerminalSink final : public ByteSink {
 public:
  int Put(std::string_view bytes) override {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!started_) Start();
    changed_.wait(lock, [this] { return !queued_; });
    if (const int earlier = std::exchange(result_, 0); earlier != 0) return earlier;
    batch_.assign(bytes);
    queued_ = true;
    changed_.notify_all();
    return 0;
  }

  int Sync() override {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !queued_ && !writing_; });
    return std::exchange(result_, 0);
  }

 private:
  // The writer takes no signal: a break or a hang-up still reaches the
  // program's own thread, where it is acted on.
  void Start() {
    sigset_t all;
    sigset_t previous;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    std::thread(&TerminalSink::Run, this).detach();
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    started_ = true;
  }

  void Run() {
    std::string writing;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return queued_; });
      writing.swap(batch_);
      queued_ = false;
      writing_ = true;
      changed_.notify_all();
      lock.unlock();
      const int rc = WriteAllToStdout(writing);
      lock.lock();
      if (result_ == 0) result_ = rc;
      writing_ = false;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::string batch_;
  bool queued_ = false;   // batch_ waits for the writer
  bool writing_ = false;  // the writer is at work on the one before
  bool started_ = false;
  int result_ = 0;
};

class StdinKeys final : public KeySource {
 public:
  int ReadKey() override {
    unsigned char c = 0;
    if (::isatty(STDIN_FILENO)) {
      termios saved {};
      if (::tcgetattr(STDIN_FILENO, &saved) != 0) return 0;
      termios raw = saved;
      raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
      raw.c_cc[VMIN] = 1;
      raw.c_cc[VTIME] = 0;
      ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
      // A break (EINTR) ends the wait as a key does; the caller then sees it.
      const ssize_t n = ::read(STDIN_FILENO, &c, 1);
      const int err = errno;
      // The rest of a function key's sequence goes with it.
      ::tcflush(STDIN_FILENO, TCIFLUSH);
      ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
      if (n < 0 && err != EINTR) return ErrorNumberFromErrno(err, false);
      return 0;
    }
    // Not a terminal: take one byte when one is there, never wait for more.
    pollfd pfd {STDIN_FILENO, POLLIN, 0};
    if (::poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLIN | POLLHUP)) != 0) {
      ssize_t n;
      do {
        n = ::read(STDIN_FILENO, &c, 1);
      } while (n < 0 && errno == EINTR);
    }
    return 0;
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

int TerminalColumns() {
  winsize ws {};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return kScreenColumns;
}

}  // namespace

Console& ProcessConsole() {
  static StdoutSink sink;
  // Never destroyed: its writer may still wait for work when the process ends.
  static TerminalSink& terminal_sink = *new TerminalSink;
  static StdinKeys keys;
  static Console* console = [] {
    const bool tty = ::isatty(STDOUT_FILENO) != 0;
    // On a terminal no byte of a list reaches it raw, whatever TERM says.
    const GlyphStyle style = !tty ? GlyphStyle::kRaw : LocaleIsUtf8() ? GlyphStyle::kUtf8 : GlyphStyle::kSafe;
    // A terminal that cannot move its cursor gets the transcript.
    const char* term = std::getenv("TERM");
    const bool live = tty && term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
    static TranscriptOut transcript(tty ? static_cast<ByteSink&>(terminal_sink) : sink, style, "\n");
    static AnsiTerminalOut terminal(terminal_sink, style, &TerminalColumns);
    static Console con(live ? static_cast<ScreenOut&>(terminal) : static_cast<ScreenOut&>(transcript), keys);
    return &con;
  }();
  return *console;
}

}  // namespace quilltag::platform
