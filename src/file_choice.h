// Which file a run fills: the IMAIL area file, a Husky configuration (/FC),
// CrashMail II's crashmail.prefs (/CM) or Maximus' message areas (/MX),
// chosen from the switches and the environment, and made as the kind of
// file it is.
#pragma once

#include <memory>

#include "areas/imail_area_file.h"
#include "fill/area_file_kind.h"

namespace quilltag {

struct FileChoice {
  enum class Kind { kImail, kFidoConfig, kCrashMail, kMaximus };
  Kind kind = Kind::kImail;
  NameString file;        // as named
  std::string named_by;   // who named it, for the reason lines
  AreaFileNaming naming;  // the area file's, for its reason line
};

// /IA, /FC, /CM and /MX, read from the command line; two of them end the
// run with 16, as does /FC without the file FIDOCONFIG names, or /MX
// without a file.
FileChoice ChooseFilledFile();
// The kind of file chosen, with the run's choices and the file's name.
std::unique_ptr<AreaFileKind> MakeFilledFile(const FileChoice& chosen, RunChoices choices);

}  // namespace quilltag
