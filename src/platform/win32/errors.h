// The one mapping from a Windows error code to the program's runtime error
// number, shared by the Windows files of the platform.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/io_status.h"

namespace quilltag::platform {

// writing: the failure came from a write, where a full disk reads as 101.
inline IoStatus StatusFromWin32(DWORD err, bool writing) {
  ErrorNumber n = ErrorNumber::kDeviceError;
  switch (err) {
    case ERROR_FILE_NOT_FOUND: n = ErrorNumber::kFileNotFound; break;
    case ERROR_PATH_NOT_FOUND: case ERROR_INVALID_NAME: case ERROR_FILENAME_EXCED_RANGE:
      n = ErrorNumber::kPathNotFound; break;
    case ERROR_TOO_MANY_OPEN_FILES: n = ErrorNumber::kTooManyOpenFiles; break;
    case ERROR_ACCESS_DENIED: case ERROR_SHARING_VIOLATION: case ERROR_LOCK_VIOLATION:
      n = ErrorNumber::kAccessDenied; break;
    case ERROR_HANDLE_DISK_FULL: case ERROR_DISK_FULL:
      n = writing ? ErrorNumber::kWriteShort : ErrorNumber::kDeviceError; break;
    case ERROR_WRITE_PROTECT: n = ErrorNumber::kWriteProtected; break;
    default: break;
  }
  return IoStatus{n, static_cast<int>(err)};
}

}  // namespace quilltag::platform
