// Reading one echo list into the description store: one record for every
// line that holds text after clean-up, the tag its first word.
#pragma once

#include <cstdint>
#include <string_view>

#include "text/len_string.h"

namespace quilltag {

inline constexpr std::uint16_t ListBufferLimit = 20000;
inline constexpr int kExitNoDescriptions = 14;

// Loads the list named by ListFileName; ends the run with exit code 14 when
// the store is still empty afterwards.
void LoadList();

// The tag and description one cleaned line carries, as parts of it: the
// first word (the text between a pair of double quotes around it), and the
// rest of the line behind it and the one space that follows it.
struct ListEntryView {
  std::string_view tag;
  std::string_view description;
};
ListEntryView SplitCleanLine(const String255& line);

std::uint32_t MinLong(std::uint32_t a, std::uint32_t b);

// How a big list is split among helper threads: into blocks of `block`
// bytes, for lists of min_size bytes and more, with `helpers` threads (0:
// one fewer than the host runs at once, at most kMostListHelpers). Tests
// change it to split small lists, and can make every read of one block
// fail.
inline constexpr unsigned kMostListHelpers = 4;
struct ListSplit {
  std::uint64_t block = std::uint64_t{1} << 17;
  std::uint64_t min_size = std::uint64_t{1} << 21;
  unsigned helpers = 0;
  std::uint64_t failing_block = UINT64_MAX;
};
void SetListSplitForTest(const ListSplit& split);
// Blocks stored from helper threads since the program started.
std::uint64_t SplitBlocksStored();

}  // namespace quilltag
