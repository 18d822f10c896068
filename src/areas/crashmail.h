// CrashMail II's crashmail.prefs as a file a run fills: the DESCRIPTION of
// each AREA, read as CrashMail reads it, filled from the lists, every other
// byte kept; with /UPDATE under CrashMail's own lock file, "<file>.busy".
#pragma once

#include <memory>

#include "fill/area_file_kind.h"

namespace quilltag {

std::unique_ptr<AreaFileKind> MakeCrashMailPrefs(const RunChoices& choices);

}  // namespace quilltag
