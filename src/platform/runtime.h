// The run-time services the program needs from its host: the exit-procedure
// slot, the operator break flag, heap allocation with a largest-block figure,
// the environment, the program's words and path, and lines on standard error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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
// What armed it, for the log: "Ctrl+C", "Ctrl+Break", "signal TERM", ...
std::string BreakCause();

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

// The host system as Husky's fidoconfig names it in its [OS] preset.
const char* HostSystemName();

// Environment variable, or nullopt when it is not set.
std::optional<std::string> GetEnvironment(const char* name);

// One word of the command line as the host hands it over.
struct ProgramWord {
  explicit ProgramWord(std::string word, bool name = false, std::string as_typed = {})
      : text(std::move(word)), whole_name(name), typed(as_typed.empty() ? text : std::move(as_typed)) {}
  std::string text;
  // A file name as it stands: no switch is looked for in it.
  bool whole_name = false;
  // The word as it was typed, before the host's reading changed it.
  std::string typed;
  // Where not 0, the word is a switch ("/IA:") whose value, from here on, is
  // a file name whole: its "/" and blanks are part of it.
  std::size_t value_at = 0;
};
// The words the program was started with, after its own name. `switches`
// are the program's switch names in upper case ("IA", "FORCED", "?", ...),
// and `path_switches` those of them whose value is a file name.
//
// On POSIX every argument is a word. One that names an existing file (not a
// folder, found as files are found), or that begins with "./" or "../", or
// with "/" and holds a further "/" but does not begin with a switch, is a
// file name whole. The value of a path switch ("/IA:", "/IA=", "--ia=", in
// any case, with or without one pair of quotes around the value) that
// holds a "/", a blank or a tab, or names an existing file, is a file name
// whole, so the switch operations neither cut it nor take it for a switch.
//
// On Windows the raw command line is taken as typed. A word in double
// quotes is a name whole without its quotes, as Windows programs read it; a
// whole switch in double quotes loses them (its value, where it holds a
// blank, is then given in quotes); a word that begins with a drive letter,
// ":" and "/" is a name whole. The rest stays as typed, blanks and all.
std::vector<ProgramWord> ProgramWords(int argc, char** argv, const std::vector<std::string_view>& switches,
                                      const std::vector<std::string_view>& path_switches);

// Where the sysop reads the whole manual: the man page, or on Windows the
// README.TXT that the release zip puts beside the program.
extern const char* const kManualName;

// The program's own path as it was started.
void SetProgramPath(std::string path);
const std::string& ProgramPath();

// Writes one line to standard error (the runtime-error line and its reason),
// through the console's WriteErrorStream unless a test catches it.
void WriteErrorLine(std::string_view line);

}  // namespace quilltag::platform
