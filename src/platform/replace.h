// Putting new records in the place of the area file: the file that an
// update in place replaces, the file beside it that takes the new records,
// and the replace itself with the backup of the old file, made so that a
// failure at any step leaves every file as it was.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/io_status.h"

namespace quilltag::platform {

// The file that an update in place replaces: the host file dos_name names,
// with symbolic links followed to the file itself, and its backup beside it
// (its name with the extension .BAK, or the existing file that matches that
// without regard to case).
struct UpdateTarget {
  std::string host_name;
  std::string backup_name;
  // Why the file may not be replaced, when it may not; nothing is written then.
  enum class Refusal { kNone, kNotAFile, kLinkOfAnotherOwner, kReadOnly } refusal = Refusal::kNone;
};
// A link is followed only where it is owned by the user running the
// program or by the owner of the file it leads to, so that a link that
// another user planted cannot aim the run at a file of the runner's.
IoStatus FindUpdateTarget(std::string_view dos_name, UpdateTarget& target);
// The mark in the names of the program's temporary files: a new area file
// is "<area file>.quilltag-XXXXXX" while it is written, a backup being made
// "<backup>.quilltag-XXXXXX".
inline constexpr const char* kTemporaryMark = ".quilltag-";

// Creates a new, empty file beside host_target, under a fresh random name
// of its own (with the temporary mark) and never through a name that
// exists, held so that no other run takes it for one left behind, for replacing host_target
// once it is complete. It has like's mode, and its owner and group where the
// process may give them.
IoStatus CreateTemporaryBeside(const std::string& host_target, const File& like, File& file,
                               std::string& host_name);
// Puts the complete file host_from in the place of host_target, which keeps
// its mode and owner (and, on Windows, its attributes and access lists).
// With a backup name, the old host_target becomes the backup: the backup is
// whole or not made at all, and an old backup stays until the new one is
// complete. Where the replace cannot be made, failed_name names the file
// that could not be written, and every file is as it was. Once the replace
// is made it stands; backup then names where the old file is kept (under a
// name of its own beside the backup, should the backup's name not take it).
IoStatus PutInPlace(const std::string& host_from, const std::string& host_target, std::string& backup,
                    std::string& failed_name);

// Puts a backup that PutInPlace made back in the target's place, by one
// rename: what a run that replaced several files does with the ones it
// replaced first when a later one fails.
IoStatus PutBack(const std::string& host_backup, const std::string& host_target);

// What runs that were stopped (killed, or cut off by a scheduler) left
// beside the target, found by the one run that holds the target's lock:
// their temporary new files, which no live run holds, are removed; their
// temporary backups, which may be the only copy of an old area file, and
// files of the shape of an older temporary name (which a sysop's own file
// may have too), are only named.
struct LeftBehind {
  std::vector<std::string> removed;
  std::vector<std::string> backups;
  std::vector<std::string> others;
};
LeftBehind ClearLeftBehind(const std::string& host_target, const std::string& host_backup);

}  // namespace quilltag::platform
