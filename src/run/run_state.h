// The run state: the values every stage of a run reads or raises, one
// instance each, set to their starting values at the start of every run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/code_pages.h"
#include "platform/files.h"
#include "platform/replace.h"
#include "text/len_string.h"

namespace quilltag {

extern NameString ListFileName;
extern const String255 NewAreaFileName;
// 32-bit so that lists of any length are counted right.
extern std::uint32_t RecordCount;
extern std::uint32_t NewDescriptionCount;
// Areas whose description the lists give as it already stands: left as
// they are, and not counted as new.
extern std::uint32_t SameDescriptionCount;
extern const String255 VersionText;
// The area file's code page, named by /CP; nullptr when none is named. UTF-8
// lists are converted into it.
extern const platform::CodePage* AreaCodePage;

// The new area file has taken the old one's place: the outcome of the run
// is settled, and a break no longer changes it.
extern bool AreaFileReplaced;
// IMAIL-AR.NEW stands with this run's records (a part of them, when the
// run stops before its end).
extern bool NewAreaFileLeft;

// /DASH: a "- " that begins a list's description is no part of it.
extern bool DashSeparator;

// The words the program was started with, for the log.
extern std::string CommandLineAsGiven;

// How the lists' text comes into the file filled. An area file, and a
// configuration in a code page that /CP names: UTF-8 and UTF-16 lists
// converted into the page, lists in a code page as they are. A UTF-8
// configuration: UTF-8 and UTF-16 lists as UTF-8, lists in a code page
// converted from it. An all-ASCII configuration without /CP: every list as
// it comes. A configuration in a code page without /CP: a UTF-8 list's
// letters beyond ASCII as their base letters or "?".
enum class ListText { kIntoCodePage, kIntoUtf8, kAsTheyCome, kBaseLetters };
extern ListText ListTextInto;

// --help was asked for: the switches beyond the syntax page follow it.
extern bool LongHelpAsked;

void ResetRunState();

}  // namespace quilltag
