// Windows side of the run-time services: Ctrl+C and Ctrl+Break through the
// console's control handler, the raw command line, the environment and
// standard error.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

#include "platform/io_status.h"
#include "platform/runtime.h"

namespace quilltag::platform {
namespace {
volatile LONG g_break = 0;

// Runs on a thread of its own: it only arms the flag.
BOOL WINAPI OnControl(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      ::InterlockedExchange(&g_break, 1);
      return TRUE;
    case CTRL_CLOSE_EVENT:
      // The window is going: the run ends as at a break, and Windows ends
      // the process once this returns, so give the run a moment to finish.
      ::InterlockedExchange(&g_break, 1);
      ::Sleep(2000);
      return TRUE;
    default:
      return FALSE;
  }
}
}  // namespace

void InstallBreakHandler() { ::SetConsoleCtrlHandler(OnControl, TRUE); }

bool BreakPending() { return ::InterlockedCompareExchange(&g_break, 0, 0) != 0; }
void ClearBreak() { ::InterlockedExchange(&g_break, 0); }
void RaiseBreak() { ::InterlockedExchange(&g_break, 1); }

std::optional<std::string> GetEnvironment(const char* name) {
  const DWORD size = ::GetEnvironmentVariableA(name, nullptr, 0);
  if (size == 0) {
    if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::string value(size, '\0');
  const DWORD n = ::GetEnvironmentVariableA(name, value.data(), size);
  value.resize(n);
  return value;
}

std::vector<std::string> ProgramArguments(int /*argc*/, char** /*argv*/) {
  // The raw command line, byte for byte as typed, without the program's
  // name: a quoted first word to its closing quote, otherwise up to the
  // first blank or tab. The tail keeps its leading blank, as DOS gave it.
  const char* line = ::GetCommandLineA();
  std::string_view rest(line != nullptr ? line : "");
  std::size_t i = 0;
  if (!rest.empty() && rest[0] == '"') {
    const std::size_t close = rest.find('"', 1);
    i = close == std::string_view::npos ? rest.size() : close + 1;
  } else {
    while (i < rest.size() && rest[i] != ' ' && rest[i] != '\t') ++i;
  }
  return {std::string(rest.substr(i))};
}

// Windows gives large pages only to a process with a privilege that a sysop
// does not hand out; ordinary pages serve.
void* TakeZeroedPages(std::size_t bytes) {
  return ::VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

void GiveBackZeroedPages(void* block, std::size_t /*bytes*/) {
  if (block != nullptr) ::VirtualFree(block, 0, MEM_RELEASE);
}

std::string FailureReason(const IoStatus& status) {
  const DWORD code = static_cast<DWORD>(status.host_code);
  if (code == 0) return "";
  if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION) return "in use by another program";
  char* text = nullptr;
  const DWORD n = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
      reinterpret_cast<char*>(&text), 0, nullptr);
  std::string reason = n > 0 && text != nullptr ? std::string(text, n) : "error " + std::to_string(code);
  if (text != nullptr) ::LocalFree(text);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.' ||
                             reason.back() == ' ')) {
    reason.pop_back();
  }
  return reason;
}


}  // namespace quilltag::platform
