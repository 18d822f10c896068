// The area update pass: IMAIL.AR copied record by record to IMAIL-AR.NEW,
// each qualifying area with the description the lists hold for its tag.
#pragma once

#include <string_view>

#include "areas/area_record.h"
#include "text/len_string.h"

namespace quilltag {

void UpdateAreaFile();
// "Processing ... " (15), " -> " (4) and the marker's column: what a
// replaced area's row holds besides its tag and description.
inline constexpr int kRowFrame = 20;
// The row of a filled area, behind its tag: " -> " and the description in
// `width` characters (the cut marker behind them when it holds more), the
// line end, and the next row's "Processing ... ".
void WriteFilledRow(const String255& description, std::uint8_t width, int columns);

// An area takes a description when its own is missing, empty or blank, is
// its tag, or begins with its tag as a word (leading blanks not counted):
// tags compare exactly in an IMAIL area file, as its tosser compares them,
// and without regard to the case of ASCII letters in a tosser's
// configuration.
enum class TagCase { kExact, kFolded };
bool IsBareDescription(std::string_view tag, std::string_view description, TagCase tag_case);

// What became of a qualifying area.
enum class Fill { kNotFound, kSame, kFilled, kFilledCut };  // cut: to the field's 60 characters
// Gives record the stored description of its tag (tag_text, the text of its
// tag field), when there is one, and leaves the area's line on the screen.
// A description that would stand as it already stands is no change: the
// record, the screen and the count are left as they are.
Fill ReplaceDescription(const String255& tag_text, AreaRecord& record);

}  // namespace quilltag
