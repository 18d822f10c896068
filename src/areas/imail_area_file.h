// IMAIL.AR as a file a run fills: checked against the IMAIL.CF beside it,
// copied record by record to IMAIL-AR.NEW (or, with /UPDATE, to its own
// place), each qualifying area with the lists' description for its tag.
#pragma once

#include <memory>
#include <string>

#include "fill/area_file_kind.h"

namespace quilltag {

// Who named the area file, for the reason line when it is missing, and the
// IMAIL setting it came from.
enum class AreaFileFrom { kCurrentFolder, kSwitch, kSwitchWithoutValue, kImail };
struct AreaFileNaming {
  AreaFileFrom from = AreaFileFrom::kCurrentFolder;
  std::string imail_setting;
};

// The area file choices.file names.
std::unique_ptr<AreaFileKind> MakeImailAreaFile(const RunChoices& choices, const AreaFileNaming& naming);

}  // namespace quilltag
