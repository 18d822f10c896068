// Windows files: names as the host takes them, and share modes that keep
// writers out while a file is read.
//
// Only the close of a file dropped unclosed, on the way out of a run that
// has already failed, and of the handle that tells which file a name is,
// are made directly, not through the fault seam: neither can change the
// outcome.
#include "platform/files.h"

#include "platform/locks.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/runtime.h"
#include "platform/test_seam.h"
#include "platform/win32/system_calls.h"

namespace quilltag::platform {

File::~File() {
  if (handle_ != kNoHandle) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

namespace {

// At most 1 GiB a call: the counts are 32-bit.
DWORD Ask(std::size_t left) { return left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left); }

}  // namespace

std::string HostName(std::string_view dos_name) { return std::string(dos_name); }

std::string ShownName(std::string_view dos_name) { return std::string(dos_name); }

std::string CurrentFolder() {
  char buffer[MAX_PATH + 1];
  const DWORD n = ::GetCurrentDirectoryA(sizeof buffer, buffer);
  if (n == 0 || n > MAX_PATH) return ".";
  return std::string(buffer, n);
}

bool IsExistingFile(std::string_view dos_name) {
  if (dos_name.empty() || HasNul(dos_name)) return false;
  const DWORD attributes = sys::Attributes(std::string(dos_name).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::size_t LongestName() { return MAX_PATH - 1; }

std::int64_t ModificationStamp(std::string_view dos_name) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (HasNul(dos_name) || !::GetFileAttributesExA(std::string(dos_name).c_str(), GetFileExInfoStandard, &data)) {
    return -1;
  }
  return (static_cast<std::int64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
}

std::vector<std::string> FilesNamedBy(std::string_view dos_name) {
  const std::string name(dos_name);
  const std::size_t cut = name.find_last_of("\\/:");
  const std::string folder = cut == std::string::npos ? "" : name.substr(0, cut + 1);
  if (name.find_first_of("*?", folder.size()) == std::string::npos) return {name};
  std::vector<std::string> files;
  WIN32_FIND_DATAA found;
  const HANDLE find = ::FindFirstFileA(name.c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return files;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) files.push_back(found.cFileName);
  } while (::FindNextFileA(find, &found));
  ::FindClose(find);
  std::sort(files.begin(), files.end(),
            [](const std::string& a, const std::string& b) { return ::lstrcmpiA(a.c_str(), b.c_str()) < 0; });
  for (std::string& file : files) file = folder + file;
  return files;
}

bool IsExistingName(std::string_view dos_name) {
  if (dos_name.empty() || HasNul(dos_name)) return false;
  return sys::Attributes(std::string(dos_name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsRegularFile(std::string_view dos_name) {
  if (!IsExistingFile(dos_name)) return false;
  // A device name (CON, NUL, COM1) is no file, wherever it stands.
  const HANDLE h = sys::Create(FileOp::kQuery, std::string(dos_name).c_str(), 0,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS);
  if (h == INVALID_HANDLE_VALUE) return true;  // held by another: the open tells
  const bool disk = ::GetFileType(h) == FILE_TYPE_DISK;
  ::CloseHandle(h);
  return disk;
}

IoStatus OpenUnlockedForReading(std::string_view dos_name, File& file) { return OpenForReading(dos_name, file); }

IoStatus OpenForReading(std::string_view dos_name, File& file) {
  if (HasNul(dos_name)) return StatusFromWin32(ERROR_FILE_NOT_FOUND, false);
  // Others may read the file meanwhile; a program that has it open for
  // writing makes the open fail, and one cannot open it for writing later.
  const HANDLE h = sys::Create(FileOp::kOpen, std::string(dos_name).c_str(), GENERIC_READ, FILE_SHARE_READ,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  if (h == INVALID_HANDLE_VALUE) return StatusFromLastError(false);
  return Adopt(file, h);
}

void Pause(std::uint32_t ms) {
  // In short steps, so that a break is seen soon.
  for (std::uint32_t slept = 0; slept < ms && !BreakPending(); slept += 50) ::Sleep(ms - slept < 50 ? ms - slept : 50);
}


std::string_view TextLineEnd() { return "\r\n"; }

IoStatus AppendWhole(File& file, std::string_view bytes, bool& unlocked) {
  // The lock stands for the file's end: one byte far beyond any end, which
  // every program appending this way takes before it writes.
  constexpr DWORD kMostWaitMs = 10000;
  OVERLAPPED at{};
  at.Offset = 0xFFFFFFFEu;
  at.OffsetHigh = 0x7FFFFFFEu;
  const DWORD start = ::GetTickCount();
  bool locked = false;
  for (;;) {
    if (::LockFileEx(H(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
      locked = true;
      break;
    }
    if (::GetLastError() != ERROR_LOCK_VIOLATION && ::GetLastError() != ERROR_IO_PENDING) break;  // no locks here
    if (::GetTickCount() - start >= kMostWaitMs || BreakPending()) break;
    ::Sleep(10);
  }
  unlocked = !locked && ::GetTickCount() - start >= kMostWaitMs;
  std::size_t written = 0;
  const IoStatus result = WriteBytes(file, bytes.data(), bytes.size(), written);
  if (locked) ::UnlockFileEx(H(file), 0, 1, 0, &at);
  return result;
}

// Windows gives symbolic links only to a process with a privilege that a
// sysop does not hand out; the names a run writes are taken as they are.
std::string LinkRefusal(std::string_view /*dos_name*/) { return ""; }

std::string FollowedName(std::string_view dos_name) { return std::string(dos_name); }

std::string PlantedAt(const std::string& /*host_name*/) { return ""; }

bool IsUnreadPipe(const IoStatus& /*status*/) { return false; }

IoStatus OpenForAppending(std::string_view dos_name, File& file) {
  if (HasNul(dos_name)) return StatusFromWin32(ERROR_FILE_NOT_FOUND, false);
  // A log that another program holds without sharing (an editor, a
  // viewer) is waited for as the lock of its end is, up to 10 seconds.
  const DWORD start = ::GetTickCount();
  const std::uint32_t most = std::min<std::uint32_t>(10000, LockWaitMs());
  for (;;) {
    // Others may read and append meanwhile: two runs into one log.
    const HANDLE h = sys::Create(FileOp::kCreate, std::string(dos_name).c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    if (h != INVALID_HANDLE_VALUE) return Adopt(file, h);
    const DWORD err = ::GetLastError();
    if (!IsSharingViolation(err) || ::GetTickCount() - start >= most || BreakPending()) {
      return StatusFromWin32(err, false);
    }
    Pause(250);
  }
}

IoStatus CreateForWriting(std::string_view dos_name, File& file) {
  if (HasNul(dos_name)) return StatusFromWin32(ERROR_FILE_NOT_FOUND, false);
  const HANDLE h = sys::Create(FileOp::kCreate, std::string(dos_name).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
  if (h == INVALID_HANDLE_VALUE) return StatusFromLastError(false);
  return Adopt(file, h);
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
    if (!sys::Write(H(file), p + written, Ask(count - written), &n)) return StatusFromLastError(true);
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
  if (!sys::Size(H(file), &s)) return StatusFromLastError(false);
  size = static_cast<std::uint64_t>(s.QuadPart);
  return kIoOk;
}

IoStatus SyncFile(File& file) {
  if (!sys::Sync(H(file))) return StatusFromLastError(true);
  return kIoOk;
}

IoStatus CloseFile(File& file) {
  const HANDLE h = H(file);
  FileAccess::Handle(file) = File::kNoHandle;
  if (h == INVALID_HANDLE_VALUE) return kIoOk;
  if (!sys::Close(h)) return StatusFromLastError(true);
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

std::string ForeignOwner(const File& /*file*/, const File& /*top*/) { return ""; }

void RemoveHostFile(const std::string& host_name) { (void)sys::Delete(host_name.c_str()); }

}  // namespace quilltag::platform
