// A seam over the host's file operations: a test or a fuzz target names an
// operation and the Nth call of it (in the test seam), and that call fails
// with a given host error (an errno, or a Windows error code) or comes back
// short. The host layer asks NextFileCall before every system call it makes
// for a file.
#pragma once

#include <cstdint>
#include <optional>

namespace quilltag::platform {

// kQuery: a look at a name or an open file (exists, which file, what kind);
// kTruncate: a file cut to a size; kRemove: a name removed; kSync: a file or
// folder sent to the disk; kLink: a second name made for a file.
enum class FileOp : std::uint8_t {
  kOpen, kCreate, kRead, kWrite, kSize, kClose, kRename, kLock, kQuery, kTruncate, kRemove, kSync, kLink
};
inline constexpr int kFileOpCount = 13;
const char* FileOpName(FileOp op);

struct FileFault {
  FileOp op = FileOp::kOpen;
  std::uint32_t nth = 1;  // counted from 1 since the seam's counts were reset
  int host_error = 0;     // the error the call fails with, unless short_io
  bool short_io = false;  // a read or write that moves fewer bytes than asked
  // Called when the Nth call is made; with no error and no short_io the call
  // then goes ahead as usual (a test arms a break there, say).
  void (*on_call)() = nullptr;
};

// What the host layer does with the call it is about to make.
struct Injected {
  int host_error = 0;
  bool short_io = false;
};

// Counts the call of op; gives what the armed fault makes of it.
std::optional<Injected> NextFileCall(FileOp op);

}  // namespace quilltag::platform
