// The run-time services the program needs from its host: the exit-procedure
// slot, the operator break flag, heap allocation with a largest-block figure,
// the environment, the program's path and the error line on standard error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quilltag::platform {

// One slot for the procedure the run-time calls at every end of the run.
using ExitProc = void (*)();
ExitProc CurrentExitProc();
void SetExitProc(ExitProc proc);

// Operator break (Ctrl+C; on POSIX also SIGTERM and SIGHUP). The handler
// only arms the flag; the console acts on it at its next write or key read.
void InstallBreakHandler();
bool BreakPending();
void ClearBreak();
void RaiseBreak();  // arms the flag as the handler does

// Heap. LargestFreeBlock is a figure the host can honour; Allocate gives
// nullptr when the memory cannot be had.
std::uint32_t LargestFreeBlock();
void* Allocate(std::size_t size);
void Release(void* block);
// Zeroed memory taken from the host in large pieces (the store's chunks and
// its index), with huge pages where large is set and the host has them;
// nullptr when it cannot be had. Given back with the size it was taken with.
// Prefault asks for all of it to be put in place at once, for memory that
// will be touched all over (the index): a page first read and then written
// costs two faults where it is taken one at a time.
void* TakeZeroedMemory(std::size_t bytes, bool large, bool prefault = false);
void GiveBackZeroedMemory(void* block, std::size_t bytes);
// Test seams: a largest-block figure to report, and allocations that fail.
void SetHeapLimitForTest(std::optional<std::uint32_t> largest_free);
void SetAllocationFailureForTest(bool fail);

// Environment variable, or nullopt when it is not set.
std::optional<std::string> GetEnvironment(const char* name);

// The words the program was started with, after its own name, as the
// command tail is to be made of them. On POSIX an absolute path would lose
// its letters to the switch character, so an argument that holds a "/" and
// names an existing file as it stands, and the value of an /IA: or /IA=
// argument that names an existing file (with or without one pair of quotes
// around it), has each "/" turned into "\"; every other word stays as it is.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// The program's own path as it was started.
void SetProgramPath(std::string path);
const std::string& ProgramPath();

// Writes one line to standard error (the runtime-error line). Tests may
// capture it instead.
void WriteErrorLine(std::string_view line);
void CaptureErrorLinesForTest(std::string* sink);
// The host's own write of one line to standard error, with its line end.
void WriteHostErrorLine(std::string_view line);

}  // namespace quilltag::platform
