// The run's log.
#include "run/run_log.h"

#include <cstdio>
#include <ctime>

#include "platform/files.h"
#include "platform/locks.h"
#include "platform/runtime.h"
#include "platform/glyphs.h"
#include "run/fatal_errors.h"
#include "run/screen.h"

namespace quilltag {

namespace {

// Keeps an optional log of the run, one stamped line per event. g_log is the switch: it stays null
// until OpenRunLog has got the file open, and until then LogLine and CloseRunLog return at once.
// LogLine builds a whole line and passes it to Append, which does the writing. A log that cannot
// be opened ends the run, while a later failed write only stops the logging.
struct RunLog {
  platform::File file;
  std::string name;
  bool failed = false;  // a write failed: told of once, and no more tried
  bool told_unlocked = false;  // a lock of its end given up: told of once
};
RunLog* g_log = nullptr;

// "DD Mon HH:MM:SS", local time.
std::string Stamp() {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t now = std::time(nullptr);
  const std::tm* local = std::localtime(&now);
  // The fallback has the same shape as a real stamp, so the columns of the line hold.
  if (local == nullptr) return "01 Jan 00:00:00";
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%02d %s %02d:%02d:%02d", local->tm_mday, kMonths[local->tm_mon % 12],
                local->tm_hour, local->tm_min, local->tm_sec);
  return stamp;
}

void Append(const std::string& line) {
  if (g_log == nullptr || g_log->failed) return;
  bool unlocked = false;
  const platform::IoStatus result = platform::AppendWhole(g_log->file, line, unlocked);
  if (unlocked && !g_log->told_unlocked) {
    g_log->told_unlocked = true;
    WriteWarning("the log " + platform::ShownName(g_log->name) +
                     " stayed locked by another program for 10 s; its lines were written anyway",
                 false);
  }
  if (!result.Failed()) return;
  // Set before the warning, so a call that came back here from it would return at once.
  g_log->failed = true;
  WriteWarning("cannot write the log " + platform::ShownName(g_log->name) + ": " + ReasonForFailure(result) +
                   "; the run goes on without it",
               false);
}

}  // namespace

void OpenRunLog(std::string_view name) {
  static RunLog log;
  (void)platform::CloseFile(log.file);
  log.name.assign(name);
  log.failed = false;
  RefusePlantedLink(Where::kLogOpen, name);
  if (platform::IsExistingName(name) && !platform::IsExistingFile(name)) {
    RefuseFile(Where::kLogOpen, "cannot open the log " + platform::ShownName(name) + ": it is a folder");
  }
  const platform::IoStatus opened = platform::OpenForAppending(name, log.file);
  if (opened.Failed() && platform::IsUnreadPipe(opened)) {
    RefuseFile(Where::kLogOpen, "nobody reads the log " + platform::ShownName(name));
  }
  // A log that another program holds past the wait costs the night only
  // its log: the run goes on without it, and says so.
  if (opened.Failed() && platform::IsHeldByAnother(opened) && !platform::BreakPending()) {
    WriteWarning("the log " + platform::ShownName(name) + " is held by another program; the run goes on without it",
                 false);
    return;
  }
  CheckIo(opened, Where::kLogOpen, name);
  log.told_unlocked = false;
  g_log = &log;
  Append(std::string(platform::TextLineEnd()));
}

bool RunLogOpen() { return g_log != nullptr; }

void LogLine(char mark, std::string_view text) {
  if (g_log == nullptr) return;
  std::string line;
  line += mark;
  line += ' ';
  line += Stamp();
  line += " QTAG ";
  // Names from outside (archive members, files, the command line) may hold
  // control bytes: one event stays one line, and no escape sequence gets in.
  line += platform::EscapedControlBytes(text);
  line += platform::TextLineEnd();
  Append(line);
}

// The cast matters where char is signed: byte 0x80 would otherwise reach Glyph as a negative
// number.
std::string AreaTextForLog(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) text.append(platform::Glyph(static_cast<unsigned char>(c)));
  return text;
}

void CloseRunLog(int exit_code, std::string_view reason) {
  if (g_log == nullptr) return;
  constexpr std::string_view kPrefix = "quilltag: ";
  // The log drops the prefix that standard error shows: "quilltag: file not found" is logged as
  // "file not found". A reason shorter than the prefix is safe, as substr stops at its end.
  if (!reason.empty()) LogLine('!', reason.substr(0, kPrefix.size()) == kPrefix ? reason.substr(kPrefix.size()) : reason);
  LogLine('+', "end, exit code " + std::to_string(exit_code));
  (void)platform::CloseFile(g_log->file);
  g_log = nullptr;
}

}  // namespace quilltag
