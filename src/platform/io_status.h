// The runtime error numbers, and the outcome of a file or console operation:
// none, or the number with the host's own code for the failure.
#pragma once

#include <string>

namespace quilltag::platform {

// The numbers a run ends with when an operation fails: the DOS codes of a
// failed open or create, the run-time's own for short records, the device
// errors from 150 on, and a heap that cannot give the command line's copy.
enum class ErrorNumber : int {
  kNone = 0,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kReadShort = 100,
  kWriteShort = 101,
  kWriteProtected = 150,
  kDeviceError = 162,
  kHeapOverflow = 203,
  // Not a runtime error: a wait that the operator's break ended. The run
  // then ends as a break does.
  kInterrupted = 0x7FFF,
};

inline int ExitCodeOf(ErrorNumber number) { return static_cast<int>(number); }

// host_code: an errno, or a Windows error code; 0 when the host gave none
// (a short read or write, say).
struct IoStatus {
  ErrorNumber number = ErrorNumber::kNone;
  int host_code = 0;
  bool Failed() const { return number != ErrorNumber::kNone; }
};

inline constexpr IoStatus kIoOk{};

// The host's own words for a failure (its text for the code); empty when
// the host gave no code.
std::string FailureReason(const IoStatus& status);

}  // namespace quilltag::platform
