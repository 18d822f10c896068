// What every kind of file a run fills asks before it reads or replaces
// one: that it is there and a file, whom it may be replaced for, and its
// open under the lock that runs share, with the wait told once.
#pragma once

#include <string>
#include <string_view>

#include "fill/area_file_kind.h"
#include "platform/files.h"
#include "platform/locks.h"
#include "platform/replace.h"

namespace quilltag {

// A configuration a tosser reads (a Husky fidoconfig, crashmail.prefs) is
// there, and a file of its own: neither a folder, a FIFO or a device nor
// one that a link another user planted leads to. When it is not, the
// screen says `not_found` with the name, and the run ends with 12, the
// reason naming it as `noun` with who named it.
void CheckConfigFile(const RunChoices& choices, std::string_view not_found, std::string_view noun);

// /UPDATE: the file that replacing `name` replaces (its links followed),
// found before anything is written; a folder, a device, a link to another
// owner's file or a read-only file ends the run with 5.
platform::UpdateTarget FindReplaceTarget(std::string_view name);

// Opens the file to read under its lock, waiting for another holder as the
// host allows; the wait is told in the log by whom the host shows held it
// (another QUILLTAG run only when it is one), and one that runs out ends the
// run with 5, saying how long it waited.
void OpenUnderItsLock(std::string_view name, platform::AreaLock lock, platform::File& file);
// The log hears of a lock that was not waited for, its holders being users
// who cannot write the file.
void TellIgnoredLock(std::string_view name, const std::string& holders);
// With the lock of the file a run replaces held (or, for a new file beside
// it, the file's), what runs that were stopped left beside it: their
// temporary files go, their backups (each "the only copy of an earlier
// <what>") and other files of such a name are told of.
void ClearWhatStoppedRunsLeft(const platform::UpdateTarget& target, std::string_view what);

}  // namespace quilltag
