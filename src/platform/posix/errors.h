// What every POSIX file of the platform shares: the one mapping from an
// errno to the program's runtime error number, and the one way a system
// call is made again after a signal.
#pragma once

#include <cerrno>

#include "platform/io_status.h"
#include "platform/runtime.h"

namespace quilltag::platform {

// writing: the failure came from a write, where a full disk or a size limit
// reads as 101 (a record or console write that fails for room).
inline IoStatus StatusFromErrno(int err, bool writing) {
  ErrorNumber n = ErrorNumber::kDeviceError;
  switch (err) {
    case ENOENT: n = ErrorNumber::kFileNotFound; break;
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: n = ErrorNumber::kPathNotFound; break;
    case EMFILE: case ENFILE: n = ErrorNumber::kTooManyOpenFiles; break;
    case EACCES: case EPERM: case EISDIR: case ETXTBSY: case EBUSY: n = ErrorNumber::kAccessDenied; break;
    case EWOULDBLOCK: n = ErrorNumber::kAccessDenied; break;  // a lock held by another program
    case EROFS: n = ErrorNumber::kWriteProtected; break;
    case ENOSPC: case EDQUOT: case EFBIG: n = writing ? ErrorNumber::kWriteShort : ErrorNumber::kDeviceError; break;
    case EINTR: n = ErrorNumber::kInterrupted; break;  // only a pending break leaves a call interrupted
    default: break;
  }
  return IoStatus{n, err};
}

// Makes the call again while a signal interrupts it, unless the operator's
// break is pending: then the wait ends, with -1 and errno EINTR.
template <typename Call>
auto RetryAfterSignal(Call call) {
  for (;;) {
    const auto rc = call();
    if (rc != -1 || errno != EINTR || BreakPending()) return rc;
  }
}

}  // namespace quilltag::platform
