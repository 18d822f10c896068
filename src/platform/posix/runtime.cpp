// POSIX side of the run-time services: the signals that are the operator's
// break, the environment, the program's words and standard error.
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/posix/errors.h"
#include "platform/files.h"
#include "platform/runtime.h"

namespace quilltag::platform {
namespace {
volatile sig_atomic_t g_break = 0;
volatile sig_atomic_t g_signal = 0;  // the signal that armed the flag; 0 for a test's

extern "C" void OnBreakSignal(int sig) {
  g_signal = sig;
  g_break = 1;
}

// Every signal whose default is to end the process, other than those that
// tell of a fault in the program itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGTRAP, SIGSYS, SIGABRT), which it must not outlive, and SIGKILL.
void ForEachEndingSignal(void (*take)(int)) {
  for (const int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU}) {
    take(sig);
  }
#ifdef SIGIO
  take(SIGIO);
#endif
#ifdef SIGPWR
  take(SIGPWR);
#endif
#ifdef SIGSTKFLT
  take(SIGSTKFLT);
#endif
#if defined(SIGRTMIN) && defined(SIGRTMAX)
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) take(sig);
#endif
}

}  // namespace

void InstallBreakHandler() {
  struct sigaction action {};
  action.sa_handler = OnBreakSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a wait returns so the break is seen
  // Each ends the run as the operator's break does, through the exit hook,
  // so that no run is cut off in the middle of a file.
  static struct sigaction installed;
  installed = action;
  ForEachEndingSignal([](int sig) { sigaction(sig, &installed, nullptr); });
  // A closed pipe on standard output is an output error, not a silent death;
  // a file size limit makes the write fail, and the run reports it.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

bool BreakPending() { return g_break != 0; }
void ClearBreak() {
  g_break = 0;
  g_signal = 0;
}

std::string BreakCause() {
  const int sig = g_signal;
  if (sig == 0 || sig == SIGINT) return "Ctrl+C";
  static const struct {
    int number;
    const char* name;
  } kNames[] = {{SIGHUP, "HUP"},   {SIGQUIT, "QUIT"}, {SIGTERM, "TERM"},     {SIGUSR1, "USR1"}, {SIGUSR2, "USR2"},
                {SIGALRM, "ALRM"}, {SIGXCPU, "XCPU"}, {SIGVTALRM, "VTALRM"}, {SIGPROF, "PROF"}};
  for (const auto& known : kNames) {
    if (known.number == sig) return std::string("signal ") + known.name;
  }
  return "signal " + std::to_string(sig);
}
void RaiseBreak() { g_break = 1; }

const char* const kManualName = "man quilltag";

const char* HostSystemName() { return "UNIX"; }

std::optional<std::string> GetEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void* TakeZeroedPages(std::size_t bytes) {
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
  if (bytes >= (std::size_t{2} << 20)) (void)::madvise(p, bytes, MADV_HUGEPAGE);  // a hint only
#endif
  return p;
}

void GiveBackZeroedPages(void* block, std::size_t bytes) {
  if (block != nullptr) ::munmap(block, bytes);
}

std::string FailureReason(const IoStatus& status) {
  if (status.host_code == 0) return "";
  if (status.host_code == EWOULDBLOCK) return "locked by another program";
  return std::strerror(status.host_code);
}

namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char c = text[i] >= 'a' && text[i] <= 'z' ? static_cast<char>(text[i] - 32) : text[i];
    if (c != prefix[i]) return false;
  }
  return true;
}

// "/" followed by one of the switches.
bool BeginsWithSwitch(std::string_view word, const std::vector<std::string_view>& switches) {
  if (word.empty() || word[0] != '/') return false;
  for (const std::string_view name : switches) {
    if (StartsWithNoCase(word.substr(1), name)) return true;
  }
  return false;
}

bool IsRelativePath(std::string_view text) { return text.substr(0, 2) == "./" || text.substr(0, 3) == "../"; }

// A word that is a path as it stands: "./x", "../x", or "/x/y".
bool HasPathShape(std::string_view text) {
  return IsRelativePath(text) || (!text.empty() && text[0] == '/' && text.find('/', 1) != std::string_view::npos);
}

// Where the value of a path switch begins in the word: behind "/NAME:",
// "/NAME=", "--name=" or "-name=" (any case); 0 when the word is none.
std::size_t PathValueStart(const std::string& arg, std::string_view name) {
  const std::string_view word(arg);
  std::size_t head = 0;
  if (word.substr(0, 1) == "/") {
    head = 1;
  } else if (word.substr(0, 2) == "--") {
    head = 2;
  } else if (word.substr(0, 1) == "-") {
    head = 1;
  } else {
    return 0;
  }
  if (!StartsWithNoCase(word.substr(head), name)) return 0;
  const std::size_t sep = head + name.size();
  if (sep >= word.size()) return 0;
  if (word[sep] == '=' || (head == 1 && word[0] == '/' && word[sep] == ':')) return sep + 1;
  return 0;
}

// The value as the switch operations would read it quoted: one pair of
// enclosing quotes off, a doubled quote inside standing for one. Nothing
// when the quote closes before the end of the word.
std::optional<std::string> Unquoted(std::string_view value) {
  if (value.empty() || (value[0] != '\'' && value[0] != '"')) return std::string(value);
  const char q = value[0];
  std::string text;
  std::size_t i = 1;
  while (i < value.size()) {
    if (value[i] != q) {
      text.push_back(value[i++]);
      continue;
    }
    if (i + 1 < value.size() && value[i + 1] == q) {
      text.push_back(q);
      i += 2;
      continue;
    }
    if (i + 1 != value.size()) return std::nullopt;  // more behind the closing quote
    return text;
  }
  return text;  // a quote never closed runs to the end
}

// The word with the value of a path switch taken whole, when it is one whose
// value holds a "/", a blank or a tab, or names an existing file (found as
// files are found: where the exact name is not there, each part of the path
// matched without regard to case). The switch then stands as "/NAME:".
std::optional<ProgramWord> WholeValueSwitch(const std::string& arg, const std::vector<std::string_view>& path_switches) {
  for (const std::string_view name : path_switches) {
    const std::size_t at = PathValueStart(arg, name);
    if (at == 0) continue;
    const std::optional<std::string> value = Unquoted(std::string_view(arg).substr(at));
    if (!value || value->empty()) return std::nullopt;
    if (value->find_first_of("/ \t") == std::string::npos && !IsExistingFile(*value)) return std::nullopt;
    ProgramWord word{"/" + std::string(name) + ":" + *value, false, arg};
    word.value_at = 2 + name.size();
    return word;
  }
  return std::nullopt;
}

}  // namespace

std::vector<ProgramWord> ProgramWords(int argc, char** argv, const std::vector<std::string_view>& switches,
                                      const std::vector<std::string_view>& path_switches) {
  std::vector<ProgramWord> words;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (std::optional<ProgramWord> word = WholeValueSwitch(arg, path_switches)) {
      words.push_back(std::move(*word));
    } else if (IsExistingFile(arg) || (HasPathShape(arg) && !BeginsWithSwitch(arg, switches))) {
      words.push_back(ProgramWord{arg, true});
    } else {
      words.push_back(ProgramWord{arg});
    }
  }
  return words;
}

}  // namespace quilltag::platform
