// Locks of files that runs share: the area file or a configuration read
// under a shared lock, replaced under an exclusive one, a holder waited for
// as the host allows, and named as far as the host tells.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/io_status.h"

namespace quilltag::platform {

// How a run holds the area file while it reads it: shared, as every run
// that only reads it; exclusive, as the one run at a time that replaces it.
enum class AreaLock { kShared, kExclusive };
// The longest a run waits for a lock another run holds, or (on Windows) for
// a file another program holds without sharing.
inline constexpr std::uint32_t kLockWaitMs = 60000;
std::uint32_t LockWaitMs();  // kLockWaitMs, unless a test makes it shorter
// What the host tells of the holders of a file the run waited for.
struct LockNotes {
  std::string ignored;    // holders not waited for (users who cannot write the file)
  std::string holder;     // the one waited for, where the host tells it: "process 4242 (hpt) of fido's"
  bool quilltag = false;  // that holder is a QUILLTAG run (on Windows: the lock only QUILLTAG takes)
};
// Opens the file for reading under its lock, which stays until the file is
// closed. A lock another run holds (on Windows also a file another program
// holds) is waited for, up to LockWaitMs, and a break ends the wait; the
// file locked is the one the name names once the lock is had, so a run that
// waited on a file another run has since replaced reads the new one.
// waited_ms tells how long the wait was. A wait that timed out gives a
// failure that IsHeldByAnother tells.
// On Linux, where /proc/locks tells who holds a lock, one held only by
// processes of users who cannot write the file is not waited for: the file
// is read without it, and `ignored` names them ("process 99 (flock) of
// nobody's"). An exclusive open then takes turns with other runs through a
// lock file of the program's own beside the file ("<file>.quilltag-lock",
// which only the runner may open).
IoStatus OpenLockedForReading(std::string_view dos_name, AreaLock lock, File& file, std::uint32_t& waited_ms,
                              LockNotes* notes = nullptr);
bool IsHeldByAnother(const IoStatus& status);

// A lock file in the manner of other programs (CrashMail's "<file>.busy"):
// the file is held while the lock file exists. MakeLockFile makes it
// exclusively, never through a link, with the run's mark in it (its
// process); `made` is false when one stands already.
IoStatus MakeLockFile(std::string_view dos_name, bool& made);
// What a lock file that stands tells of its holder.
struct LockFileLook {
  bool gone = false;           // it stands no more
  bool left_by_stopped = false;  // made by a QUILLTAG run of the runner's that is gone
  // Its owner, when a user who may not write `file` (on Linux): it is not
  // waited for.
  std::string owner_who_cannot_write;
};
LockFileLook LookAtLockFile(std::string_view lock_name, std::string_view file_name);

}  // namespace quilltag::platform
