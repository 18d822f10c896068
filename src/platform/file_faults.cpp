// The file fault seam and the test seam that holds it.
#include "platform/file_faults.h"

#include "platform/test_seam.h"

namespace quilltag::platform {

// Keeps one seam for the whole process, counts the file calls of each kind in it, and turns the
// call that an armed fault names into an injected result.
TestSeam& Seam() {
  static TestSeam seam;
  return seam;
}

void ResetSeam() { Seam() = TestSeam{}; }

const char* FileOpName(FileOp op) {
  static constexpr const char* kNames[kFileOpCount] = {"open",   "create", "read",  "write",
                                                       "size",   "close",  "rename", "lock",
                                                       "query",  "truncate", "remove", "sync",
                                                       "link"};
  return kNames[static_cast<int>(op)];
}

std::optional<Injected> NextFileCall(FileOp op) {
  TestSeam& seam = Seam();
  const std::uint32_t n = ++seam.file_calls[static_cast<int>(op)];
  if (!seam.file_fault || seam.file_fault->op != op || seam.file_fault->nth != n) return std::nullopt;
  const FileFault fault = *seam.file_fault;
  // The follow-up fault moves up before on_call runs, so a fault armed by the callback is not
  // overwritten. Counts carry on: after a fault at read 2, a follow-up for read needs nth 3 to hit
  // the next one.
  seam.file_fault = seam.then_fault;
  seam.then_fault.reset();
  if (fault.on_call != nullptr) fault.on_call();
  if (fault.host_error == 0 && !fault.short_io) return std::nullopt;
  return Injected{fault.host_error, fault.short_io};
}

}  // namespace quilltag::platform
