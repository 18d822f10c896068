#include "test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/runtime.h"
#include "main_line.h"

namespace qt_test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quilltag-test-XXXXXX").string();
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  // Give back write permission that a test took away, so everything goes.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string("<missing>");
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool PathExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found &&
         !ec;
}

std::string AreaRecordBytes(const Area& area, int seed) {
  std::string r(2228, '\0');
  for (std::size_t i = 0; i < r.size(); ++i) {
    r[i] = static_cast<char>((i * 31 + static_cast<std::size_t>(seed) * 17 + 5) & 0xFF);
  }
  // Tag field: 51 bytes from 0; description field: 61 bytes from 51.
  for (std::size_t i = 0; i < area.tag.size() && i < 51; ++i) r[i] = area.tag[i];
  if (area.tag.size() < 51) r[area.tag.size()] = '\0';
  for (std::size_t i = 0; i < area.description.size() && i < 61; ++i) r[51 + i] = area.description[i];
  if (area.description.size() < 61) r[51 + area.description.size()] = '\0';
  return r;
}

std::string AreaFileBytes(const std::vector<Area>& areas) {
  std::string out;
  for (std::size_t i = 0; i < areas.size(); ++i) out += AreaRecordBytes(areas[i], static_cast<int>(i));
  return out;
}

std::string WithDescription(std::string record, const std::string& description) {
  const std::size_t n = description.size() < 60 ? description.size() : 60;
  for (std::size_t i = 0; i < n; ++i) record[51 + i] = description[i];
  record[51 + n] = '\0';
  return record;
}

namespace {

class CurrentDir {
 public:
  explicit CurrentDir(const std::string& dir) : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~CurrentDir() {
    std::error_code ec;
    std::filesystem::current_path(saved_, ec);
  }

 private:
  std::filesystem::path saved_;
};

}  // namespace

RunOutput RunInProcess(const std::vector<std::string>& args, const std::string& dir,
                       const InProcessOptions& options) {
  StringSink sink;
  sink.fail_with = options.output_error;
  CountingKeys keys;
  keys.break_at_key = options.break_at_key;
  quilltag::platform::Console console(quilltag::platform::ConsoleMode::kTranscript, sink, keys);
  quilltag::platform::SetCurrentConsole(&console);
  std::string errors;
  quilltag::platform::CaptureErrorLinesForTest(&errors);
  RunOutput out;
  {
    CurrentDir cd(dir);
    out.exit_code = quilltag::RunQuilltag(args);
  }
  quilltag::platform::CaptureErrorLinesForTest(nullptr);
  quilltag::platform::SetCurrentConsole(nullptr);
  out.screen = sink.text;
  out.error = errors;
  out.keys_read = keys.reads;
  return out;
}

namespace {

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
  std::vector<std::string> copies(args);
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(exe.c_str(), argv.data());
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

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int in = ::open(in_path.c_str(), O_RDONLY);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || ::chdir(dir.c_str()) != 0) _exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (options.file_size_limit >= 0) {
      const rlimit limit{static_cast<rlim_t>(options.file_size_limit), static_cast<rlim_t>(options.file_size_limit)};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.program.empty()) ExecProgram(args, env);
    ExecProgram(args, env, options.program);
  }
  if (options.meanwhile) options.meanwhile();
  int status = 0;
  if (interrupt_after_ms > 0) {
    ::usleep(static_cast<useconds_t>(interrupt_after_ms) * 1000);
    ::kill(pid, options.signal);
    // A program that does not stop is killed, so the test fails instead of hanging.
    for (int waited = 0; ::waitpid(pid, &status, WNOHANG) == 0; waited += 10) {
      if (waited > 10000) {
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
  RunOutput result;
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.screen = ReadBytes(out_path);
  result.error = ReadBytes(err_path);
  return result;
}

std::string Banner() { return "\nQUILLTAG Version 1.00 (c) 2026 The QUILLTAG developers\n\n"; }

}  // namespace qt_test
