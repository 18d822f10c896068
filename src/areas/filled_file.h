// The file a run fills: the IMAIL area file, or a Husky configuration with
// /FC. Chosen from the switches and the environment, checked before any
// list is read, and told of after the totals.
#pragma once

#include <string>

namespace quilltag {

// The area file: named by /IA, else found in the folder IMAIL names, else
// IMAIL.AR in the current directory.
void ChooseAreaFile();
// /FC: a Husky configuration in place of the area file.
void ChooseFidoConfig();
// The file is there and may be filled: for an area file, of an IMAIL whose
// areas QUILLTAG knows, and with /UPDATE one that may be replaced.
void CheckFilledFile();
// After the totals: the outcome line of /UPDATE, /PREVIEW or /FC (a
// configuration's, as its filling gives it), whole, on the screen and in the
// log; without either, the log hears of the new file.
void TellOutcome(bool any_list, const std::string& config_outcome);

}  // namespace quilltag
