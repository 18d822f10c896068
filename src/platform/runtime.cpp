// Host-neutral parts of the run-time services: the exit slot, the heap,
// the lines on standard error, and the program's path.
#include "platform/runtime.h"

#include <new>

#include "platform/console.h"
#include "platform/test_seam.h"

namespace quilltag::platform {
namespace {
ExitProc g_exit_proc = nullptr;
std::string g_program_path;
}  // namespace

ExitProc CurrentExitProc() { return g_exit_proc; }
void SetExitProc(ExitProc proc) { g_exit_proc = proc; }

std::uint32_t LargestFreeBlock() {
  // A modern host has no fixed heap; report the largest 32-bit count and let
  // the allocation itself tell whether the memory can be had.
  return Seam().largest_free_block.value_or(UINT32_MAX);
}

void* Allocate(std::size_t size) {
  if (Seam().refuse_allocations || size == 0) return nullptr;
  return ::operator new(size, std::nothrow);
}

void Release(void* block) { ::operator delete(block); }

void WriteErrorLine(std::string_view line) {
  if (std::string* caught = Seam().error_lines) {
    caught->append(line);
    caught->push_back('\n');
    return;
  }
  WriteErrorStream(line);
}

void SetProgramPath(std::string path) { g_program_path = std::move(path); }
const std::string& ProgramPath() { return g_program_path; }

}  // namespace quilltag::platform
