// The run state and its starting values.
#include "run/run_state.h"

namespace quilltag {

NameString ListFileName;
NameString AreaFileName;
const String255 NewAreaFileName("IMAIL-AR.NEW");
bool ForcedUpdate = false;
std::uint32_t RecordCount = 0;
std::uint32_t NewDescriptionCount = 0;
std::uint32_t SameDescriptionCount = 0;
const String255 VersionText("Version 1.00");
const platform::CodePage* AreaCodePage = nullptr;
bool UpdateInPlace = false;
platform::UpdateTarget UpdateTargetFile;
bool AreaFileReplaced = false;
bool NewAreaFileLeft = false;
bool LongHelpAsked = false;
bool PreviewOnly = false;
std::string CommandLineAsGiven;
bool DashSeparator = false;
AreaFileFrom AreaFileSource = AreaFileFrom::kCurrentFolder;
std::string ImailSetting;
NameString FidoConfigName;
FidoConfigFrom FidoConfigSource = FidoConfigFrom::kSwitch;
ListText ListTextInto = ListText::kIntoCodePage;

void ResetRunState() {
  ListFileName = "FIDONET.NA";
  AreaFileName = "IMAIL.AR";
  ForcedUpdate = false;
  RecordCount = 0;
  NewDescriptionCount = 0;
  SameDescriptionCount = 0;
  AreaCodePage = nullptr;
  UpdateInPlace = false;
  UpdateTargetFile = {};
  AreaFileReplaced = false;
  NewAreaFileLeft = false;
  LongHelpAsked = false;
  PreviewOnly = false;
  DashSeparator = false;
  AreaFileSource = AreaFileFrom::kCurrentFolder;
  ImailSetting.clear();
  FidoConfigName = "";
  FidoConfigSource = FidoConfigFrom::kSwitch;
  ListTextInto = ListText::kIntoCodePage;
}

}  // namespace quilltag
