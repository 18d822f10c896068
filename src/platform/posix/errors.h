// The one mapping from a POSIX errno to the program's runtime error number.
#pragma once

namespace quilltag::platform {

// writing: the failure came from a write, where a full disk or a size limit
// reads as 101 (a record or console write that fails for room). The errno is
// kept for the reason line.
int ErrorNumberFromErrno(int err, bool writing);

}  // namespace quilltag::platform
