// The file fault seam.
#include "platform/file_faults.h"

#include <array>

namespace quilltag::platform {
namespace {
std::optional<FileFault> g_fault;
std::array<std::uint32_t, kFileOpCount> g_calls{};
}  // namespace

const char* FileOpName(FileOp op) {
  static constexpr const char* kNames[kFileOpCount] = {"open", "create", "read", "write",
                                                       "size", "close",  "rename", "lock"};
  return kNames[static_cast<int>(op)];
}

void SetFileFault(std::optional<FileFault> fault) {
  g_fault = fault;
  g_calls.fill(0);
}

bool FileFaultArmed() { return g_fault.has_value(); }

std::optional<Injected> NextFileCall(FileOp op) {
  const std::uint32_t n = ++g_calls[static_cast<int>(op)];
  if (!g_fault || g_fault->op != op || g_fault->nth != n) return std::nullopt;
  if (g_fault->on_call != nullptr) g_fault->on_call();
  if (g_fault->host_error == 0 && !g_fault->short_io) return std::nullopt;
  return Injected{g_fault->host_error, g_fault->short_io};
}

std::uint32_t FileCallCount(FileOp op) { return g_calls[static_cast<int>(op)]; }

}  // namespace quilltag::platform
