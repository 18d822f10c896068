// How a run ends: the one exception that carries the exit code up from any
// depth, runtime errors from failed I/O, FatalError with its screen, the exit
// hook, and the memory request that cannot fail quietly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/io_status.h"
#include "text/len_string.h"

namespace quilltag {

// Thrown to end the run; caught only where the run started.
struct RunEnd {
  int exit_code = 0;
  bool runtime_error = false;
  std::uint16_t location = 0;
  // For a runtime error, what failed in plain words, for the line that
  // follows the runtime-error line on standard error.
  std::string reason;
};

inline constexpr int kExitBreak = 255;
// The run's own stops.
inline constexpr int kExitNoStore = 10;
inline constexpr int kExitNoListName = 11;
inline constexpr int kExitNoAreaFile = 12;
inline constexpr int kExitOtherImail = 13;
inline constexpr int kExitNoListFound = 15;
// /CP names no code page QUILLTAG knows, or /LOG names no file.
inline constexpr int kExitBadSwitchValue = 16;

// Places named in the runtime-error line.
enum class Where : std::uint16_t {
  kConsole = 0x0010,
  kListOpen = 0x0120,
  kListRead = 0x0128,
  kListClose = 0x0130,
  kAreaOpen = 0x0240,
  kAreaCreate = 0x0248,
  kAreaEndTest = 0x0250,
  kAreaRead = 0x0258,
  kAreaWrite = 0x0260,
  kAreaClose = 0x0268,
  kNewAreaClose = 0x0270,
  kNewAreaReplace = 0x0278,
  kAreaUpdate = 0x0280,
  kMemory = 0x0300,
  kLogOpen = 0x0310,
};

// Ends the run with exit_code.
[[noreturn]] void EndRun(int exit_code);
// Ends the run with exit_code; the reason ("quilltag: " and it) goes to
// standard error at the end, after what standard output holds.
[[noreturn]] void StopRun(int exit_code, std::string_view reason);
// The host's words for a failure, as the reason line gives them.
std::string ReasonForFailure(const platform::IoStatus& failure);
// Ends the run as a runtime error with the failure's number; the reason line
// names the file the operation at `where` works on (none for the console)
// and gives the host's words for the failure.
[[noreturn]] void RuntimeError(const platform::IoStatus& failure, Where where, std::string_view file_name = {});
// Ends the run with runtime error 5 before anything is written: /UPDATE
// will not replace the file name, for the reason why.
[[noreturn]] void RefuseUpdate(std::string_view name, std::string_view why);
// Ends the run with runtime error 5 at `where`, nothing written through the
// file, for the reason given ("quilltag: " and it).
[[noreturn]] void RefuseFile(Where where, std::string_view reason);
// Ends the run with runtime error 3 when the name is longer than the host
// takes: it is told of as too long, never cut to another name.
void CheckNameLength(Where where, std::string_view name);
// A file's name as reason lines give it: with the current folder, when the
// name has none of its own.
std::string NameWithFolder(std::string_view name);
// Ends the run as RefuseFile does when the program may not write through the
// name (a link planted by another user); otherwise returns.
void RefusePlantedLink(Where where, std::string_view name);
// The end of a run whose memory ran out (the heap could not give a block).
RunEnd MemoryRunEnd();
// The I/O test after every file and console operation. A failure while a
// break is pending (an interrupted wait among them) ends the run as a break;
// once the new area file has replaced the old one, an output that a break
// gave up ends the run as it would have ended (0).
void CheckIo(const platform::IoStatus& status, Where where, std::string_view file_name = {});
template <std::size_t Max>
void CheckIo(const platform::IoStatus& status, Where where, const LenString<Max>& file_name) {
  CheckIo(status, where, file_name.View());
}

extern String255 FatalMessage;

void InstallExitHook();
void ExitHook();
[[noreturn]] void FatalError(const String255& text);
// Takes size bytes from the heap, or ends the run with "Not enough memory.".
void SafeGetMem(void*& block, std::uint16_t size);
void FreeMem(void* block, std::uint16_t size);

// The end of every run: exit procedures, console closed, runtime-error line.
// Gives the exit code.
int FinishRun(RunEnd end);

}  // namespace quilltag
