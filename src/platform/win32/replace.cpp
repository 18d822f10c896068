// Windows: the replace of the area file by its new records, with the backup
// of the old one beside it, through ReplaceFile, which keeps the replaced
// file's attributes and access lists.
#include "platform/replace.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/locks.h"
#include "platform/runtime.h"
#include "platform/win32/system_calls.h"

namespace quilltag::platform {

IoStatus FindUpdateTarget(std::string_view dos_name, UpdateTarget& target) {
  target = {};
  if (HasNul(dos_name)) return StatusFromWin32(ERROR_FILE_NOT_FOUND, false);
  target.host_name.assign(dos_name);
  const DWORD attributes = sys::Attributes(target.host_name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return StatusFromLastError(false);
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    target.refusal = UpdateTarget::Refusal::kNotAFile;
  } else if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    // The sysop set the file read-only: it stays as it is.
    target.refusal = UpdateTarget::Refusal::kReadOnly;
  }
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
  // new, never opened where it exists. It is held without sharing while it
  // is written, so that no other run can take it for one left behind. The replace at the end gives the file
  // the attributes and access lists of the one it replaces.
  static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  LARGE_INTEGER counter;
  ::QueryPerformanceCounter(&counter);
  unsigned long long seed = static_cast<unsigned long long>(counter.QuadPart) ^ ::GetTickCount() ^
                            (static_cast<unsigned long long>(::GetCurrentProcessId()) << 32);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = host_target;
    name += kTemporaryMark;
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
  return StatusFromLastError(false);
}

IoStatus PutInPlace(const std::string& host_from, const std::string& host_target, std::string& backup,
                    std::string& failed_name) {
  if (backup.empty()) {
    // No backup: a move over the old name, which is also right where that
    // name is not there at all.
    if (sys::Move(host_from.c_str(), host_target.c_str())) return kIoOk;
    failed_name = host_target;
    return StatusFromLastError(true);
  }
  // A backup that another program holds (an editor, a viewer) is waited
  // for, as the area file is; one still held then is the file named.
  const std::uint32_t most = LockWaitMs();
  const DWORD start = ::GetTickCount();
  for (;;) {
    const HANDLE h = sys::Create(FileOp::kQuery, backup.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    if (h != INVALID_HANDLE_VALUE) {
      ::CloseHandle(h);
      break;
    }
    const DWORD held = ::GetLastError();
    if (held != ERROR_SHARING_VIOLATION && held != ERROR_LOCK_VIOLATION) break;
    if (::GetTickCount() - start >= most || BreakPending()) {
      failed_name = backup;
      return StatusFromWin32(held, true);
    }
    Pause(1000);
  }
  DWORD err = ERROR_SUCCESS;
  while (!sys::Replace(host_target.c_str(), host_from.c_str(), backup.c_str())) {
    err = ::GetLastError();
    if ((err != ERROR_SHARING_VIOLATION && err != ERROR_LOCK_VIOLATION) || ::GetTickCount() - start >= most ||
        BreakPending()) {
      break;
    }
    Pause(1000);
    err = ERROR_SUCCESS;
  }
  if (err == ERROR_SUCCESS) return kIoOk;
  // The old file has been moved aside (to the backup, when one is named)
  // but the new one could not take its name: one more move puts it there.
  if (err == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 && sys::Move(host_from.c_str(), host_target.c_str())) {
    return kIoOk;
  }
  failed_name = err == ERROR_UNABLE_TO_REMOVE_REPLACED ? backup : host_target;
  return StatusFromWin32(err, true);
}

IoStatus PutBack(const std::string& host_backup, const std::string& host_target) {
  if (sys::Move(host_backup.c_str(), host_target.c_str())) return kIoOk;
  return StatusFromLastError(true);
}

namespace {

bool IsRandomPart(std::string_view text) {
  if (text.size() != 6) return false;
  for (const char c : text) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// name is head and six letters or digits, head compared as Windows
// compares names.
bool Shaped(const std::string& name, const std::string& head) {
  return name.size() == head.size() + 6 && ::lstrcmpiA(name.substr(0, head.size()).c_str(), head.c_str()) == 0 &&
         IsRandomPart(std::string_view(name).substr(head.size()));
}

}  // namespace

LeftBehind ClearLeftBehind(const std::string& host_target, const std::string& host_backup) {
  LeftBehind left;
  const std::size_t cut = host_target.find_last_of("\\/:");
  const std::string folder = cut == std::string::npos ? "" : host_target.substr(0, cut + 1);
  const std::string target = host_target.substr(folder.size());
  const std::size_t backup_cut = host_backup.find_last_of("\\/:");
  const std::string backup = backup_cut == std::string::npos ? host_backup : host_backup.substr(backup_cut + 1);
  WIN32_FIND_DATAA found;
  const HANDLE find = ::FindFirstFileA((folder + "*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return left;
  std::vector<std::string> names;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names.emplace_back(found.cFileName);
  } while (::FindNextFileA(find, &found));
  ::FindClose(find);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = folder + name;
    if (Shaped(name, target + kTemporaryMark)) {
      // A live run holds its file without sharing: the delete fails then.
      if (sys::Delete(path.c_str())) left.removed.push_back(path);
    } else if (!backup.empty() && (Shaped(name, backup + kTemporaryMark) || Shaped(name, backup + "."))) {
      left.backups.push_back(path);
    } else if (Shaped(name, target + ".")) {
      left.others.push_back(path);
    }
  }
  return left;
}

}  // namespace quilltag::platform
