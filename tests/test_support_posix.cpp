// The host side of the test helpers on POSIX: temporary directories, and
// running build/quilltag as a program (with a pseudo-terminal too).
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>

#include "test_support.h"

namespace qt_test {

// The two Run functions fork a child that sets up its directory and streams and turns into the
// program through ExecProgram, while the parent gathers the output and reaps it. RunOnTerminal
// reads the output live from the terminal; RunProgram reads it back from files in a TempDir of its
// own once the child has ended. WaitForProgramOnTerminal takes a child and terminal the caller
// already has, and throws the output away under a time limit.
TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quilltag-test-XXXXXX").string();
  std::vector<char> buf(pattern.begin(), pattern.end());
  // mkdtemp writes the chosen name over the X's, so it needs a writable buffer that ends in a NUL.
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

namespace {

// Call this only in a forked child: it changes the environment of the process and does not return.
// A name without a value is removed from the environment.
[[noreturn]] void ExecProgram(const std::vector<std::string>& args,
                              const std::map<std::string, std::optional<std::string>>& env,
                              std::string exe = QUILLTAG_EXE) {
  for (const auto& [name, value] : env) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  std::vector<char*> argv;
  argv.push_back(exe.data());
  // argv holds bare pointers into these strings, so they must stay alive and unchanged until
  // execv.
  std::vector<std::string> copies(args);
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(exe.c_str(), argv.data());
  // _exit skips the exit handlers and stdio buffers inherited from the test process.
  _exit(127);
}

}  // namespace

RunOutput RunOnTerminal(const std::vector<std::string>& args, const std::string& dir,
                        const std::map<std::string, std::optional<std::string>>& env, int columns) {
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = static_cast<unsigned short>(columns);
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) throw std::runtime_error("forkpty failed");
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) _exit(127);
    ExecProgram(args, env);
  }
  RunOutput result;
  char buf[4096];
  // Drain the terminal before waiting: a child blocked on a full terminal would never end.
  for (;;) {
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n > 0) {
      result.screen.append(buf, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the program has gone
    }
  }
  ::close(master);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Death by a signal gives 128 plus its number, so SIGKILL (9) reads as 137.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

RunOutput RunProgram(const std::vector<std::string>& args, const std::string& dir,
                     const std::map<std::string, std::optional<std::string>>& env,
                     const std::string& stdin_bytes, int interrupt_after_ms,
                     const ProgramOptions& options) {
  // Output goes to files, so a run can write any amount without a reader.
  TempDir io;
  const std::string out_path = io / "stdout";
  const std::string err_path = io / "stderr";
  const std::string in_path = io / "stdin";
  WriteBytes(in_path, stdin_bytes);

  int unread[2] = {-1, -1};
  // The parent keeps the read end open without reading, so the child blocks once the pipe is full
  // instead of getting SIGPIPE.
  if (options.stdout_unread && ::pipe(unread) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int in = ::open(in_path.c_str(), O_RDONLY);
    const int out = options.stdout_unread ? unread[1] : ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || ::chdir(dir.c_str()) != 0) _exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // Zero is a real limit; only a negative value means none. The limit covers the captured output
    // files too.
    if (options.file_size_limit >= 0) {
      const rlimit limit{static_cast<rlim_t>(options.file_size_limit), static_cast<rlim_t>(options.file_size_limit)};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.program.empty()) ExecProgram(args, env);
    ExecProgram(args, env, options.program);
  }
  // Runs to its end before the interrupt delay starts counting.
  if (options.meanwhile) options.meanwhile();
  int status = 0;
  if (interrupt_after_ms > 0) {
    ::usleep(static_cast<useconds_t>(interrupt_after_ms) * 1000);
    ::kill(pid, options.signal);
    // A program that does not stop is killed, so the test fails instead of hanging.
    for (int waited = 0; ::waitpid(pid, &status, WNOHANG) == 0; waited += 10) {
      // With stop_within_ms at 500, the kill comes when waited reaches 510, after 51 sleeps of 10
      // ms.
      if (waited > options.stop_within_ms) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        break;
      }
      ::usleep(10000);
    }
  } else {
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (options.stdout_unread) {
    ::close(unread[0]);
    ::close(unread[1]);
  }
  RunOutput result;
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.screen = options.stdout_unread ? std::string() : ReadBytes(out_path);
  result.raw_screen = result.screen;
  result.error = ReadBytes(err_path);
  return result;
}

// Returns false if the child had to be killed; either way it is reaped, status is set and master
// is closed.
bool WaitForProgramOnTerminal(int pid, int master, int seconds, int& status) {
  char buf[4096];
  bool ended = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    pollfd pfd{master, POLLIN, 0};
    // After a hang-up poll returns at once and read fails, so the sleep keeps this loop from
    // spinning.
    if (::poll(&pfd, 1, 10) > 0 && ::read(master, buf, sizeof buf) <= 0) ::usleep(10000);
    ended = ::waitpid(pid, &status, WNOHANG) == pid;
  }
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  ::close(master);
  return ended;
}

}  // namespace qt_test
