// Husky's fidoconfig as a home of area descriptions: the configuration and
// the files it includes, read as fidoconfig reads them, and the -d value of
// each EchoArea filled as an IMAIL area's description is, every other byte
// of every file kept as it was.
#pragma once

#include <string>

namespace quilltag {

// Fills the configuration that FidoConfigName names: a row on the screen
// for each area filled, the log's lines, and the files written as /UPDATE
// and /PREVIEW say (without either, "<file>.new" beside each file that
// changes). Ends the run with 12 when an included file is missing, and with
// 5 when a file changed while the run read it.
void UpdateFidoConfig();

// What became of the files, for the line after the totals.
std::string FidoConfigOutcome();

}  // namespace quilltag
