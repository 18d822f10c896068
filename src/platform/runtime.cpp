// Host-neutral parts of the run-time services: the exit slot and the heap.
#include "platform/runtime.h"

#include <new>

namespace quilltag::platform {
namespace {
ExitProc g_exit_proc = nullptr;
std::optional<std::uint32_t> g_heap_limit;
bool g_fail_allocations = false;
std::string g_program_path;
std::string* g_error_sink = nullptr;
}  // namespace

ExitProc CurrentExitProc() { return g_exit_proc; }
void SetExitProc(ExitProc proc) { g_exit_proc = proc; }

std::uint32_t LargestFreeBlock() {
  // A modern host has no fixed heap; report the largest 32-bit count and let
  // the allocation itself tell whether the memory can be had.
  return g_heap_limit ? *g_heap_limit : UINT32_MAX;
}

void* Allocate(std::size_t size) {
  if (g_fail_allocations) return nullptr;
  if (size == 0) return nullptr;
  return ::operator new(size, std::nothrow);
}

void Release(void* block) { ::operator delete(block); }

void SetHeapLimitForTest(std::optional<std::uint32_t> largest_free) { g_heap_limit = largest_free; }
void SetAllocationFailureForTest(bool fail) { g_fail_allocations = fail; }

void WriteErrorLine(std::string_view line) {
  if (g_error_sink != nullptr) {
    g_error_sink->append(line);
    g_error_sink->push_back('\n');
    return;
  }
  WriteHostErrorLine(line);
}

void CaptureErrorLinesForTest(std::string* sink) { g_error_sink = sink; }

void SetProgramPath(std::string path) { g_program_path = std::move(path); }
const std::string& ProgramPath() { return g_program_path; }

}  // namespace quilltag::platform
