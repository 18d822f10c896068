// Line clean-up and word extraction over any line of up to 255 bytes.
#include <cstdint>
#include <string_view>

#include "lists/list_reader.h"
#include "text/line_clean.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quilltag;
  const String255 raw(std::string_view(reinterpret_cast<const char*>(data), size));
  String255 line = raw;
  CleanLine(line);
  // Clean-up gives the normal form, and a normal line stays as it is.
  String255 again = line;
  NormaliseBlanks(again);
  if (!(again == line)) __builtin_trap();
  if (line.Length() > raw.Length()) __builtin_trap();
  for (std::uint16_t n = 0; n < 6; ++n) {
    if (ExtractWord(raw, n).Length() > raw.Length()) __builtin_trap();
  }
  // The reader's one-pass scan of the raw bytes gives the same clean line.
  String255 scanned;
  const ListScan scan = CleanListBytes(data, size, true, scanned);
  if (scan.outcome == ListScan::kShort) __builtin_trap();
  std::size_t end = 0;
  while (end < size && end < 255 && data[end] != 13 && data[end] != 10 && data[end] != 26) ++end;
  String255 general(std::string_view(reinterpret_cast<const char*>(data), end));
  CleanLine(general);
  if (!(general == scanned)) __builtin_trap();
  if (!line.Empty()) {
    const ListEntryView entry = SplitCleanLine(line);
    if (entry.tag.size() + entry.description.size() > line.Length()) __builtin_trap();
    // The tag is word 1 of the line.
    if (!(ExtractWord(line, 1) == entry.tag)) __builtin_trap();
  }
  return 0;
}
