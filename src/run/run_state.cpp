// The run state and its starting values.
#include "run/run_state.h"

namespace quilltag {

// Holds the globals that the stages of a run share, and puts them back to their starting values.
// ListFileName has its default name only after ResetRunState, so that call has to come before the
// first run too.
NameString ListFileName;
const String255 NewAreaFileName("IMAIL-AR.NEW");
std::uint32_t RecordCount = 0;
std::uint32_t NewDescriptionCount = 0;
std::uint32_t SameDescriptionCount = 0;
const String255 VersionText("Version 1.00");
const platform::CodePage* AreaCodePage = nullptr;
bool AreaFileReplaced = false;
bool NewAreaFileLeft = false;
bool LongHelpAsked = false;
std::string CommandLineAsGiven;
bool DashSeparator = false;
ListText ListTextInto = ListText::kIntoCodePage;

// CommandLineAsGiven keeps its value here.
void ResetRunState() {
  ListFileName = "FIDONET.NA";
  RecordCount = 0;
  NewDescriptionCount = 0;
  SameDescriptionCount = 0;
  AreaCodePage = nullptr;
  AreaFileReplaced = false;
  NewAreaFileLeft = false;
  LongHelpAsked = false;
  DashSeparator = false;
  ListTextInto = ListText::kIntoCodePage;
}

}  // namespace quilltag
