// Windows side of the run-time services: Ctrl+C and Ctrl+Break through the
// console's control handler, the raw command line, the environment and
// standard error.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <optional>
#include <string>

#include "platform/files.h"
#include "platform/io_status.h"
#include "platform/runtime.h"

namespace quilltag::platform {
namespace {
volatile LONG g_break = 0;
// The control event that armed the flag, plus one (0: none, or a test's).
volatile LONG g_cause = 0;

// Runs on a thread of its own: it only arms the flag.
BOOL WINAPI OnControl(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      ::InterlockedExchange(&g_cause, static_cast<LONG>(type) + 1);
      ::InterlockedExchange(&g_break, 1);
      return TRUE;
    case CTRL_CLOSE_EVENT:
      // The window is going: the run ends as at a break, and Windows ends
      // the process once this returns, so give the run a moment to finish.
      ::InterlockedExchange(&g_cause, static_cast<LONG>(type) + 1);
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
void ClearBreak() {
  ::InterlockedExchange(&g_break, 0);
  ::InterlockedExchange(&g_cause, 0);
}

std::string BreakCause() {
  switch (::InterlockedCompareExchange(&g_cause, 0, 0) - 1) {
    case CTRL_BREAK_EVENT: return "Ctrl+Break";
    case CTRL_CLOSE_EVENT: return "the console window closed";
    default: return "Ctrl+C";
  }
}
void RaiseBreak() { ::InterlockedExchange(&g_break, 1); }

const char* const kManualName = "README.TXT, in the folder above quilltag.exe's";

const char* HostSystemName() { return "WIN"; }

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

namespace {

bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }

bool IsDriveSlash(std::string_view word) {
  return word.size() >= 3 && ((word[0] >= 'A' && word[0] <= 'Z') || (word[0] >= 'a' && word[0] <= 'z')) &&
         word[1] == ':' && word[2] == '/';
}

// A switch that stood in double quotes, for the tail: as it stands, but a
// value that holds a blank in quotes of its own, so that it stays one value.
std::string UnquotedSwitch(const std::string& text) {
  const std::size_t sep = text.find_first_of(":=");
  if (sep == std::string::npos || text.find_first_of(" \t") == std::string::npos) return text;
  std::string out = text.substr(0, sep + 1) + '"';
  for (std::size_t i = sep + 1; i < text.size(); ++i) {
    if (text[i] == '"') out += '"';  // a quote inside stands doubled
    out += text[i];
  }
  return out + '"';
}

}  // namespace

namespace {

// A word of the shape "/IA:<value>" (or "=", any case) for a path switch
// whose value holds a "/" and names an existing file (for /LOG, one whose
// part before its last "/" or "\\" names an existing folder): the switch
// with that value whole, so the "/" in it begins no switch.
std::optional<ProgramWord> WholeValueSwitch(std::string_view plain, const std::vector<std::string_view>& path_switches) {
  for (const std::string_view name : path_switches) {
    if (plain.size() < name.size() + 3 || plain[0] != '/') continue;
    bool same = true;
    for (std::size_t k = 0; k < name.size(); ++k) {
      const char c = plain[1 + k];
      if ((c >= 'a' && c <= 'z' ? c - 32 : c) != name[k]) same = false;
    }
    const char separator = plain[1 + name.size()];
    if (!same || (separator != ':' && separator != '=')) continue;
    const std::string value(plain.substr(2 + name.size()));
    if (value.find('/') == std::string::npos) return std::nullopt;
    bool whole = IsExistingFile(value);
    if (!whole && name == "LOG") {
      const std::size_t last = value.find_last_of("/\\");
      const std::string folder = value.substr(0, last);
      whole = !folder.empty() && IsExistingName(folder) && !IsExistingFile(folder);
    }
    if (!whole) return std::nullopt;
    ProgramWord word{"/" + std::string(name) + ":" + value, false, std::string(plain)};
    word.value_at = 2 + name.size();
    return word;
  }
  return std::nullopt;
}

}  // namespace

std::vector<ProgramWord> ProgramWords(int /*argc*/, char** /*argv*/, const std::vector<std::string_view>& /*switches*/,
                                      const std::vector<std::string_view>& path_switches) {
  // The raw command line, byte for byte as typed, without the program's
  // name: a quoted first word to its closing quote, otherwise up to the
  // first blank or tab. The tail keeps its leading blank, as DOS gave it.
  const char* line = ::GetCommandLineA();
  const std::string_view rest(line != nullptr ? line : "");
  std::size_t i = 0;
  if (!rest.empty() && rest[0] == '"') {
    const std::size_t close = rest.find('"', 1);
    i = close == std::string_view::npos ? rest.size() : close + 1;
  } else {
    while (i < rest.size() && !IsBlankOrTab(rest[i])) ++i;
  }
  // The text between the names whole stays as typed.
  std::vector<ProgramWord> words;
  std::string typed;
  std::size_t typed_from = i;  // where the text as typed begins in rest
  const auto end_typed = [&](std::size_t at) {
    if (!typed.empty()) words.push_back(ProgramWord{typed, false, std::string(rest.substr(typed_from, at - typed_from))});
    typed.clear();
  };
  while (i < rest.size()) {
    if (IsBlankOrTab(rest[i])) {
      typed += rest[i++];
      continue;
    }
    std::size_t end = i;
    std::string word;
    if (rest[i] == '"') {
      // To the closing quote, as Windows programs read it; a word that goes
      // on behind the quote goes on in it.
      const std::size_t close = rest.find('"', i + 1);
      end = close == std::string_view::npos ? rest.size() : close + 1;
      word.assign(rest.substr(i + 1, (close == std::string_view::npos ? rest.size() : close) - i - 1));
      while (end < rest.size() && !IsBlankOrTab(rest[end])) word += rest[end++];
      if (!word.empty() && word[0] == '/') {
        typed += UnquotedSwitch(word);
      } else {
        end_typed(i);
        words.push_back(ProgramWord{word, true, std::string(rest.substr(i, end - i))});
        typed_from = end;
      }
    } else {
      while (end < rest.size() && !IsBlankOrTab(rest[end])) ++end;
      const std::string_view plain = rest.substr(i, end - i);
      // A name that holds a "/" and names an existing file is that name,
      // whole; so is such a value of a path switch.
      const bool slash_name = plain.find('/') != std::string_view::npos && plain[0] != '/' &&
                              IsExistingFile(std::string(plain));
      if (IsDriveSlash(plain) || slash_name) {
        end_typed(i);
        words.push_back(ProgramWord{std::string(plain), true});
        typed_from = end;
      } else if (std::optional<ProgramWord> whole = WholeValueSwitch(plain, path_switches)) {
        end_typed(i);
        words.push_back(std::move(*whole));
        typed_from = end;
      } else {
        typed += plain;
      }
    }
    i = end;
  }
  end_typed(rest.size());
  return words;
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
