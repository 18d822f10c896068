// Ending a run: the exit hook, fatal errors, runtime errors, memory.
#include "run/fatal_errors.h"

#include <cstdio>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/runtime.h"
#include "run/run_log.h"
#include "run/run_state.h"
#include "run/screen.h"

namespace quilltag {

String255 FatalMessage;

namespace {
platform::ExitProc SavedExitProc = nullptr;
}  // namespace

void EndRun(int exit_code) { throw RunEnd{exit_code, false, 0, {}}; }

void StopRun(int exit_code, std::string_view reason) {
  throw RunEnd{exit_code, false, 0, "quilltag: " + std::string(reason)};
}

std::string ReasonForFailure(const platform::IoStatus& failure) {
  using platform::ErrorNumber;
  if (failure.number == ErrorNumber::kReadShort) return "the last record is incomplete";
  std::string why = platform::FailureReason(failure);
  if (!why.empty()) return why;
  switch (failure.number) {
    case ErrorNumber::kFileNotFound: return "file not found";
    case ErrorNumber::kPathNotFound: return "path not found";
    case ErrorNumber::kTooManyOpenFiles: return "too many open files";
    case ErrorNumber::kAccessDenied: return "access denied";
    case ErrorNumber::kWriteShort: return "disk full";
    case ErrorNumber::kWriteProtected: return "write-protected";
    default: return "device error";
  }
}

namespace {

// "quilltag: <what failed> <file name>: <the host's reason>".
std::string ReasonLine(const platform::IoStatus& failure, Where where, std::string_view typed_name) {
  const std::string file_name = platform::ShownName(typed_name);
  std::string what;
  switch (where) {
    case Where::kConsole:
      what = "cannot write standard output";
      break;
    case Where::kListOpen:
    case Where::kListRead:
    case Where::kListClose:
    case Where::kAreaOpen:
    case Where::kAreaEndTest:
    case Where::kAreaRead:
    case Where::kAreaClose:
      what = "cannot read " + std::string(file_name);
      break;
    case Where::kAreaCreate:
    case Where::kAreaWrite:
    case Where::kNewAreaClose:
    case Where::kNewAreaReplace:
      // A name without its folder is said with it: a scheduled task's
      // current folder is no folder the sysop knows.
      what = "cannot write " + std::string(file_name);
      if (!file_name.empty() && file_name.find_first_of("/\\") == std::string::npos) {
        what += " in " + platform::CurrentFolder();
      }
      break;
    case Where::kAreaUpdate:
      what = "cannot update " + std::string(file_name);
      break;
    case Where::kLogOpen:
      what = "cannot open the log " + std::string(file_name);
      break;
    case Where::kMemory:
      return "quilltag: out of memory";
  }
  const std::string why = ReasonForFailure(failure);
  return "quilltag: " + what + ": " + why;
}

RunEnd RuntimeErrorEnd(const platform::IoStatus& failure, Where where, std::string_view file_name) {
  return RunEnd{platform::ExitCodeOf(failure.number), true, static_cast<std::uint16_t>(where),
                ReasonLine(failure, where, file_name)};
}

}  // namespace

void RuntimeError(const platform::IoStatus& failure, Where where, std::string_view file_name) {
  throw RuntimeErrorEnd(failure, where, file_name);
}

void RefuseFile(Where where, std::string_view reason) {
  throw RunEnd{platform::ExitCodeOf(platform::ErrorNumber::kAccessDenied), true, static_cast<std::uint16_t>(where),
               "quilltag: " + std::string(reason)};
}

void RefuseUpdate(std::string_view name, std::string_view why) {
  RefuseFile(Where::kAreaUpdate, "will not update " + std::string(name) + ": " + std::string(why));
}

void CheckNameLength(Where where, std::string_view name) {
  const std::size_t most = platform::LongestName();
  if (name.size() <= most) return;
  throw RunEnd{platform::ExitCodeOf(platform::ErrorNumber::kPathNotFound), true, static_cast<std::uint16_t>(where),
               "quilltag: cannot open " + platform::ShownName(name) + ": the name is longer than the " +
                   std::to_string(most) + " characters a file name may have here"};
}

std::string NameWithFolder(std::string_view name) {
  const std::string shown = platform::ShownName(name);
  if (name.empty() || name.find_first_of("/\\") != std::string_view::npos) return shown;
  return shown + " in " + platform::CurrentFolder();
}

void RefusePlantedLink(Where where, std::string_view name) {
  const std::string why = platform::LinkRefusal(name);
  if (!why.empty()) RefuseFile(where, "will not write through " + NameWithFolder(name) + ": " + why);
}

// Memory that ran out where no stop of the run's own looks for it ends the
// run as SafeGetMem's refusal does: the fatal-error screen, exit 1.
RunEnd MemoryRunEnd() {
  FatalMessage = "Error : Not enough memory.";
  return RunEnd{1, false, 0, "quilltag: not enough memory"};
}

void CheckIo(const platform::IoStatus& status, Where where, std::string_view file_name) {
  if (!status.Failed()) return;
  CheckBreak();
  // A wait ended by a break that has since been taken back (a test's) ends
  // the run as the break would have.
  if (status.number == platform::ErrorNumber::kInterrupted) EndRun(AreaFileReplaced ? 0 : kExitBreak);
  RuntimeError(status, where, file_name);
}

void InstallExitHook() {
  SavedExitProc = platform::CurrentExitProc();
  platform::SetExitProc(&ExitHook);
  FatalMessage = "";
}

void ExitHook() {
  if (!FatalMessage.Empty()) {
    ClearScreen();
    WriteLine(FatalMessage.View());
    WriteLine(" Press any key...");
    WaitForKey();
  }
  platform::SetExitProc(SavedExitProc);
}

void FatalError(const String255& text) {
  String255 message("Error : ");
  message.Append(text.View());
  FatalMessage = message;
  // The reason line says the same in the words of the other reason lines.
  std::string reason = text.Str();
  if (!reason.empty() && reason.back() == '.') reason.pop_back();
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') reason[0] = static_cast<char>(reason[0] + 32);
  StopRun(1, reason);
}

void SafeGetMem(void*& block, std::uint16_t size) {
  block = nullptr;
  if (static_cast<std::uint32_t>(size) > platform::LargestFreeBlock()) FatalError("Not enough memory.");
  if (size == 0) return;
  block = platform::Allocate(size);
  // The host cannot say beforehand how large a block it can give; a refused
  // allocation means the same as a request above the largest block.
  if (block == nullptr) FatalError("Not enough memory.");
}

void FreeMem(void* block, std::uint16_t /*size*/) {
  if (block != nullptr) platform::Release(block);
}

int FinishRun(RunEnd end) {
  // Every exit procedure in turn; one that itself ends the run (a break at
  // the key wait, a failed console write) sets the outcome.
  while (platform::ExitProc proc = platform::CurrentExitProc()) {
    platform::SetExitProc(nullptr);
    try {
      proc();
    } catch (const RunEnd& inner) {
      end = inner;
    }
  }
  // Pending console output is written; output that cannot be written is a
  // failure of the run, never silent. A break stays a break: after a hang-up
  // the terminal is gone.
  const platform::IoStatus closed = platform::CurrentConsole().Close();
  if (closed.Failed() && !end.runtime_error && end.exit_code != kExitBreak) {
    if (closed.number != platform::ErrorNumber::kInterrupted) {
      end = RuntimeErrorEnd(closed, Where::kConsole, {});
    } else if (!AreaFileReplaced) {
      end = RunEnd{kExitBreak, false, 0, {}};
    }
  }
  if (end.runtime_error) {
    char line[64];
    std::snprintf(line, sizeof line, "Runtime error %03d at 0000:%04X.", end.exit_code, end.location);
    platform::WriteErrorLine(line);
  }
  // A break says what stopped the run and what it left, on standard error
  // too: cron mails it, and a scheduler's time-out is then no riddle.
  if (end.exit_code == kExitBreak) {
    end.reason = "quilltag: stopped by " + platform::BreakCause() +
                 (NewAreaFileLeft ? "; " + NewAreaFileName.Str() + " holds the records before the stop"
                                  : "; nothing was written");
  }
  if (!end.reason.empty()) platform::WriteErrorLine(end.reason);
  CloseRunLog(end.exit_code, end.reason);
  // The break, if one came, has been acted on; a run in the same process
  // after this one starts without it.
  platform::ClearBreak();
  return end.exit_code;
}

}  // namespace quilltag
