// The run-time services the program needs from its host: the exit-procedure
// slot, the operator break flag, heap allocation with a largest-block figure,
// the environment, the program's words and path, and lines on standard error.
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

// Operator break: Ctrl+C and Ctrl+Break, and on POSIX every signal that
// would otherwise end the process (a cron time-out, a closed session, a
// stray kill). The handler only arms the flag; the console acts on it at its
// next write or key read, and a wait of the program's ends when it comes.
void InstallBreakHandler();
bool BreakPending();
void ClearBreak();
void RaiseBreak();  // arms the flag as the handler does

// Heap. LargestFreeBlock is a figure the host can honour; Allocate gives
// nullptr when the memory cannot be had.
std::uint32_t LargestFreeBlock();
void* Allocate(std::size_t size);
void Release(void* block);
// Zeroed memory in whole pages, straight from the host, given back with the
// size it was taken with; nullptr when it cannot be had. From 2 MiB on it is
// asked for in huge pages where the host has them: memory that is reached
// all over, as an index is, then waits less on the page tables.
void* TakeZeroedPages(std::size_t bytes);
void GiveBackZeroedPages(void* block, std::size_t bytes);

// Environment variable, or nullopt when it is not set.
std::optional<std::string> GetEnvironment(const char* name);

// The words the program was started with, after its own name, as the
// command tail is to be made of them. On POSIX an absolute path would lose
// its letters to the switch character, so an argument that holds a "/" and
// names an existing file, and the value of an /IA: or /IA= argument that
// names an existing file (with or without one pair of quotes around it),
// has each "/" turned into "\"; every other word stays as it is. A file
// exists here as the program finds it: each part of the path matched
// without regard to case where the exact name is not there.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// The program's own path as it was started.
void SetProgramPath(std::string path);
const std::string& ProgramPath();

// Writes one line to standard error (the runtime-error line and its reason),
// through the console's WriteErrorStream unless a test catches it.
void WriteErrorLine(std::string_view line);

}  // namespace quilltag::platform
