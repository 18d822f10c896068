// The system calls the Windows files make, and the few helpers the files
// and the replace share. Every system call of a file operation goes through
// the wrappers in `sys`, which ask the fault seam first.
#pragma once

#include "platform/win32/errors.h"

#include <cstdint>
#include <string_view>

#include "platform/file_faults.h"
#include "platform/files.h"

namespace quilltag::platform {

struct FileAccess {
  static std::intptr_t& Handle(File& f) { return f.handle_; }
  static std::intptr_t Handle(const File& f) { return f.handle_; }
};

inline HANDLE H(const File& f) { return reinterpret_cast<HANDLE>(FileAccess::Handle(f)); }

inline IoStatus Adopt(File& file, HANDLE h) {
  FileAccess::Handle(file) = reinterpret_cast<std::intptr_t>(h);
  return kIoOk;
}

// The failure of the system call just made, as the last error tells it.
inline IoStatus StatusFromLastError(bool writing) { return StatusFromWin32(::GetLastError(), writing); }

inline bool HasNul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// Each asks the fault seam before it is made: an injected failure sets the
// last error and fails the call, an injected short read or write moves half
// the bytes asked for.
namespace sys {

inline bool Fails(FileOp op) {
  const auto f = NextFileCall(op);
  if (!f || f->short_io) return false;
  ::SetLastError(static_cast<DWORD>(f->host_error));
  return true;
}

// The count to ask for, or 0 when the call is to fail.
inline DWORD ShortenedCount(FileOp op, DWORD count) {
  const auto f = NextFileCall(op);
  if (f && !f->short_io) {
    ::SetLastError(static_cast<DWORD>(f->host_error));
    return 0;
  }
  return f && count > 1 ? count / 2 : count;
}

inline HANDLE Create(FileOp op, const char* name, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  if (Fails(op)) return INVALID_HANDLE_VALUE;
  return ::CreateFileA(name, access, share, nullptr, disposition, flags, nullptr);
}

inline BOOL Read(HANDLE h, void* buffer, DWORD count, DWORD* got) {
  const DWORD n = ShortenedCount(FileOp::kRead, count);
  if (n == 0 && count > 0) return FALSE;
  return ::ReadFile(h, buffer, n, got, nullptr);
}

inline BOOL Write(HANDLE h, const void* buffer, DWORD count, DWORD* put) {
  const DWORD n = ShortenedCount(FileOp::kWrite, count);
  if (n == 0 && count > 0) return FALSE;
  return ::WriteFile(h, buffer, n, put, nullptr);
}

inline BOOL Size(HANDLE h, LARGE_INTEGER* size) { return Fails(FileOp::kSize) ? FALSE : ::GetFileSizeEx(h, size); }

inline DWORD Type(HANDLE h) {
  if (Fails(FileOp::kQuery)) return FILE_TYPE_UNKNOWN;
  return ::GetFileType(h);
}

inline DWORD Attributes(const char* name) {
  if (Fails(FileOp::kQuery)) return INVALID_FILE_ATTRIBUTES;
  return ::GetFileAttributesA(name);
}

inline BOOL Identity(HANDLE h, BY_HANDLE_FILE_INFORMATION* info) {
  return Fails(FileOp::kQuery) ? FALSE : ::GetFileInformationByHandle(h, info);
}

inline BOOL Truncate(HANDLE h, std::uint64_t size) {
  if (Fails(FileOp::kTruncate)) return FALSE;
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(size);
  return ::SetFilePointerEx(h, at, nullptr, FILE_BEGIN) && ::SetEndOfFile(h);
}

inline BOOL Close(HANDLE h) {
  if (Fails(FileOp::kClose)) {
    const DWORD err = ::GetLastError();
    ::CloseHandle(h);  // the handle is gone either way, as with a real failure
    ::SetLastError(err);
    return FALSE;
  }
  return ::CloseHandle(h);
}

inline BOOL Move(const char* from, const char* to) {
  return Fails(FileOp::kRename) ? FALSE : ::MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING);
}

// The replace that keeps the replaced file's attributes and access lists;
// the replaced file takes the backup's name.
inline BOOL Replace(const char* target, const char* from, const char* backup) {
  return Fails(FileOp::kRename) ? FALSE
                                : ::ReplaceFileA(target, from, backup, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
}

inline BOOL Sync(HANDLE h) { return Fails(FileOp::kSync) ? FALSE : ::FlushFileBuffers(h); }

inline BOOL Delete(const char* name) { return Fails(FileOp::kRemove) ? FALSE : ::DeleteFileA(name); }

}  // namespace sys

// Another program holds the file without sharing it, or a lock of it.
inline bool IsSharingViolation(DWORD err) { return err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION; }

}  // namespace quilltag::platform
