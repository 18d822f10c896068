// The one way a test reaches into the host: what the host is made to report
// or refuse, which file operation fails, and where output is caught. Outside the tests every field keeps its default, and the run
// is the host's own.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/file_faults.h"

namespace quilltag::platform {

class Console;

struct TestSeam {
  // The console written to, in place of the process's own.
  Console* console = nullptr;
  // Lines for standard error are appended here instead.
  std::string* error_lines = nullptr;
  // The heap's largest free block as the host reports it.
  std::optional<std::uint32_t> largest_free_block;
  // Every heap allocation is refused.
  bool refuse_allocations = false;
  // Pages the store's stream may take; bytes the memory beside it (the kept
  // records and their index) may take.
  std::optional<std::size_t> store_pages;
  std::optional<std::size_t> store_side_bytes;
  // One file operation made to fail, and the calls of each operation made
  // since the seam was last reset.
  std::optional<FileFault> file_fault;
  // Takes file_fault's place once that one has been made: a second failure
  // on the path the first one opens.
  std::optional<FileFault> then_fault;
  std::array<std::uint32_t, kFileOpCount> file_calls{};
  // How long a run waits for a lock or a file another holds, in place of
  // the minute it waits otherwise.
  std::optional<std::uint32_t> lock_wait_ms;
};

TestSeam& Seam();
// Back to the defaults: no test reaches in.
void ResetSeam();

}  // namespace quilltag::platform
