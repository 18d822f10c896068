// The list reader over any bytes: the file is loaded into the store, which
// holds a record for every line that carries text. It is loaded twice, by
// one reader and split among helper threads in small blocks (their size
// taken from the first byte), and both must store the same records.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "lists/description_store.h"
#include "lists/list_reader.h"
#include "platform/store_memory.h"
#include "run/fatal_errors.h"
#include "run/run_state.h"

namespace {

using Records = std::vector<std::pair<std::string, std::string>>;
Records g_records;

Records LoadOnce(const quilltag::ListSplit& split) {
  using namespace quilltag;
  SetListSplitForTest(split);
  ResetRunState();
  ListFileName = "LIST.NA";
  CreateStore(StoreMinSize, StoreMaxSize);
  g_records.clear();
  try {
    LoadList();
  } catch (const RunEnd& end) {
    // Only an empty list may end the load.
    if (end.exit_code != kExitNoDescriptions || RecordCount != 0) __builtin_trap();
  }
  if (StoreSize() != static_cast<std::uint64_t>(RecordCount) * kDescriptionRecordSize) __builtin_trap();
  if (g_records.size() != RecordCount) __builtin_trap();
  ReleaseStore();
  return std::move(g_records);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quilltag;
  qt_fuzz::EnterScratchFolder();
  qt_fuzz::WriteFile("LIST.NA", data, size);
  platform::SetCurrentConsole(&qt_fuzz::FuzzConsole());
  SetRecordWatcherForTest([](const LenString<50>& tag, const String255& description) {
    g_records.emplace_back(tag.Str(), description.Str());
  });
  ListSplit whole;
  whole.min_size = UINT64_MAX;
  const Records one = LoadOnce(whole);
  ListSplit split;
  split.min_size = 0;
  split.block = size > 0 ? 1 + data[0] % 64 : 1;
  split.helpers = 3;
  const Records many = LoadOnce(split);
  if (many != one) __builtin_trap();
  SetRecordWatcherForTest(nullptr);
  SetListSplitForTest(ListSplit{});
  return 0;
}
