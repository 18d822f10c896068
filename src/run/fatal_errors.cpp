// Ending a run: the exit hook, fatal errors, runtime errors, memory.
#include "run/fatal_errors.h"

#include <cstdio>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/runtime.h"
#include "run/run_state.h"
#include "run/screen.h"

namespace quilltag {

String255 FatalMessage;

namespace {
platform::ExitProc SavedExitProc = nullptr;
}  // namespace

void EndRun(int exit_code) { throw RunEnd{exit_code, false, 0, {}}; }

namespace {

// "quilltag: <what failed> <file name>: <the host's reason>".
std::string ReasonLine(int number, Where where) {
  std::string what;
  switch (where) {
    case Where::kConsole:
      what = "cannot write standard output";
      break;
    case Where::kListOpen:
    case Where::kListRead:
    case Where::kListClose:
      what = "cannot read " + ListFileName.Str();
      break;
    case Where::kAreaOpen:
    case Where::kAreaEndTest:
    case Where::kAreaRead:
    case Where::kAreaClose:
      what = "cannot read " + AreaFileName.Str();
      break;
    case Where::kAreaCreate:
    case Where::kAreaWrite:
    case Where::kNewAreaClose:
    case Where::kNewAreaReplace:
      what = "cannot write " + NewAreaFileName.Str();
      break;
    case Where::kMemory:
      return "quilltag: out of memory";
  }
  std::string why = number == platform::kErrorReadShort ? "the last record is incomplete" : platform::LastFailureReason();
  if (why.empty()) {
    switch (number) {
      case 2: why = "file not found"; break;
      case 3: why = "path not found"; break;
      case 4: why = "too many open files"; break;
      case 5: why = "access denied"; break;
      case platform::kErrorWriteShort: why = "disk full"; break;
      case 150: why = "write-protected"; break;
      default: why = "device error"; break;
    }
  }
  return "quilltag: " + what + ": " + why;
}

}  // namespace

void RuntimeError(int number, Where where) {
  throw RunEnd{number, true, static_cast<std::uint16_t>(where), ReasonLine(number, where)};
}

RunEnd MemoryRunEnd(int number) {
  return RunEnd{number, true, static_cast<std::uint16_t>(Where::kMemory), ReasonLine(number, Where::kMemory)};
}

void CheckIo(int result, Where where) {
  if (result == 0) return;
  CheckBreak();
  RuntimeError(result, where);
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
  EndRun(1);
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
  const int close_result = platform::CurrentConsole().Close();
  if (close_result != 0 && !end.runtime_error && end.exit_code != kExitBreak) {
    end = RunEnd{close_result, true, static_cast<std::uint16_t>(Where::kConsole),
                 ReasonLine(close_result, Where::kConsole)};
  }
  if (end.runtime_error) {
    char line[64];
    std::snprintf(line, sizeof line, "Runtime error %03d at 0000:%04X.", end.exit_code, end.location);
    platform::WriteErrorLine(line);
    if (!end.reason.empty()) platform::WriteErrorLine(end.reason);
  }
  return end.exit_code;
}

}  // namespace quilltag
