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
// the store is still empty afterwards. A ZIP archive is read as its .NA
// members, one after another. kUnread when the list could not be opened
// (told of as a missing list is, with its cause), or held no list that could
// be read (an archive without a readable .NA member): it counts as missing.
enum class ListLoad { kRead, kUnread };
ListLoad LoadList();

// The tag and description one cleaned line carries, as parts of it: the
// first word (the text between a pair of double quotes around it), and the
// rest of the line behind it and the one space that follows it.
struct ListEntryView {
  std::string_view tag;
  std::string_view description;
};
ListEntryView SplitCleanLine(const String255& line);

}  // namespace quilltag
