// The host side of the test helpers on Windows: temporary directories, and
// running quilltag.exe as a program. The command line is the words joined by
// blanks, exactly as a user would type them, so the program sees the same
// tail as on POSIX; its CR LF line ends are read back as LF, so the same
// expectations hold on both hosts (a test of its own checks the CR LF).
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "test_support.h"

namespace qt_test {

TempDir::TempDir() {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto path = std::filesystem::temp_directory_path() / ("quilltag-test-" + std::to_string(random()));
    std::error_code ec;
    if (std::filesystem::create_directory(path, ec)) {
      path_ = path.string();
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary directory");
}

namespace {

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The caller's environment with the changes made, as CreateProcess takes it.
std::string EnvironmentBlock(const std::map<std::string, std::optional<std::string>>& changes) {
  std::map<std::string, std::string> vars;  // by upper-case name
  std::map<std::string, std::string> names;
  char* block = ::GetEnvironmentStringsA();
  for (const char* p = block; *p != '\0'; p += std::strlen(p) + 1) {
    const std::string entry(p);
    const std::size_t eq = entry.find('=', 1);
    if (eq == std::string::npos) continue;
    const std::string name = entry.substr(0, eq);
    vars[Upper(name)] = entry.substr(eq + 1);
    names[Upper(name)] = name;
  }
  ::FreeEnvironmentStringsA(block);
  for (const auto& [name, value] : changes) {
    if (value) {
      vars[Upper(name)] = *value;
      names[Upper(name)] = name;
    } else {
      vars.erase(Upper(name));
    }
  }
  std::string out;
  for (const auto& [key, value] : vars) {
    out += names[key] + "=" + value;
    out.push_back('\0');
  }
  out.push_back('\0');
  return out;
}

HANDLE Inheritable(const std::string& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return ::CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string WithoutCarriageReturns(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace

RunOutput RunProgram(const std::vector<std::string>& args, const std::string& dir,
                     const std::map<std::string, std::optional<std::string>>& env,
                     const std::string& stdin_bytes, int /*interrupt_after_ms*/, const ProgramOptions& options) {
  TempDir io;
  const std::string out_path = io / "stdout";
  const std::string err_path = io / "stderr";
  const std::string in_path = io / "stdin";
  WriteBytes(in_path, stdin_bytes);

  std::string command = options.command_line;
  if (command.empty()) {
    command = std::string("\"") + QUILLTAG_EXE + "\"";
    for (const auto& a : args) command += " " + a;
  }
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = Inheritable(in_path, GENERIC_READ, OPEN_EXISTING);
  si.hStdOutput = Inheritable(out_path, GENERIC_WRITE, CREATE_ALWAYS);
  si.hStdError = Inheritable(err_path, GENERIC_WRITE, CREATE_ALWAYS);
  std::string block = EnvironmentBlock(env);
  PROCESS_INFORMATION pi{};
  std::vector<char> line(command.begin(), command.end());
  line.push_back('\0');
  const BOOL started = ::CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, block.data(), dir.c_str(),
                                        &si, &pi);
  ::CloseHandle(si.hStdInput);
  ::CloseHandle(si.hStdOutput);
  ::CloseHandle(si.hStdError);
  if (!started) throw std::runtime_error("CreateProcess failed: " + command);
  if (options.meanwhile) options.meanwhile();
  // A program that does not stop is ended, so the test fails instead of hanging.
  if (::WaitForSingleObject(pi.hProcess, 60000) != WAIT_OBJECT_0) ::TerminateProcess(pi.hProcess, 99);
  DWORD code = 0;
  ::GetExitCodeProcess(pi.hProcess, &code);
  ::CloseHandle(pi.hProcess);
  ::CloseHandle(pi.hThread);
  RunOutput result;
  result.exit_code = static_cast<int>(code);
  result.raw_screen = ReadBytes(out_path);
  result.screen = WithoutCarriageReturns(result.raw_screen);
  result.error = WithoutCarriageReturns(ReadBytes(err_path));
  return result;
}

}  // namespace qt_test
