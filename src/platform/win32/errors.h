// The one mapping from a Windows error code to the program's runtime error
// number.
#pragma once

namespace quilltag::platform {

// writing: the failure came from a write, where a full disk reads as 101.
// The code is kept for the reason line.
int ErrorNumberFromWin32(unsigned long err, bool writing);

}  // namespace quilltag::platform
