// Ending a run: the exit hook, fatal errors, runtime errors, memory.
#include "run/fatal_errors.h"

#include <cstdio>

#include "platform/console.h"
#include "platform/runtime.h"
#include "run/screen.h"

namespace quilltag {

String255 FatalMessage;

namespace {
platform::ExitProc SavedExitProc = nullptr;
}  // namespace

void EndRun(int exit_code) { throw RunEnd{exit_code, false, 0}; }

void RuntimeError(int number, Where where) {
  throw RunEnd{number, true, static_cast<std::uint16_t>(where)};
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
    end = RunEnd{close_result, true, static_cast<std::uint16_t>(Where::kConsole)};
  }
  if (end.runtime_error) {
    char line[64];
    std::snprintf(line, sizeof line, "Runtime error %03d at 0000:%04X.", end.exit_code, end.location);
    platform::WriteErrorLine(line);
  }
  return end.exit_code;
}

}  // namespace quilltag
