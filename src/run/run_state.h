// The run state: the values every stage of a run reads or raises, one
// instance each, set to their starting values at the start of every run.
#pragma once

#include <cstdint>

#include "text/len_string.h"

namespace quilltag {

extern String255 ListFileName;
extern String255 AreaFileName;
extern const String255 NewAreaFileName;
extern bool ForcedUpdate;
// 32-bit so that lists of any length are counted right.
extern std::uint32_t RecordCount;
extern std::uint32_t NewDescriptionCount;
extern const String255 VersionText;

void ResetRunState();

}  // namespace quilltag
