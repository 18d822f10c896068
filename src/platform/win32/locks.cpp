// Windows locks: a lock of one byte beyond every file's end (LockFileEx),
// shared or exclusive, and a file that another program holds without
// sharing waited for.
#include "platform/locks.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/runtime.h"
#include "platform/test_seam.h"
#include "platform/win32/system_calls.h"

namespace quilltag::platform {

std::uint32_t LockWaitMs() { return Seam().lock_wait_ms.value_or(kLockWaitMs); }

namespace {

// The lock of a run on the area file: one byte far beyond any file's end,
// which no read or write of the file meets, shared or exclusive.
bool TakeAreaLock(HANDLE h, AreaLock lock) {
  OVERLAPPED at{};
  at.Offset = 0xFFFFFFFEu;
  at.OffsetHigh = 0x7FFFFFFFu;
  const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (lock == AreaLock::kExclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  return ::LockFileEx(h, flags, 0, 1, 0, &at) != 0;
}

}  // namespace

IoStatus OpenLockedForReading(std::string_view dos_name, AreaLock lock, File& file, std::uint32_t& waited_ms,
                              LockNotes* notes) {
  waited_ms = 0;
  if (HasNul(dos_name)) return StatusFromWin32(ERROR_FILE_NOT_FOUND, false);
  const DWORD start = ::GetTickCount();
  const std::uint32_t most = LockWaitMs();
  const auto waited = [start] { return static_cast<std::uint32_t>(::GetTickCount() - start); };
  // Only a wait for a file or a lock another held counts as one; the clock
  // moves in steps of some 16 ms, which an open alone may cross.
  bool held = false;
  const std::string name(dos_name);
  for (;;) {
    // Writers are kept out; the file may still be replaced (its name taken
    // by the new file) while it is read, as the run that holds it does.
    const HANDLE h = sys::Create(FileOp::kOpen, name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD err = ::GetLastError();
      // IMAIL, or an editor, holds the file for a while: it is tried again.
      if (IsSharingViolation(err) && waited() >= most) waited_ms = waited();
      if (!IsSharingViolation(err) || waited() >= most) return StatusFromWin32(err, false);
      held = true;
      Pause(1000);
      if (BreakPending()) return IoStatus{ErrorNumber::kInterrupted, 0};
      continue;
    }
    File opened;
    Adopt(opened, h);
    if (sys::Type(h) != FILE_TYPE_DISK) {
      // A pipe or a device is read as it comes: nothing to lock.
      waited_ms = held ? waited() : 0;
      FileAccess::Handle(opened) = File::kNoHandle;
      return Adopt(file, h);
    }
    while (!TakeAreaLock(h, lock)) {
      if (::GetLastError() != ERROR_LOCK_VIOLATION && ::GetLastError() != ERROR_IO_PENDING) break;  // no locks here
      // The lock of a byte beyond every file's end is QUILLTAG's alone.
      if (notes != nullptr) notes->quilltag = true;
      if (waited() >= most) {
        waited_ms = waited();
        return IoStatus{ErrorNumber::kAccessDenied, ERROR_LOCK_VIOLATION};
      }
      held = true;
      Pause(50);
      if (BreakPending()) return IoStatus{ErrorNumber::kInterrupted, 0};
    }
    waited_ms = held ? std::max<std::uint32_t>(waited(), 1) : 0;
    // The name may lead to another file by now: the run that held the lock
    // put its new file in the old one's place. That one is locked instead.
    if (!IsSameFile(opened, name)) continue;
    FileAccess::Handle(opened) = File::kNoHandle;
    return Adopt(file, h);
  }
}

bool IsHeldByAnother(const IoStatus& status) {
  return status.host_code == ERROR_LOCK_VIOLATION || status.host_code == ERROR_SHARING_VIOLATION;
}

}  // namespace quilltag::platform

namespace quilltag::platform {

namespace {
// The mark a QUILLTAG run writes into a lock file it makes.
constexpr std::string_view kLockFileMark = "QUILLTAG ";
}  // namespace

IoStatus MakeLockFile(std::string_view dos_name, bool& made) {
  made = false;
  if (HasNul(dos_name)) return StatusFromWin32(ERROR_FILE_NOT_FOUND, true);
  const std::string name(dos_name);
  // CREATE_NEW: never one that stands, a link included.
  const HANDLE h = sys::Create(FileOp::kCreate, name.c_str(), GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = ::GetLastError();
    return err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS ? IoStatus{} : StatusFromWin32(err, true);
  }
  made = true;
  const std::string mark = std::string(kLockFileMark) + std::to_string(::GetCurrentProcessId()) + "\r\n";
  DWORD put = 0;
  const bool written = sys::Write(h, mark.data(), static_cast<DWORD>(mark.size()), &put) && put == mark.size();
  const DWORD saved = ::GetLastError();
  if (!sys::Close(h) || !written) {
    (void)::DeleteFileA(name.c_str());
    made = false;
    return StatusFromWin32(written ? ::GetLastError() : saved, true);
  }
  return {};
}

LockFileLook LookAtLockFile(std::string_view lock_name, std::string_view file_name) {
  (void)file_name;
  LockFileLook look;
  const std::string name(lock_name);
  const HANDLE h = ::CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = ::GetLastError();
    look.gone = err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND;
    return look;
  }
  char text[64] = {};
  DWORD got = 0;
  const BOOL read = ::ReadFile(h, text, sizeof text - 1, &got, nullptr);
  ::CloseHandle(h);
  if (!read || got == 0) return look;
  const std::string_view mark(text, got);
  if (mark.substr(0, kLockFileMark.size()) != kLockFileMark) return look;
  const unsigned long pid = std::strtoul(text + kLockFileMark.size(), nullptr, 10);
  if (pid == 0) return look;
  // A run that is gone leaves no process of its number that still runs.
  const HANDLE process = ::OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) {
    look.left_by_stopped = ::GetLastError() == ERROR_INVALID_PARAMETER;
    return look;
  }
  DWORD code = 0;
  look.left_by_stopped = ::GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
  ::CloseHandle(process);
  return look;
}

}  // namespace quilltag::platform
