// The list reader over any bytes: the file is loaded into the store, which
// holds a record for every line that carries text. For a list of ASCII the
// records must be those of the line rules read plainly: a line ends at CR,
// CR LF or LF, is cut to 255 characters, and Ctrl+Z ends the file; each line
// is cleaned and split as one line, and a description loses its control
// bytes. An empty list ends nothing. A list beyond ASCII may be converted
// from UTF-8 or UTF-16: its records keep their bounds.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "lists/description_store.h"
#include "lists/list_reader.h"
#include "platform/test_seam.h"
#include "run/fatal_errors.h"
#include "run/run_state.h"
#include "text/case_map.h"
#include "text/line_clean.h"

namespace {

using Records = std::vector<std::pair<std::string, std::string>>;
Records g_records;

Records PlainReading(const std::uint8_t* data, std::size_t size) {
  using namespace quilltag;
  Records records;
  std::size_t i = size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF ? 3 : 0;
  auto ends_line = [](std::uint8_t c) { return c == 13 || c == 10 || c == 26; };
  while (i < size && data[i] != 26) {
    String255 line;
    std::size_t end = i;
    while (end < size && !ends_line(data[end])) ++end;
    line.AppendBytes(data + i, end - i);
    i = end;
    if (i < size && data[i] != 26) {
      if (data[i] == 13 && i + 1 < size && data[i + 1] == 10) ++i;
      ++i;
    }
    CleanLine(line);
    if (line.Empty()) continue;
    const ListEntryView entry = SplitCleanLine(line);
    const LenString<kStoredTagMax> tag = UpperCaseString(LenString<kStoredTagMax>(entry.tag));
    std::string description(entry.description.substr(0, String255::kMax));
    // A description loses its control bytes, its blanks then in runs of one
    // and none at either end.
    const auto control = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; };
    if (std::any_of(description.begin(), description.end(), control)) {
      std::string kept;
      for (const char c : description) {
        if (control(c) || (c == ' ' && (kept.empty() || kept.back() == ' '))) continue;
        kept.push_back(c);
      }
      while (!kept.empty() && kept.back() == ' ') kept.pop_back();
      description = kept;
    }
    records.emplace_back(tag.Str(), description);
  }
  return records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quilltag;
  qt_fuzz::EnterScratchFolder();
  qt_fuzz::WriteFile("LIST.NA", data, size);
  platform::Seam().console = &qt_fuzz::FuzzConsole();
  WatchStoredRecords([](std::string_view tag, std::string_view description) {
    g_records.emplace_back(tag, description);
  });
  ResetRunState();
  ListFileName = "LIST.NA";
  CreateStore(StoreMinSize, StoreMaxSize);
  g_records.clear();
  try {
    LoadList();
  } catch (const RunEnd&) {
    // No list ends the load: an empty one is told of, and the run goes on.
    __builtin_trap();
  }
  if (StoreSize() != static_cast<std::uint64_t>(RecordCount) * kDescriptionRecordSize) __builtin_trap();
  if (g_records.size() != RecordCount) __builtin_trap();
  // A list of ASCII bytes is read as they stand; one beyond ASCII may be
  // UTF-8 or UTF-16 and come into the code page, so only its shape is held.
  const bool ascii = std::none_of(data, data + size, [](std::uint8_t c) { return c >= 0x80; });
  if (ascii && g_records != PlainReading(data, size)) __builtin_trap();
  for (const auto& [tag, description] : g_records) {
    if (tag.size() > kStoredTagMax || description.size() > String255::kMax) __builtin_trap();
  }
  ReleaseStore();
  platform::ResetSeam();
  return 0;
}
