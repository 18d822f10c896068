// The system calls the POSIX files make, and the few helpers the files and
// the replace share. Every system call of a file operation goes through the
// wrappers in `sys`, which ask the fault seam first and are made again
// after a signal.
#pragma once

#include <dirent.h>
#include <pwd.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_faults.h"
#include "platform/files.h"
#include "platform/posix/errors.h"

namespace quilltag::platform {

struct FileAccess {
  static std::intptr_t& Handle(File& f) { return f.handle_; }
  static std::intptr_t Handle(const File& f) { return f.handle_; }
  static std::intptr_t& Turn(File& f) { return f.turn_; }
};

// Each asks the fault seam before it is made: an injected failure sets
// errno and gives -1 (nullptr for opendir), an injected short read or write
// moves half the bytes asked for.
namespace sys {

inline bool Fails(FileOp op) {
  const auto f = NextFileCall(op);
  if (!f || f->short_io) return false;
  errno = f->host_error;
  return true;
}

inline std::size_t ShortenedCount(FileOp op, std::size_t count) {
  const auto f = NextFileCall(op);
  if (f && !f->short_io) {
    errno = f->host_error;
    return 0;
  }
  return f && count > 1 ? count / 2 : count;
}

inline int Open(FileOp op, const char* path, int flags, mode_t mode = 0) {
  return RetryAfterSignal([&] { return Fails(op) ? -1 : ::open(path, flags, mode); });
}

inline int MakeTemporary(char* pattern) {
  return RetryAfterSignal([&] { return Fails(FileOp::kCreate) ? -1 : ::mkostemp(pattern, O_CLOEXEC); });
}

inline int ChangeMode(int fd, mode_t mode) {
  return RetryAfterSignal([&] { return Fails(FileOp::kCreate) ? -1 : ::fchmod(fd, mode); });
}

inline ssize_t Read(int fd, void* buffer, std::size_t count) {
  return RetryAfterSignal([&]() -> ssize_t {
    const std::size_t n = ShortenedCount(FileOp::kRead, count);
    return n == 0 && count > 0 ? -1 : ::read(fd, buffer, n);
  });
}

inline ssize_t Write(int fd, const void* buffer, std::size_t count) {
  return RetryAfterSignal([&]() -> ssize_t {
    const std::size_t n = ShortenedCount(FileOp::kWrite, count);
    return n == 0 && count > 0 ? -1 : ::write(fd, buffer, n);
  });
}

inline int Status(FileOp op, int fd, struct stat* st) {
  return RetryAfterSignal([&] { return Fails(op) ? -1 : ::fstat(fd, st); });
}

inline int StatusOfName(const char* path, struct stat* st, bool follow) {
  return RetryAfterSignal(
      [&] { return Fails(FileOp::kQuery) ? -1 : follow ? ::stat(path, st) : ::lstat(path, st); });
}

inline DIR* OpenDirectory(const char* path) {
  if (Fails(FileOp::kQuery)) return nullptr;
  return ::opendir(path);
}

// nullptr at the end of the directory, and where it cannot be read on.
inline struct dirent* ReadDirectory(DIR* dir) {
  if (Fails(FileOp::kQuery)) return nullptr;
  return ::readdir(dir);
}

inline int Truncate(int fd, off_t size) {
  return RetryAfterSignal([&] { return Fails(FileOp::kTruncate) ? -1 : ::ftruncate(fd, size); });
}

#if defined(__linux__) && defined(FALLOC_FL_KEEP_SIZE)
// The room only: the size stays as the writes make it.
inline int SetRoomAside(int fd, off_t size) {
  return RetryAfterSignal(
      [&] { return Fails(FileOp::kTruncate) ? -1 : ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size); });
}
#endif

// A close interrupted by a signal has still closed the descriptor, so it is
// never made again.
inline int Close(int fd) {
  int rc = 0;
  if (Fails(FileOp::kClose)) {
    const int err = errno;
    ::close(fd);  // the descriptor is gone either way, as with a real failure
    errno = err;
    rc = -1;
  } else {
    rc = ::close(fd);
  }
  return rc != 0 && errno == EINTR ? 0 : rc;
}

inline int Rename(const char* from, const char* to) {
  return RetryAfterSignal([&] { return Fails(FileOp::kRename) ? -1 : ::rename(from, to); });
}

inline int Unlink(const char* path) {
  return RetryAfterSignal([&] { return Fails(FileOp::kRemove) ? -1 : ::unlink(path); });
}

inline int Sync(int fd) {
  return RetryAfterSignal([&] { return Fails(FileOp::kSync) ? -1 : ::fsync(fd); });
}

// A second name for a file; never follows a link at either name.
inline int Link(const char* from, const char* to) {
  return RetryAfterSignal([&] { return Fails(FileOp::kLink) ? -1 : ::link(from, to); });
}

// What the link at path holds; false when it cannot be read.
inline bool ReadLink(const std::string& path, std::string& to) {
  if (Fails(FileOp::kQuery)) return false;
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0) return false;
    if (static_cast<std::size_t>(n) < buffer.size()) {
      to.assign(buffer.data(), static_cast<std::size_t>(n));
      return true;
    }
    buffer.resize(buffer.size() * 2);
  }
}

inline int Lock(int fd, int operation) {
  return RetryAfterSignal([&] { return Fails(FileOp::kLock) ? -1 : ::flock(fd, operation); });
}

}  // namespace sys

inline bool HasNul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

inline bool Exists(const std::string& path) {
  struct stat st {};
  return sys::StatusOfName(path.c_str(), &st, false) == 0;
}

inline bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The entry of dir that matches name without regard to ASCII case; the
// smallest such name, so the choice does not depend on directory order.
inline bool FindIgnoringCase(const std::string& dir, const std::string& name, std::string& found) {
  DIR* d = sys::OpenDirectory(dir.c_str());
  if (d == nullptr) return false;
  bool any = false;
  while (struct dirent* e = sys::ReadDirectory(d)) {
    std::string_view entry(e->d_name);
    if (SameIgnoringAsciiCase(entry, name) && (!any || entry < found)) {
      found.assign(entry);
      any = true;
    }
  }
  ::closedir(d);
  return any;
}

inline int Fd(const File& f) { return static_cast<int>(FileAccess::Handle(f)); }

inline IoStatus Adopt(File& file, int fd) {
  FileAccess::Handle(file) = fd;
  return kIoOk;
}

// The failure of the system call just made, as errno tells it.
inline IoStatus StatusFromLastError(bool writing) { return StatusFromErrno(errno, writing); }

// The folder part of a host path, with its slash; empty for a bare name.
inline std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Opens host for reading and looks at what it is; a folder is refused.
// Opening a FIFO waits for its writer; a break ends the wait.
inline IoStatus OpenAndLook(const std::string& host, File& opened, struct stat& st) {
  const int fd = sys::Open(FileOp::kOpen, host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return StatusFromLastError(false);
  Adopt(opened, fd);
  if (sys::Status(FileOp::kSize, fd, &st) != 0) return StatusFromLastError(false);
  if (S_ISDIR(st.st_mode)) return StatusFromErrno(EISDIR, false);
  return kIoOk;
}

// The owner's name of a uid, for the reason line; its number where it has
// none.
inline std::string OwnerName(uid_t uid) {
  if (const struct passwd* pw = ::getpwuid(uid); pw != nullptr && pw->pw_name != nullptr) return pw->pw_name;
  return "uid " + std::to_string(uid);
}

}  // namespace quilltag::platform
