// The list reader over any bytes: the file is loaded into the store, which
// holds a record for every line that carries text.
#include <cstdint>

#include "fuzz_support.h"
#include "lists/description_store.h"
#include "lists/list_reader.h"
#include "platform/store_memory.h"
#include "run/fatal_errors.h"
#include "run/run_state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quilltag;
  qt_fuzz::EnterScratchFolder();
  qt_fuzz::WriteFile("LIST.NA", data, size);
  platform::SetCurrentConsole(&qt_fuzz::FuzzConsole());
  ResetRunState();
  ListFileName = "LIST.NA";
  CreateStore(StoreMinSize, StoreMaxSize);
  try {
    LoadList();
  } catch (const RunEnd& end) {
    // Only an empty list may end the load.
    if (end.exit_code != kExitNoDescriptions || RecordCount != 0) __builtin_trap();
  }
  if (StoreSize() != static_cast<std::uint64_t>(RecordCount) * kDescriptionRecordSize) __builtin_trap();
  ReleaseStore();
  return 0;
}
