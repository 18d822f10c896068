// Windows files: names as the host takes them, and share modes that keep
// writers out while a file is read.
//
// Every system call of a file operation goes through the wrappers in `sys`
// below, which ask the fault seam first. Only the close of a file dropped
// unclosed, on the way out of a run that has already failed, and of the
// handle that tells which file a name is, are made directly: neither can
// change the outcome.
#include "platform/win32/errors.h"

#include <string>

#include "platform/file_faults.h"
#include "platform/files.h"

namespace quilltag::platform {

struct FileAccess {
  static std::intptr_t& Handle(File& f) { return f.handle_; }
  static std::intptr_t Handle(const File& f) { return f.handle_; }
};

File::~File() {
  if (handle_ != kNoHandle) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

namespace {

HANDLE H(const File& f) { return reinterpret_cast<HANDLE>(FileAccess::Handle(f)); }

IoStatus Adopt(File& file, HANDLE h) {
  FileAccess::Handle(file) = reinterpret_cast<std::intptr_t>(h);
  return kIoOk;
}

IoStatus Failed(bool writing) { return StatusFromWin32(::GetLastError(), writing); }

// The system calls for files. Each asks the fault seam before it is made:
// an injected failure sets the last error and fails the call, an injected
// short read or write moves half the bytes asked for.
namespace sys {

bool Fails(FileOp op) {
  const auto f = NextFileCall(op);
  if (!f || f->short_io) return false;
  ::SetLastError(static_cast<DWORD>(f->host_error));
  return true;
}

// The count to ask for, or 0 when the call is to fail.
DWORD ShortenedCount(FileOp op, DWORD count) {
  const auto f = NextFileCall(op);
  if (f && !f->short_io) {
    ::SetLastError(static_cast<DWORD>(f->host_error));
    return 0;
  }
  return f && count > 1 ? count / 2 : count;
}

HANDLE Create(FileOp op, const char* name, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  if (Fails(op)) return INVALID_HANDLE_VALUE;
  return ::CreateFileA(name, access, share, nullptr, disposition, flags, nullptr);
}

BOOL Read(HANDLE h, void* buffer, DWORD count, DWORD* got) {
  const DWORD n = ShortenedCount(FileOp::kRead, count);
  if (n == 0 && count > 0) return FALSE;
  return ::ReadFile(h, buffer, n, got, nullptr);
}

BOOL Write(HANDLE h, const void* buffer, DWORD count, DWORD* put) {
  const DWORD n = ShortenedCount(FileOp::kWrite, count);
  if (n == 0 && count > 0) return FALSE;
  return ::WriteFile(h, buffer, n, put, nullptr);
}

BOOL Size(HANDLE h, LARGE_INTEGER* size) { return Fails(FileOp::kSize) ? FALSE : ::GetFileSizeEx(h, size); }

DWORD Type(HANDLE h) {
  if (Fails(FileOp::kQuery)) return FILE_TYPE_UNKNOWN;
  return ::GetFileType(h);
}

DWORD Attributes(const char* name) {
  if (Fails(FileOp::kQuery)) return INVALID_FILE_ATTRIBUTES;
  return ::GetFileAttributesA(name);
}

BOOL Identity(HANDLE h, BY_HANDLE_FILE_INFORMATION* info) {
  return Fails(FileOp::kQuery) ? FALSE : ::GetFileInformationByHandle(h, info);
}

BOOL Truncate(HANDLE h, std::uint64_t size) {
  if (Fails(FileOp::kTruncate)) return FALSE;
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(size);
  return ::SetFilePointerEx(h, at, nullptr, FILE_BEGIN) && ::SetEndOfFile(h);
}

BOOL Close(HANDLE h) {
  if (Fails(FileOp::kClose)) {
    const DWORD err = ::GetLastError();
    ::CloseHandle(h);  // the handle is gone either way, as with a real failure
    ::SetLastError(err);
    return FALSE;
  }
  return ::CloseHandle(h);
}

BOOL Move(const char* from, const char* to) {
  return Fails(FileOp::kRename) ? FALSE : ::MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING);
}

// The replace that keeps the replaced file's attributes and access lists;
// the replaced file takes the backup's name.
BOOL Replace(const char* target, const char* from, const char* backup) {
  return Fails(FileOp::kRename) ? FALSE
                                : ::ReplaceFileA(target, from, backup, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
}

BOOL Sync(HANDLE h) { return Fails(FileOp::kSync) ? FALSE : ::FlushFileBuffers(h); }

BOOL Delete(const char* name) { return Fails(FileOp::kRemove) ? FALSE : ::DeleteFileA(name); }

}  // namespace sys

bool HasNul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// At most 1 GiB a call: the counts are 32-bit.
DWORD Ask(std::size_t left) { return left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left); }

}  // namespace

std::string HostName(std::string_view dos_name) { return std::string(dos_name); }

bool IsExistingFile(std::string_view dos_name) {
  if (dos_name.empty() || HasNul(dos_name)) return false;
  const DWORD attributes = sys::Attributes(std::string(dos_name).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

IoStatus OpenForReading(std::string_view dos_name, File& file) {
  if (HasNul(dos_name)) return StatusFromWin32(ERROR_FILE_NOT_FOUND, false);
  // Others may read the file meanwhile; a program that has it open for
  // writing makes the open fail, and one cannot open it for writing later.
  const HANDLE h = sys::Create(FileOp::kOpen, std::string(dos_name).c_str(), GENERIC_READ, FILE_SHARE_READ,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  if (h == INVALID_HANDLE_VALUE) return Failed(false);
  return Adopt(file, h);
}

IoStatus CreateForWriting(std::string_view dos_name, File& file) {
  if (HasNul(dos_name)) return StatusFromWin32(ERROR_FILE_NOT_FOUND, false);
  const HANDLE h = sys::Create(FileOp::kCreate, std::string(dos_name).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
  if (h == INVALID_HANDLE_VALUE) return Failed(false);
  return Adopt(file, h);
}

IoStatus FindUpdateTarget(std::string_view dos_name, UpdateTarget& target) {
  target = {};
  if (HasNul(dos_name)) return StatusFromWin32(ERROR_FILE_NOT_FOUND, false);
  target.host_name.assign(dos_name);
  const DWORD attributes = sys::Attributes(target.host_name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return Failed(false);
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) target.refusal = UpdateTarget::Refusal::kNotAFile;
  // The name with the extension .BAK; Windows finds a backup in any case.
  const std::size_t folder = target.host_name.find_last_of("\\/:");
  const std::size_t name_at = folder == std::string::npos ? 0 : folder + 1;
  const std::size_t dot = target.host_name.rfind('.');
  const bool has_extension = dot != std::string::npos && dot > name_at;
  target.backup_name = (has_extension ? target.host_name.substr(0, dot) : target.host_name) + ".BAK";
  if (::lstrcmpiA(target.backup_name.c_str(), target.host_name.c_str()) == 0) target.backup_name += ".BAK";
  return kIoOk;
}

IoStatus CreateTemporaryBeside(const std::string& host_target, const File& /*like*/, File& file,
                               std::string& host_name) {
  // The name is only hard to guess; what makes it safe is that it is created
  // new, never opened where it exists. The replace at the end gives the file
  // the attributes and access lists of the one it replaces.
  static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  LARGE_INTEGER counter;
  ::QueryPerformanceCounter(&counter);
  unsigned long long seed = static_cast<unsigned long long>(counter.QuadPart) ^ ::GetTickCount() ^
                            (static_cast<unsigned long long>(::GetCurrentProcessId()) << 32);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = host_target;
    name += '.';
    for (int i = 0; i < 6; ++i) {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      name += kDigits[(seed >> 33) % 36];
    }
    const HANDLE h = sys::Create(FileOp::kCreate, name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL);
    if (h != INVALID_HANDLE_VALUE) {
      host_name = name;
      return Adopt(file, h);
    }
    if (::GetLastError() != ERROR_FILE_EXISTS) break;
  }
  return Failed(false);
}

IoStatus ReadBytes(File& file, void* buffer, std::size_t count, std::size_t& got) {
  got = 0;
  auto* p = static_cast<char*>(buffer);
  while (got < count) {
    DWORD n = 0;
    if (!sys::Read(H(file), p + got, Ask(count - got), &n)) {
      const DWORD err = ::GetLastError();
      if (err == ERROR_BROKEN_PIPE || err == ERROR_HANDLE_EOF) break;  // the writer is done
      return StatusFromWin32(err, false);
    }
    if (n == 0) break;
    got += n;
  }
  return kIoOk;
}

IoStatus WriteBytes(File& file, const void* buffer, std::size_t count, std::size_t& written) {
  const auto* p = static_cast<const char*>(buffer);
  written = 0;
  while (written < count) {
    DWORD n = 0;
    if (!sys::Write(H(file), p + written, Ask(count - written), &n)) return Failed(true);
    if (n == 0) return StatusFromWin32(ERROR_DISK_FULL, true);
    written += n;
  }
  return kIoOk;
}

void TruncateFile(File& file, std::uint64_t size) { (void)sys::Truncate(H(file), size); }

// Windows sets no room aside ahead of the writes here; the hint is taken as
// given and nothing is done.
void ReserveRoomFor(File& /*file*/, const File& /*like*/) {}

IoStatus FileSize(const File& file, std::uint64_t& size) {
  size = kNoSize;
  if (sys::Type(H(file)) != FILE_TYPE_DISK) return kIoOk;
  LARGE_INTEGER s;
  if (!sys::Size(H(file), &s)) return Failed(false);
  size = static_cast<std::uint64_t>(s.QuadPart);
  return kIoOk;
}

IoStatus SyncFile(File& file) {
  if (!sys::Sync(H(file))) return Failed(true);
  return kIoOk;
}

IoStatus CloseFile(File& file) {
  const HANDLE h = H(file);
  FileAccess::Handle(file) = File::kNoHandle;
  if (h == INVALID_HANDLE_VALUE) return kIoOk;
  if (!sys::Close(h)) return Failed(true);
  return kIoOk;
}

bool IsSameFile(const File& file, std::string_view dos_name) {
  if (HasNul(dos_name)) return false;
  // Only a name that is not there is surely another file: when the host
  // cannot tell, the new records go beside the file, which is safe either way.
  BY_HANDLE_FILE_INFORMATION open_info;
  if (!sys::Identity(H(file), &open_info)) return true;
  // Asking for no access at all opens a file whatever others hold on it.
  const HANDLE h = sys::Create(FileOp::kQuery, std::string(dos_name).c_str(), 0,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = ::GetLastError();
    return err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND;
  }
  BY_HANDLE_FILE_INFORMATION named_info;
  const bool known = sys::Identity(h, &named_info) != 0;
  ::CloseHandle(h);
  if (!known) return true;
  return open_info.dwVolumeSerialNumber == named_info.dwVolumeSerialNumber &&
         open_info.nFileIndexHigh == named_info.nFileIndexHigh && open_info.nFileIndexLow == named_info.nFileIndexLow;
}

IoStatus PutInPlace(const std::string& host_from, const std::string& host_target, std::string& backup,
                    std::string& failed_name) {
  if (backup.empty()) {
    // No backup: a move over the old name, which is also right where that
    // name is not there at all.
    if (sys::Move(host_from.c_str(), host_target.c_str())) return kIoOk;
    failed_name = host_target;
    return Failed(true);
  }
  if (sys::Replace(host_target.c_str(), host_from.c_str(), backup.c_str())) return kIoOk;
  const DWORD err = ::GetLastError();
  // The old file has been moved aside (to the backup, when one is named)
  // but the new one could not take its name: one more move puts it there.
  if (err == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 && sys::Move(host_from.c_str(), host_target.c_str())) {
    return kIoOk;
  }
  failed_name = err == ERROR_UNABLE_TO_REMOVE_REPLACED ? backup : host_target;
  return StatusFromWin32(err, true);
}

void RemoveHostFile(const std::string& host_name) { (void)sys::Delete(host_name.c_str()); }

}  // namespace quilltag::platform
