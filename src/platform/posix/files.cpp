// POSIX files: name mapping, open with advisory locks, EINTR-safe I/O, and
// the one mapping from errno to the program's runtime error numbers.
//
// Every system call made for a file goes through the wrappers in `sys`
// below, which ask the fault seam first.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/file_faults.h"
#include "platform/files.h"
#include "platform/posix/errors.h"
#include "platform/runtime.h"

namespace quilltag::platform {

namespace {
// Set by whichever thread saw the failure, read by the program's own.
std::atomic<int> g_last_errno{0};
}  // namespace

int ErrorNumberFromErrno(int err, bool writing) {
  g_last_errno = err;
  switch (err) {
    case ENOENT: return 2;
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: return 3;
    case EMFILE: case ENFILE: return 4;
    case EACCES: case EPERM: case EISDIR: case ETXTBSY: case EBUSY: return 5;
    case EWOULDBLOCK: return 5;  // a lock held by another program
    case EROFS: return 150;
    case ENOSPC: case EDQUOT: case EFBIG: return writing ? kErrorWriteShort : 162;
    default: return 162;
  }
}

std::string LastFailureReason() {
  const int err = g_last_errno.load();
  if (err == 0) return "";
  if (err == EWOULDBLOCK) return "locked by another program";
  return std::strerror(err);
}

void ForgetFailureReason() { g_last_errno = 0; }

struct FileAccess {
  static std::intptr_t& Handle(File& f) { return f.handle_; }
  static std::intptr_t Handle(const File& f) { return f.handle_; }
};

File::~File() {
  if (handle_ != kNoHandle) ::close(static_cast<int>(handle_));
}

namespace {

// The system calls for files, each asking the fault seam before it is made.
namespace sys {

// An injected failure: the call fails with the given errno.
template <typename T>
T Fail(const Injected& f) {
  errno = f.host_error;
  return static_cast<T>(-1);
}

int Open(FileOp op, const char* path, int flags, mode_t mode = 0) {
  if (auto f = NextFileCall(op); f && !f->short_io) return Fail<int>(*f);
  return ::open(path, flags, mode);
}

int MakeTemporary(char* pattern) {
  if (auto f = NextFileCall(FileOp::kCreate); f && !f->short_io) return Fail<int>(*f);
  return ::mkostemp(pattern, O_CLOEXEC);
}

ssize_t Read(int fd, void* buffer, std::size_t count) {
  if (auto f = NextFileCall(FileOp::kRead)) {
    if (!f->short_io) return Fail<ssize_t>(*f);
    if (count > 1) count /= 2;
  }
  return ::read(fd, buffer, count);
}

ssize_t Write(int fd, const void* buffer, std::size_t count) {
  if (auto f = NextFileCall(FileOp::kWrite)) {
    if (!f->short_io) return Fail<ssize_t>(*f);
    if (count > 1) count /= 2;
  }
  return ::write(fd, buffer, count);
}

int Size(int fd, struct stat* st) {
  if (auto f = NextFileCall(FileOp::kSize); f && !f->short_io) return Fail<int>(*f);
  return ::fstat(fd, st);
}

int Close(int fd) {
  if (auto f = NextFileCall(FileOp::kClose); f && !f->short_io) {
    ::close(fd);  // the descriptor is gone either way, as with a real failure
    return Fail<int>(*f);
  }
  return ::close(fd);
}

int Rename(const char* from, const char* to) {
  if (auto f = NextFileCall(FileOp::kRename); f && !f->short_io) return Fail<int>(*f);
  return ::rename(from, to);
}

int Lock(int fd, int operation) {
  if (auto f = NextFileCall(FileOp::kLock); f && !f->short_io) return Fail<int>(*f);
  return ::flock(fd, operation);
}

}  // namespace sys

bool HasNul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

unsigned char AsciiLower(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}

bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(static_cast<unsigned char>(a[i])) != AsciiLower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// The entry of dir that matches name without regard to ASCII case; the
// smallest such name, so the choice does not depend on directory order.
bool FindIgnoringCase(const std::string& dir, const std::string& name, std::string& found) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return false;
  bool any = false;
  while (struct dirent* e = ::readdir(d)) {
    std::string_view entry(e->d_name);
    if (SameIgnoringAsciiCase(entry, name) && (!any || entry < found)) {
      found.assign(entry);
      any = true;
    }
  }
  ::closedir(d);
  return any;
}

int Fd(const File& f) { return static_cast<int>(FileAccess::Handle(f)); }

int Adopt(File& file, int fd) {
  FileAccess::Handle(file) = fd;
  return 0;
}

}  // namespace

std::string HostName(std::string_view dos_name) {
  std::string path(dos_name);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  if (path.empty() || HasNul(path) || Exists(path)) return path;

  std::string out;
  std::size_t i = 0;
  if (path[0] == '/') {
    out = "/";
    i = 1;
  }
  bool matching = true;
  while (i <= path.size()) {
    std::size_t slash = path.find('/', i);
    if (slash == std::string::npos) slash = path.size();
    std::string comp = path.substr(i, slash - i);
    if (matching && !comp.empty() && comp != "." && comp != ".." && !Exists(out + comp)) {
      std::string found;
      if (FindIgnoringCase(out.empty() ? "." : out, comp, found)) {
        comp = found;
      } else {
        matching = false;  // nothing below a missing component can exist
      }
    }
    out += comp;
    if (slash < path.size()) out += '/';
    i = slash + 1;
  }
  return out;
}

bool IsExistingFile(std::string_view dos_name) {
  if (dos_name.empty() || HasNul(dos_name)) return false;
  const std::string host = HostName(dos_name);
  struct stat st {};
  if (::stat(host.c_str(), &st) != 0) return false;
  return !S_ISDIR(st.st_mode);
}

int OpenForReading(std::string_view dos_name, File& file) {
  if (HasNul(dos_name)) return ErrorNumberFromErrno(ENOENT, false);
  const std::string host = HostName(dos_name);
  int fd;
  do {
    // Opening a FIFO waits for its writer; a break ends the wait.
    fd = sys::Open(FileOp::kOpen, host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 && errno == EINTR && BreakPending()) return kErrorInterrupted;
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return ErrorNumberFromErrno(errno, false);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    const int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    return ErrorNumberFromErrno(err, false);
  }
  if (S_ISREG(st.st_mode)) {
    int rc;
    do {
      rc = sys::Lock(fd, LOCK_SH | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    // Another program holds the file for writing. Where the file system has
    // no locks at all the read goes on.
    if (rc != 0 && errno != ENOLCK && errno != EOPNOTSUPP) {
      const int err = errno;
      ::close(fd);
      return ErrorNumberFromErrno(err, false);
    }
  }
  return Adopt(file, fd);
}

int CreateForWriting(std::string_view dos_name, File& file) {
  if (HasNul(dos_name)) return ErrorNumberFromErrno(ENOENT, false);
  const std::string host = HostName(dos_name);
  int fd;
  do {
    fd = sys::Open(FileOp::kCreate, host.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return ErrorNumberFromErrno(errno, false);
  return Adopt(file, fd);
}

int CreateTemporaryBeside(std::string_view dos_name, File& file, std::string& host_name) {
  const std::string host = HostName(dos_name);
  std::string pattern = host + ".XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  int fd;
  do {
    fd = sys::MakeTemporary(buf.data());
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return ErrorNumberFromErrno(errno, false);
  // Ordinary permissions, as a plain create would give.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  host_name.assign(buf.data());
  return Adopt(file, fd);
}

int ReadBytes(File& file, void* buffer, std::size_t count, std::size_t& got) {
  got = 0;
  auto* p = static_cast<char*>(buffer);
  while (got < count) {
    const ssize_t n = sys::Read(Fd(file), p + got, count - got);
    if (n < 0) {
      if (errno == EINTR && BreakPending()) return kErrorInterrupted;
      if (errno == EINTR) continue;
      return ErrorNumberFromErrno(errno, false);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return 0;
}

int WriteBytes(File& file, const void* buffer, std::size_t count, std::size_t& written) {
  const auto* p = static_cast<const char*>(buffer);
  written = 0;
  while (written < count) {
    const ssize_t n = sys::Write(Fd(file), p + written, count - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return ErrorNumberFromErrno(errno, true);
    }
    if (n == 0) return ErrorNumberFromErrno(ENOSPC, true);
    written += static_cast<std::size_t>(n);
  }
  return 0;
}

void TruncateFile(File& file, std::uint64_t size) {
  int rc;
  do {
    rc = ::ftruncate(Fd(file), static_cast<off_t>(size));
  } while (rc != 0 && errno == EINTR);
}

void ReserveRoomFor(File& file, const File& like) {
#if defined(__linux__) && defined(FALLOC_FL_KEEP_SIZE)
  struct stat st {};
  if (::fstat(Fd(like), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return;
  // The room only: the size stays as the writes make it.
  int rc;
  do {
    rc = ::fallocate(Fd(file), FALLOC_FL_KEEP_SIZE, 0, st.st_size);
  } while (rc != 0 && errno == EINTR);
#else
  (void)file;
  (void)like;
#endif
}

bool ReadBytesAt(const File& file, std::uint64_t offset, void* buffer, std::size_t count, std::size_t& got) {
  got = 0;
  auto* p = static_cast<char*>(buffer);
  while (got < count) {
    const ssize_t n = ::pread(Fd(file), p + got, count - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

int SeekTo(File& file, std::uint64_t offset) {
  if (::lseek(Fd(file), static_cast<off_t>(offset), SEEK_SET) < 0) return ErrorNumberFromErrno(errno, false);
  return 0;
}

int FileSize(const File& file, std::uint64_t& size) {
  struct stat st {};
  int rc;
  do {
    rc = sys::Size(Fd(file), &st);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return ErrorNumberFromErrno(errno, false);
  size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
  return 0;
}

int CloseFile(File& file) {
  const int fd = Fd(file);
  FileAccess::Handle(file) = File::kNoHandle;
  if (fd < 0) return 0;
  // A close interrupted by a signal has still closed the descriptor.
  if (sys::Close(fd) != 0 && errno != EINTR) return ErrorNumberFromErrno(errno, true);
  return 0;
}

bool IsSameFile(const File& file, std::string_view dos_name) {
  if (HasNul(dos_name)) return false;
  struct stat open_st {};
  struct stat named_st {};
  if (::fstat(Fd(file), &open_st) != 0) return false;
  if (::stat(HostName(dos_name).c_str(), &named_st) != 0) return false;
  return open_st.st_dev == named_st.st_dev && open_st.st_ino == named_st.st_ino;
}

bool IsRegularFile(const File& file) {
  struct stat st {};
  return ::fstat(Fd(file), &st) == 0 && S_ISREG(st.st_mode);
}

int ReplaceFile(const std::string& host_from, std::string_view dos_name) {
  const std::string host_to = HostName(dos_name);
  int rc;
  do {
    rc = sys::Rename(host_from.c_str(), host_to.c_str());
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return ErrorNumberFromErrno(errno, true);
  return 0;
}

void RemoveHostFile(const std::string& host_name) { ::unlink(host_name.c_str()); }

}  // namespace quilltag::platform
