// Windows files: names as the host takes them, share modes that keep
// writers out while a file is read, and the one mapping from Windows error
// codes to the program's runtime error numbers.
//
// Every system call made for a file goes through the wrappers in `sys`
// below, which ask the fault seam first.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// windows.h names its own ReplaceFile as a macro; ours is another.
#undef ReplaceFile

#include <string>

#include "platform/file_faults.h"
#include "platform/files.h"
#include "platform/win32/errors.h"

namespace quilltag::platform {

namespace {
DWORD g_last_error = 0;
}  // namespace

int ErrorNumberFromWin32(unsigned long err, bool writing) {
  g_last_error = err;
  switch (err) {
    case ERROR_FILE_NOT_FOUND: return 2;
    case ERROR_PATH_NOT_FOUND: return 3;
    case ERROR_TOO_MANY_OPEN_FILES: return 4;
    case ERROR_ACCESS_DENIED: return 5;
    case ERROR_SHARING_VIOLATION: case ERROR_LOCK_VIOLATION: return 5;
    case ERROR_INVALID_NAME: case ERROR_FILENAME_EXCED_RANGE: return 3;
    case ERROR_HANDLE_DISK_FULL: case ERROR_DISK_FULL: return writing ? kErrorWriteShort : 162;
    case ERROR_WRITE_PROTECT: return 150;
    default: return 162;
  }
}

std::string LastFailureReason() {
  if (g_last_error == 0) return "";
  if (g_last_error == ERROR_SHARING_VIOLATION || g_last_error == ERROR_LOCK_VIOLATION) {
    return "in use by another program";
  }
  char* text = nullptr;
  const DWORD n = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      g_last_error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string reason = n > 0 && text != nullptr ? std::string(text, n) : "error " + std::to_string(g_last_error);
  if (text != nullptr) ::LocalFree(text);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.' ||
                             reason.back() == ' ')) {
    reason.pop_back();
  }
  return reason;
}

void ForgetFailureReason() { g_last_error = 0; }

struct FileAccess {
  static std::intptr_t& Handle(File& f) { return f.handle_; }
  static std::intptr_t Handle(const File& f) { return f.handle_; }
};

namespace {

HANDLE H(const File& f) { return reinterpret_cast<HANDLE>(FileAccess::Handle(f)); }

int Adopt(File& file, HANDLE h) {
  FileAccess::Handle(file) = reinterpret_cast<std::intptr_t>(h);
  return 0;
}

// The system calls for files, each asking the fault seam before it is made.
namespace sys {

HANDLE Create(FileOp op, const char* name, DWORD access, DWORD share, DWORD disposition) {
  if (auto f = NextFileCall(op); f && !f->short_io) {
    ::SetLastError(static_cast<DWORD>(f->host_error));
    return INVALID_HANDLE_VALUE;
  }
  return ::CreateFileA(name, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

BOOL Read(HANDLE h, void* buffer, DWORD count, DWORD* got) {
  if (auto f = NextFileCall(FileOp::kRead)) {
    if (!f->short_io) {
      ::SetLastError(static_cast<DWORD>(f->host_error));
      return FALSE;
    }
    if (count > 1) count /= 2;
  }
  return ::ReadFile(h, buffer, count, got, nullptr);
}

BOOL Write(HANDLE h, const void* buffer, DWORD count, DWORD* put) {
  if (auto f = NextFileCall(FileOp::kWrite)) {
    if (!f->short_io) {
      ::SetLastError(static_cast<DWORD>(f->host_error));
      return FALSE;
    }
    if (count > 1) count /= 2;
  }
  return ::WriteFile(h, buffer, count, put, nullptr);
}

BOOL Size(HANDLE h, LARGE_INTEGER* size) {
  if (auto f = NextFileCall(FileOp::kSize); f && !f->short_io) {
    ::SetLastError(static_cast<DWORD>(f->host_error));
    return FALSE;
  }
  return ::GetFileSizeEx(h, size);
}

BOOL Close(HANDLE h) {
  if (auto f = NextFileCall(FileOp::kClose); f && !f->short_io) {
    ::CloseHandle(h);  // the handle is gone either way, as with a real failure
    ::SetLastError(static_cast<DWORD>(f->host_error));
    return FALSE;
  }
  return ::CloseHandle(h);
}

BOOL Move(const char* from, const char* to) {
  if (auto f = NextFileCall(FileOp::kRename); f && !f->short_io) {
    ::SetLastError(static_cast<DWORD>(f->host_error));
    return FALSE;
  }
  return ::MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING);
}

}  // namespace sys

bool HasNul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

}  // namespace

File::~File() {
  if (handle_ != kNoHandle) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

std::string HostName(std::string_view dos_name) { return std::string(dos_name); }

bool IsExistingFile(std::string_view dos_name) {
  if (dos_name.empty() || HasNul(dos_name)) return false;
  const DWORD attributes = ::GetFileAttributesA(std::string(dos_name).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

int OpenForReading(std::string_view dos_name, File& file) {
  if (HasNul(dos_name)) return ErrorNumberFromWin32(ERROR_FILE_NOT_FOUND, false);
  // Others may read the file meanwhile; a program that has it open for
  // writing makes the open fail, and one cannot open it for writing later.
  const HANDLE h = sys::Create(FileOp::kOpen, std::string(dos_name).c_str(), GENERIC_READ, FILE_SHARE_READ,
                               OPEN_EXISTING);
  if (h == INVALID_HANDLE_VALUE) return ErrorNumberFromWin32(::GetLastError(), false);
  return Adopt(file, h);
}

int CreateForWriting(std::string_view dos_name, File& file) {
  if (HasNul(dos_name)) return ErrorNumberFromWin32(ERROR_FILE_NOT_FOUND, false);
  const HANDLE h = sys::Create(FileOp::kCreate, std::string(dos_name).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                               CREATE_ALWAYS);
  if (h == INVALID_HANDLE_VALUE) return ErrorNumberFromWin32(::GetLastError(), false);
  return Adopt(file, h);
}

int CreateTemporaryBeside(std::string_view dos_name, File& file, std::string& host_name) {
  static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  unsigned long long seed = ::GetTickCount64() ^ (static_cast<unsigned long long>(::GetCurrentProcessId()) << 20);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name(dos_name);
    name += '.';
    for (int i = 0; i < 6; ++i) {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      name += kDigits[(seed >> 33) % 36];
    }
    const HANDLE h = sys::Create(FileOp::kCreate, name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
    if (h != INVALID_HANDLE_VALUE) {
      host_name = name;
      return Adopt(file, h);
    }
    if (::GetLastError() != ERROR_FILE_EXISTS) break;
  }
  return ErrorNumberFromWin32(::GetLastError(), false);
}

int ReadBytes(File& file, void* buffer, std::size_t count, std::size_t& got) {
  got = 0;
  auto* p = static_cast<char*>(buffer);
  while (got < count) {
    const std::size_t left = count - got;
    const DWORD ask = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
    DWORD n = 0;
    if (!sys::Read(H(file), p + got, ask, &n)) {
      const DWORD err = ::GetLastError();
      if (err == ERROR_BROKEN_PIPE || err == ERROR_HANDLE_EOF) break;  // the writer is done
      return ErrorNumberFromWin32(err, false);
    }
    if (n == 0) break;
    got += n;
  }
  return 0;
}

int WriteBytes(File& file, const void* buffer, std::size_t count, std::size_t& written) {
  const auto* p = static_cast<const char*>(buffer);
  written = 0;
  while (written < count) {
    const std::size_t left = count - written;
    const DWORD ask = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
    DWORD n = 0;
    if (!sys::Write(H(file), p + written, ask, &n)) return ErrorNumberFromWin32(::GetLastError(), true);
    if (n == 0) return ErrorNumberFromWin32(ERROR_DISK_FULL, true);
    written += n;
  }
  return 0;
}

void TruncateFile(File& file, std::uint64_t size) {
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(size);
  if (::SetFilePointerEx(H(file), at, nullptr, FILE_BEGIN)) ::SetEndOfFile(H(file));
}

// Windows sets no room aside ahead of the writes here; the hint is taken as
// given and nothing is done.
void ReserveRoomFor(File& /*file*/, const File& /*like*/) {}

bool ReadBytesAt(const File& file, std::uint64_t offset, void* buffer, std::size_t count, std::size_t& got) {
  got = 0;
  auto* p = static_cast<char*>(buffer);
  while (got < count) {
    const std::size_t left = count - got;
    const DWORD ask = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
    const std::uint64_t at = offset + got;
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD n = 0;
    if (!::ReadFile(H(file), p + got, ask, &n, &where)) return ::GetLastError() == ERROR_HANDLE_EOF;
    if (n == 0) break;
    got += n;
  }
  return true;
}

int SeekTo(File& file, std::uint64_t offset) {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(offset);
  if (!::SetFilePointerEx(H(file), to, nullptr, FILE_BEGIN)) return ErrorNumberFromWin32(::GetLastError(), false);
  return 0;
}

int FileSize(const File& file, std::uint64_t& size) {
  size = 0;
  if (::GetFileType(H(file)) != FILE_TYPE_DISK) return 0;
  LARGE_INTEGER s;
  if (!sys::Size(H(file), &s)) return ErrorNumberFromWin32(::GetLastError(), false);
  size = static_cast<std::uint64_t>(s.QuadPart);
  return 0;
}

int CloseFile(File& file) {
  const HANDLE h = H(file);
  FileAccess::Handle(file) = File::kNoHandle;
  if (h == INVALID_HANDLE_VALUE) return 0;
  if (!sys::Close(h)) return ErrorNumberFromWin32(::GetLastError(), true);
  return 0;
}

bool IsSameFile(const File& file, std::string_view dos_name) {
  if (HasNul(dos_name)) return false;
  BY_HANDLE_FILE_INFORMATION open_info;
  if (!::GetFileInformationByHandle(H(file), &open_info)) return false;
  // Asking for no access at all opens a file whatever others hold on it.
  const HANDLE h = ::CreateFileA(std::string(dos_name).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION named_info;
  const bool ok = ::GetFileInformationByHandle(h, &named_info) != 0;
  ::CloseHandle(h);
  return ok && open_info.dwVolumeSerialNumber == named_info.dwVolumeSerialNumber &&
         open_info.nFileIndexHigh == named_info.nFileIndexHigh && open_info.nFileIndexLow == named_info.nFileIndexLow;
}

bool IsRegularFile(const File& file) { return ::GetFileType(H(file)) == FILE_TYPE_DISK; }

int ReplaceFile(const std::string& host_from, std::string_view dos_name) {
  if (!sys::Move(host_from.c_str(), std::string(dos_name).c_str())) {
    return ErrorNumberFromWin32(::GetLastError(), true);
  }
  return 0;
}

void RemoveHostFile(const std::string& host_name) { ::DeleteFileA(host_name.c_str()); }

}  // namespace quilltag::platform
