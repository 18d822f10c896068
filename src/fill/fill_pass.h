// The pass every kind of area file goes through: each area that qualifies
// given the lists' description for its tag, a row on the screen and a line
// in the log for each one filled, and what became of the file.
#pragma once

#include <cstdint>
#include <string_view>

#include "fill/area_file_kind.h"
#include "text/len_string.h"

namespace quilltag {

// An area takes a description when its own is missing, empty or blank, is
// its tag, or begins with its tag as a word (leading blanks not counted).
bool IsBareDescription(std::string_view tag, std::string_view description, TagCase tag_case);

// The pass over the kind's areas, then its writing. /FORCED fills every
// listed area.
void FillAreas(AreaFileKind& kind, bool forced);
// After the totals: the kind's outcome line.
void TellOutcome(const AreaFileKind& kind, bool any_list);

// "Processing ... " (15), " -> " (4) and the marker's column: what a
// filled area's row holds besides its tag and description.
inline constexpr int kRowFrame = 20;
// The row of a filled area, behind its tag: " -> " and the description in
// `width` characters (the cut marker behind them when it holds more), the
// line end, and the next row's "Processing ... ".
void WriteFilledRow(const String255& description, std::uint8_t width, int columns);

}  // namespace quilltag
